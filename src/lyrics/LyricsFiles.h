#pragma once

#include "text/TagEncoding.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// Lyrics kept as an .lrc file beside the song. Files are named by their bytes
// on disk, which need not be UTF-8 (GBK names from old archives), so that
// such a song's lyrics are found and written back under their own name.
namespace lumora::lyrics {

// The lyrics file of the local song at `songFsPath`: in the song's folder,
// named as the song without its last extension plus ".lrc", letter case
// ignored on both (names compared as text::displayedFileName() reads them).
// Of several, the one spelled exactly so (".lrc" in small letters) wins, then
// one whose base name is spelled as the song's. Folders and special files
// are never lyrics.
std::optional<QByteArray> findLyricsFile(const QByteArray &songFsPath);

struct LyricsFile
{
    QByteArray fsPath;
    QByteArray bytes; // as on disk, for rewriting in its own encoding
    QString text;     // decodeLyricsBytes
};

// The largest file read as lyrics: a bigger one is something else.
constexpr qint64 MaxLyricsFileBytes = 1024 * 1024;

enum class LyricsFileFault
{
    None,
    Unreadable, // missing, no regular file, or failed to read
    TooLarge,   // more than MaxLyricsFileBytes
};

// The file at `fsPath`; nullopt when it cannot be read, is not a regular file
// or holds more than MaxLyricsFileBytes, and `fault` (when given) says which.
// Its text is read in `forced` unless Auto (decodeLyricsBytes).
std::optional<LyricsFile> readLyricsFile(const QByteArray &fsPath, LyricsFileFault *fault = nullptr,
                                         text::TagEncoding forced = text::TagEncoding::Auto);

// What the lyrics panel shows for a lyrics file too large to be read.
QString tooLargeMessage(const QByteArray &fsPath);

// Rewrites the lyrics file at `fsPath` with what `change` makes of its bytes.
// A file whose mode marks it read-only is left alone, also for root; a file
// with other hard links is rewritten in place so every name keeps the same
// text; any other is replaced whole (a new file renamed over it), so a
// failure leaves it as it was. Returns the new bytes, or throws
// lumora::Error saying in Chinese which file and why.
QByteArray rewriteLyricsFile(const QByteArray &fsPath, const std::function<QByteArray(const QByteArray &)> &change);

} // namespace lumora::lyrics
