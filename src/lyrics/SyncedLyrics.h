#pragma once

#include "text/TagEncoding.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

// Timed lyrics in the LRC format: "[mm:ss.xx]text" lines, "[key:value]"
// metadata and "<mm:ss.xx>" word stamps. Everything that is not a valid tag
// stays text, so a damaged file still shows every line it holds.
namespace lumora::lyrics {

struct LyricsWord
{
    qint64 startMs;
    QString text; // up to the next word stamp; empty after the last one, which ends the last word
};

struct LyricsLine
{
    qint64 timeMs;            // -1 for a line without a time tag
    QString text;             // without tags and surrounding blanks; empty on a timed line = a gap
    QList<LyricsWord> words;  // empty unless the line had word stamps
    bool translation = false; // shown with the line before it, its original
};

struct SyncedLyrics
{
    QString title, artist, album, by; // [ti:] [ar:] [al:] [by:]
    qint64 offsetMs = 0;              // [offset:]: positive shows the lines earlier
    bool hasOffset = false;
    // Lines without a time tag first, in file order; then the timed ones,
    // sorted stably by time, each translation right after its original (its
    // own stamp may be up to 50 ms before the original's).
    QList<LyricsLine> lines;

    // True when at least one line has a time tag. Otherwise the text is
    // plain lyrics and is shown as it is.
    bool isSynced() const;
    // The index in `lines` of the original line showing at a song position,
    // the offset applied; -1 before the first timed line. Binary search: it
    // runs at every position report.
    int lineAt(qint64 positionMs) const;
    // The original lines in order, without tags and translations, joined
    // with CR LF: for printing, mail and web searches. Runs of gaps become
    // one empty line; none leads or trails.
    QString cleanText() const;
};

// A lyrics file's text: a byte order mark (UTF-8, UTF-16LE, UTF-16BE, GB18030)
// decides; without one, valid UTF-8 is UTF-8 and anything else GB18030 or
// Big5, decided over the whole file.
// Bytes that do not decode become U+FFFD without touching the line breaks.
// `forced` is the user's choice for a file read wrong (text::detectTextForm).
QString decodeLyricsBytes(QByteArrayView bytes, text::TagEncoding forced = text::TagEncoding::Auto);

SyncedLyrics parseLyrics(QStringView text);

// Sets the offset: the value of the last [offset:] tag is rewritten, or a tag
// line is put at the top (after a byte order mark) with the text's first kind
// of line break. Every other character, or byte, stays as it was; the file
// form keeps its encoding. Offset 0 keeps an existing tag as [offset:0] and
// leaves a text without one unchanged. Values beyond ±999999999 ms are
// clamped to it, the longest offset that is read back.
// In a file whose bytes before or in the old value do not decode, or whose
// encoding would no longer be recognised with the new value, the old tag is
// left alone and the new one is added on a line at the end, where it wins.
QString withOffset(QStringView text, qint64 offsetMs);
// A file read in a forced encoding is written back in it.
QByteArray withOffset(QByteArrayView fileBytes, qint64 offsetMs, text::TagEncoding forced = text::TagEncoding::Auto);

} // namespace lumora::lyrics
