#pragma once

#include "playlist/PlaylistEntries.h"

#include <QByteArray>
#include <QString>

// M3U, M3U8 and PLS playlists, the formats other players write. They are
// imported into the current list and never written back; the current list
// can be exported as M3U8.
namespace lumora {

// The text of a playlist file, read as every imported text is (text/ImportedText.h):
// a byte order mark, else strict UTF-8, else GB18030 or Big5. `utf8Only` (.m3u8) skips the guess.
QString decodePlaylistText(const QByteArray &bytes, bool utf8Only);

// The entries of an M3U/M3U8 or PLS playlist (told apart by a "[playlist]"
// first line). `folder` is the playlist's folder (file-system bytes, ending
// in "/"): relative paths are resolved against it. Web addresses are kept,
// "file://" addresses become paths. Names come from #EXTINF or TitleN, else
// the file name without its extension. Files that do not exist are kept.
PlaylistEntries readPlaylistText(const QByteArray &bytes, const QByteArray &folder, bool utf8Only);

// The entries as an M3U8 playlist: UTF-8, "#EXTM3U", and for each entry
// "#EXTINF:-1,<name>" and its address (a path, or a web address).
QByteArray writeM3u8(const PlaylistEntries &entries);

} // namespace lumora
