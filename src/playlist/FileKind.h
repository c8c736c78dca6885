#pragma once

#include <QByteArrayView>
#include <QString>

// What a file named to the program as a list turns out to be. The program
// writes and deletes only files it has recognised as list files, so a song
// or another program's playlist handed to it by mistake is never replaced.
namespace lumora {

enum class FileKind
{
    Missing,      // nothing there yet: an empty list, created by its first save
    Folder,       //
    Audio,        // a song, known by its extension or its first bytes
    PlaylistText, // an M3U or PLS playlist, known by its extension or first line
    ListFile,     // records that look like a list file's
    DoubtfulList, // records that do not: shown, but never written back
    Special,      // a pipe, device or socket: never opened, as a read could wait for ever
};

FileKind fileKind(const QString &path);

// Whether the name ends in the extension of a sound format the player plays
// (letter case ignored).
bool hasAudioExtension(const QString &path);

// Whether `head`, a file's first bytes, starts like a sound file (ID3 tag,
// RIFF, Ogg, FLAC, RealMedia, an MPEG audio frame) or like an M3U or PLS
// playlist.
bool startsLikeAudio(QByteArrayView head);
bool startsLikePlaylistText(QByteArrayView head);

// Whether list records look like a list file's: false when more than half of
// them have a length byte beyond its field, a name with control characters or
// bytes that are no GB18030 text, or neither a name nor an address. `bytes`
// holds whole records.
bool recordsLookLikeList(QByteArrayView bytes);

} // namespace lumora
