#pragma once

#include <QStringView>

#include <optional>

namespace lumora::text {

// The integer text rules of the settings file and of the search service's
// pages: leading blanks, an optional sign, "$", "x", "X", "0x" or "0X" for
// hexadecimal, nothing after the digits, and the 32-bit signed range.
std::optional<int> strToInt(QStringView text);

} // namespace lumora::text
