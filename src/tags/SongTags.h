#pragma once

#include "tags/SongFacts.h"
#include "text/TagEncoding.h"

#include <QByteArray>
#include <QString>

// What a song file's tags hold, read through the "tags" module.
namespace lumora {

using text::TagEncoding;

// A text as the tag reader found it.
struct TagText
{
    QString text;
    // Stored as Latin-1 (ID3v1, a Latin-1 ID3v2 frame), or bytes that are no
    // UTF-8 in an APE tag or Xiph comment, which should hold UTF-8: `text`
    // then holds one character per byte, and the bytes may well be of
    // another encoding.
    bool latin1 = false;
};

// A tag as the module reads it, before its Latin-1 texts are decided.
struct RawSongTags
{
    TagText title = {};
    TagText artist = {};
    TagText album = {};
    // The tag's Latin-1 lyrics frames (USLT, SYLT), bounded: weighed with
    // the names so that both read alike.
    QByteArray latin1Lyrics = {};
    // The lyrics readEmbeddedLyrics gives, filled only when asked for.
    TagText lyrics = {};
};

// A song's title, artist and album as its tags hold them.
struct SongTags
{
    QString title;
    QString artist;
    QString album;
    // The bytes of the fields the tag stored as Latin-1 (empty for the
    // others), for a re-read in another encoding, and how they were read.
    QByteArray latin1Title = {};
    QByteArray latin1Artist = {};
    QByteArray latin1Album = {};
    TagEncoding encoding = TagEncoding::Latin1;
};

// The tag's texts, its Latin-1 ones read as `forced`, or with Auto as one
// decision over all of them (names and Latin-1 lyrics together); the other
// texts are what they say they are.
SongTags decodeSongTags(const RawSongTags &raw, TagEncoding forced = TagEncoding::Auto);

// The encoding the tag's Latin-1 texts are read with.
TagEncoding latin1Encoding(const RawSongTags &raw, TagEncoding forced = TagEncoding::Auto);

// The tags of the file at `fsPath` (TagLib, through the "tags" module),
// decoded; empty when it has none or the module cannot be opened (the song
// is then named from its file name).
SongTags readSongTags(const QByteArray &fsPath, TagEncoding forced = TagEncoding::Auto);

// The lyrics the file at `fsPath` holds in its tags (through the "tags"
// module): ID3v2 synced lyrics (SYLT) as LRC text, else ID3v2 unsynced
// lyrics (USLT), else a LYRICS or UNSYNCEDLYRICS field, as they are. Latin-1
// lyrics are read as the tag's names are. Empty when it has none or the
// module cannot be opened.
QString readEmbeddedLyrics(const QByteArray &fsPath, TagEncoding forced = TagEncoding::Auto);

// What one cheap reading of a song file gives: its names and the facts
// its headers tell.
struct RawSongFacts
{
    RawSongTags tags = {};
    qint64 lengthMs = -1; // -1: unknown
    QString format = {};  // upper case; empty when the kind is not one named
    bool opened = false;  // whether TagLib knew the file as a song
};

// A song's facts: its tags decoded (Latin-1 ones as `forced`, or guessed),
// its length and container as its headers tell (through the "tags" module),
// its size. A file TagLib cannot open still has its size and a format named
// by its extension; anything but a regular file is never opened and has
// nothing known.
SongFacts readSongFacts(const QByteArray &fsPath, TagEncoding forced = TagEncoding::Auto);

// The format a file's extension names ("song.flac" gives "FLAC"), empty
// for none.
QString formatFromExtension(const QByteArray &fsPath);

// The tag-reading module ("tags"), which keeps TagLib off the start.
struct SongTagsModule
{
    static constexpr char Name[] = "tags";
    RawSongTags (*read)(const QByteArray &fsPath, bool withLyrics);
    RawSongFacts (*readFacts)(const QByteArray &fsPath);
    // The bytes of the picture embedded in the file's tags: the front cover,
    // else the first picture. Empty when it has none, or the one it would
    // give holds more than `maxBytes`.
    QByteArray (*readPicture)(const QByteArray &fsPath, qsizetype maxBytes);
};

} // namespace lumora
