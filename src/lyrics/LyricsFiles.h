#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Lyrics kept as an .lrc file beside the song.
namespace lumora::lyrics {

// The lyrics file of the local song at `songPath`: in the song's folder,
// named as the song without its last extension plus ".lrc", letter case
// ignored on both. Of several, the one spelled exactly so (".lrc" in small
// letters) wins, then one whose base name is spelled as the song's. Folders
// and special files are never lyrics.
std::optional<QString> findLyricsFile(const QString &songPath);

struct LyricsFile
{
    QString path;
    QByteArray bytes; // as on disk, for rewriting in its own encoding
    QString text;     // decodeLyricsBytes
};

// The largest file read as lyrics: a bigger one is something else.
constexpr qint64 MaxLyricsFileBytes = 1024 * 1024;

// The file at `path`; nullopt when it cannot be read, is not a regular file
// or holds more than MaxLyricsFileBytes.
std::optional<LyricsFile> readLyricsFile(const QString &path);

} // namespace lumora::lyrics
