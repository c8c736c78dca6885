#pragma once

#include <QByteArray>
#include <QString>

// What a song file's tags hold, read through the "tags" module.
namespace lumora {

// A song's title, artist and album as its tags hold them.
struct SongTags
{
    QString title;
    QString artist;
    QString album;
};

// Old Chinese tags often hold GBK bytes in fields marked Latin-1. The fields
// are read again as GB18030 only when all of them are Latin-1 text that
// decodes as GB18030 without a fault and yields CJK characters; anything
// else ("Beyoncé", UTF-16 fields) is returned as it is.
SongTags repairGbkTags(const SongTags &tags);

// The tags of the file at `fsPath` (TagLib, through the "tags" module),
// repaired; empty when it has none or the module cannot be opened (the song
// is then named from its file name).
SongTags readSongTags(const QByteArray &fsPath);

// The lyrics the file at `fsPath` holds in its tags (through the "tags"
// module): ID3v2 synced lyrics (SYLT) as LRC text, else ID3v2 unsynced
// lyrics (USLT), else a LYRICS or UNSYNCEDLYRICS field, as they are. Empty
// when it has none or the module cannot be opened.
QString readEmbeddedLyrics(const QByteArray &fsPath);

// The tag-reading module ("tags"), which keeps TagLib off the start.
struct SongTagsModule
{
    static constexpr char Name[] = "tags";
    SongTags (*read)(const QByteArray &fsPath); // as TagLib reads them, unrepaired
    QString (*readLyrics)(const QByteArray &fsPath);
};

} // namespace lumora
