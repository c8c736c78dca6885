#pragma once

#include <QString>
#include <QUrl>

namespace lumora {

struct SingerAndSong
{
    QString singer;
    QString song;
};

// Splits a display name at its first "-": the singer before it, the song
// after it (a later "-" stays in the song), each trimmed of blanks and
// control characters. Without a "-" the singer is empty.
SingerAndSong splitSingerAndSong(const QString &displayName);

// The lyrics site's search page for a display name. Singer and song go out
// as percent-encoded GB18030 bytes, so "&", "#", "%" or "?" in a name stay
// part of the name.
QUrl lyricsSearchUrl(const QString &site, const QString &displayName);

} // namespace lumora
