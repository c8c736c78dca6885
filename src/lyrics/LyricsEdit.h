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

// The lyrics an editor's confirm stores when the record may have changed
// while it was open (the panel sets the lyrics offset meanwhile). `opened` is
// the text the editor opened with, `edited` the user's text as
// mergeLyricsEdit() gives it, `now` the record's text at the confirm. Lyrics
// the user left untouched give `now`. Otherwise the user's text wins, as the
// later and fuller edit, and takes the offset `now` has when that changed
// meanwhile: unless the user changed the offset too (their value wins), or
// left no timed lines for it to apply to.
QString rebaseLyricsEdit(const QString &opened, const QString &edited, const QString &now);

} // namespace lumora
