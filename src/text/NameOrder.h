#pragma once

#include <QCollator>

namespace lumora::text {

// How the program orders names wherever it sorts them: pinyin order for
// Chinese names (Traditional characters by their readings too), numbers by
// their values ("2" before "10"), letters without regard to case. Made per
// use: a collator is not shared between threads.
QCollator nameCollator();

} // namespace lumora::text
