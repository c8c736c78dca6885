#pragma once

#include <QString>

namespace lumora {

// The lyrics to store after an edit in a text box. `stored` is the record's
// text (CR LF line breaks, or whatever an older program wrote), `shown` what
// the box showed when it opened and `edited` what it holds now. An unchanged
// box gives `stored` back untouched; otherwise only the part the user changed
// is replaced, with CR LF for the line breaks typed there, and every other
// character stays as it was stored (bare LF breaks, no-break spaces, …).
QString mergeLyricsEdit(const QString &stored, const QString &shown, const QString &edited);

} // namespace lumora
