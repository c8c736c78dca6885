/*
 * Checks how timed song lyrics are decoded from bytes, parsed into lines and metadata, looked up
 * by playing position, turned into plain text, and given a new time offset. Nearly all checks go
 * through parseLyrics(), whose result is rendered to short strings so that time, text, word
 * stamps, translation mark and order are compared together. The offset tests close the circle:
 * they write an offset, read the result back and require everything else to be unchanged, down to
 * the bytes for files. Each test takes its rows from the function of the same name ending in
 * _data.
 */
#include "lyrics/SyncedLyrics.h"

#include <QStringEncoder>
#include <QTest>

#include <limits>

using namespace lumora::lyrics;
using namespace Qt::StringLiterals;

namespace {

// A line as the tables write it: "1050 text", "~1050 text" for a translation,
// then each word as " <ms>word".
QString render(const LyricsLine &line)
{
    // Untimed lines carry the time -1 and so render as "-1 text".
    QString s = (line.translation ? u"~"_s : QString()) + QString::number(line.timeMs) + u' ' + line.text;
    for (const LyricsWord &word : line.words)
        s += u" <"_s + QString::number(word.startMs) + u'>' + word.text;
    return s;
}

// Keeps the parser's order, so an expected list also checks the sorting.
QStringList render(const SyncedLyrics &lyrics)
{
    QStringList lines;
    for (const LyricsLine &line : lyrics.lines)
        lines.append(render(line));
    return lines;
}

QByteArray utf16(const QString &text, bool bigEndian)
{
    // The encoder writes no byte order mark by default, so it is put in front by hand. Callers
    // that need only the encoded text cut the first two bytes off again.
    QStringEncoder encoder(bigEndian ? QStringConverter::Utf16BE : QStringConverter::Utf16LE);
    return QByteArray(bigEndian ? "\xFE\xFF" : "\xFF\xFE") + QByteArray(encoder(text));
}

} // namespace

class TstSyncedLyrics : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void metadata_data();
    void metadata();
    void decoding_data();
    void decoding();
    void lineAt_data();
    void lineAt();
    void cleanText_data();
    void cleanText();
    void offsetInText_data();
    void offsetInText();
    void offsetInFile_data();
    void offsetInFile();
    void offsetInForcedFile_data();
    void offsetInForcedFile();
};

void TstSyncedLyrics::lines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("synced");

    // One source line with two stamps becomes two lines, which sorting by time then separates: the
    // verse at 30 s lands between the chorus at 10 s and at 80 s.
    QTest::newRow("several tags on a line")
        << u"[00:10.00][01:20.00]chorus\n[00:30.00]verse"_s
        << QStringList{u"10000 chorus"_s, u"30000 verse"_s, u"80000 chorus"_s} << true;
    // Three numbers joined by colons alone are minutes, seconds and fraction: 1 × 60 + 2 = 62 s,
    // and 50 hundredths make 62500 ms. Hours need a dot before the fraction, as in the row for
    // them below.
    QTest::newRow("colon before the fraction") << u"[01:02:50]x"_s << QStringList{u"62500 x"_s} << true;
    QTest::newRow("no fraction") << u"[1:02]x"_s << QStringList{u"62000 x"_s} << true;
    // The number of digits sets the unit: .5 is 500 ms, .05 is 50 ms and .005 is 5 ms.
    QTest::newRow("fraction digits scale") << u"[00:01.5]a\n[00:02.05]b\n[00:03.005]c\n[00:04.123]d"_s
                                           << QStringList{u"1500 a"_s, u"2050 b"_s, u"3005 c"_s, u"4123 d"_s} << true;
    // 3600 + 120 + 3 = 3723 s, and .40 adds 400 ms.
    QTest::newRow("hours") << u"[1:02:03.40]x"_s << QStringList{u"3723400 x"_s} << true;
    QTest::newRow("blanks in the brackets, between tags and around the text")
        << u"[ 01:02.50 ] [01:03.00]  x y  "_s << QStringList{u"62500 x y"_s, u"63000 x y"_s} << true;
    // Lines with equal stamps keep their order in the file. That decides which is the original: b
    // comes first, so c becomes its translation.
    QTest::newRow("sorted stably") << u"[00:20.00]b\n[00:10.00]a\n[00:20.00]c"_s
                                   << QStringList{u"10000 a"_s, u"20000 b"_s, u"~20000 c"_s} << true;
    // A stamp with no text, or with blanks only, is kept as an empty line. It marks the moment
    // from which nothing is sung.
    QTest::newRow("gaps") << u"[00:01.00]a\n[00:02.00]\n[00:03.00]   \n[00:04.00]b"_s
                          << QStringList{u"1000 a"_s, u"2000 "_s, u"3000 "_s, u"4000 b"_s} << true;

    // Translations: the first line in the file is the original.
    QTest::newRow("translation 50 ms later")
        << u"[00:01.00]你好\n[00:01.05]hello"_s << QStringList{u"1000 你好"_s, u"~1050 hello"_s} << true;
    // The original stays in front of its translation even when its stamp is later, so the times in
    // the list need not ascend within a pair.
    QTest::newRow("translation with an earlier stamp")
        << u"[00:01.04]原文\n[00:01.00]translation"_s << QStringList{u"1040 原文"_s, u"~1000 translation"_s} << true;
    // Together with the row for 50 ms this fixes the limit: 50 ms still makes a pair, 60 ms
    // doesn't.
    QTest::newRow("60 ms apart: two lines")
        << u"[00:01.00]a\n[00:01.06]b"_s << QStringList{u"1000 a"_s, u"1060 b"_s} << true;
    // An original takes one translation at most, so the third line starts anew as an original.
    QTest::newRow("three equal stamps") << u"[00:05.00]a\n[00:05.00]b\n[00:05.00]c"_s
                                        << QStringList{u"5000 a"_s, u"~5000 b"_s, u"5000 c"_s} << true;
    // Pairs are formed after the repeats are spread out, so each repeat has its own translation.
    QTest::newRow("repeated chorus with its translation")
        << u"[00:10.00][00:40.00]副歌\n[00:10.00][00:40.00]chorus"_s
        << QStringList{u"10000 副歌"_s, u"~10000 chorus"_s, u"40000 副歌"_s, u"~40000 chorus"_s} << true;
    // The stamps are only 20 ms apart, but both belong to the same source line, which can't
    // translate itself.
    QTest::newRow("two stamps of one line never pair")
        << u"[00:10.00][00:10.02]x"_s << QStringList{u"10000 x"_s, u"10020 x"_s} << true;
    QTest::newRow("a gap is nobody's translation")
        << u"[00:01.00]\n[00:01.02]a"_s << QStringList{u"1000 "_s, u"1020 a"_s} << true;

    // The line's text is trimmed and free of stamps, while each word keeps its own blanks: the
    // second word is "好 ", hence two blanks before <2000>. The closing stamp becomes an empty
    // word, which tells when the one before it ends.
    QTest::newRow("word stamps") << u"[00:01.00]<00:01.00>你<00:01.50>好 <00:02.00>"_s
                                 << QStringList{u"1000 你好 <1000>你 <1500>好  <2000>"_s} << true;
    // The "x " is part of the line's text but belongs to no word, because no stamp covers it.
    QTest::newRow("text before the first word stamp")
        << u"[00:01.00]x <00:01.20>y"_s << QStringList{u"1000 x y <1200>y"_s} << true;
    // The bracket before b opens no stamp, and the search has to go on to the next bracket instead
    // of giving up.
    QTest::newRow("an open bracket before a stamp")
        << u"[00:01.00]a <b <00:01.50>c"_s << QStringList{u"1000 a <b c <1500>c"_s} << true;
    QTest::newRow("angle brackets that are no stamps")
        << u"[00:01.00]a <b> <00:0x.00>c >"_s << QStringList{u"1000 a <b> <00:0x.00>c >"_s} << true;

    // Nothing that is not a tag is lost; untimed lines come first.
    QTest::newRow("broken tags stay text")
        << u"[unclosed\n[] text\n[ab:cd\n[00:1x.00]x\n[ab:cd [00:01.00]y\n[00:02.00]ok"_s
        << QStringList{u"-1 [unclosed"_s,          u"-1 [] text"_s, u"-1 [ab:cd"_s, u"-1 [00:1x.00]x"_s,
                       u"-1 [ab:cd [00:01.00]y"_s, u"2000 ok"_s}
        << true;
    // One reason per line: 60 seconds, 60 minutes beside an hour, four fraction digits, a number
    // too large to hold, and four numbers. None gives a time, so the lyrics don't count as synced.
    QTest::newRow("out of range stamps stay text")
        << u"[00:60.00]a\n[1:60:00.00]b\n[00:01.1234]c\n[99999999999999999999:00.00]d\n[1:02:03:04]e"_s
        << QStringList{u"-1 [00:60.00]a"_s, u"-1 [1:60:00.00]b"_s, u"-1 [00:01.1234]c"_s,
                       u"-1 [99999999999999999999:00.00]d"_s, u"-1 [1:02:03:04]e"_s}
        << false;
    // Tags with keys the result has no field for, such as re and ve, vanish from the lines as
    // well.
    QTest::newRow("metadata anywhere makes no line")
        << u"[00:01.00]a\n[ar:歌手]\n [length: 03:20] \n[re:tool][ve:1.0]\n[00:02.00]b"_s
        << QStringList{u"1000 a"_s, u"2000 b"_s} << true;
    // Tags of both kinds may stand side by side in either order. The second line has a stamp and
    // no text, so it is a gap.
    QTest::newRow("metadata and stamp on one line")
        << u"[ti:x][00:01.00]a\n[00:02.00][ar:y]"_s << QStringList{u"1000 a"_s, u"2000 "_s} << true;
    // Tags are read only at the start of a line; after the first text they are part of it.
    QTest::newRow("tags after the text are text")
        << u"[00:01.00]see [ar:x] [00:02.00]"_s << QStringList{u"1000 see [ar:x] [00:02.00]"_s} << true;
    // The empty line in between is dropped: a blank line counts as a gap only when it has a stamp.
    QTest::newRow("untimed lines in a timed file")
        << u"作词：某人\n\n[00:01.00]a"_s << QStringList{u"-1 作词：某人"_s, u"1000 a"_s} << true;
    QTest::newRow("plain lyrics") << u"第一行\n\n[ti:歌]第二行"_s << QStringList{u"-1 第一行"_s, u"-1 第二行"_s}
                                  << false;
    QTest::newRow("empty") << QString() << QStringList{} << false;

    // The line break rows share this result, so how lines are separated must make no difference.
    const QStringList ab{u"1000 a"_s, u"2000 b"_s};
    QTest::newRow("LF") << u"[00:01.00]a\n[00:02.00]b\n"_s << ab << true;
    QTest::newRow("CR LF") << u"[00:01.00]a\r\n[00:02.00]b\r\n"_s << ab << true;
    QTest::newRow("CR") << u"[00:01.00]a\r[00:02.00]b\r"_s << ab << true;
    QTest::newRow("mixed, with empty lines") << u"[00:01.00]a\r\n\r\r\n\n[00:02.00]b"_s << ab << true;
    QTest::newRow("leading U+FEFF") << u"\uFEFF[00:01.00]a\n[00:02.00]b"_s << ab << true;
}

void TstSyncedLyrics::lines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QFETCH(bool, synced);
    const SyncedLyrics lyrics = parseLyrics(text);
    QCOMPARE(render(lyrics), lines);
    QCOMPARE(lyrics.isSynced(), synced);
}

void TstSyncedLyrics::metadata_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("fields"); // title, artist, album, by
    // Has to be qint64 exactly, since QFETCH checks the type; that is why the rows below use LL
    // numbers.
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<bool>("hasOffset");

    const QStringList none{QString(), QString(), QString(), QString()};
    QTest::newRow("all fields, trimmed") << u"[ti: 忘情水 ]\n[ar:刘德华]\n[al:专辑]\n[by:某人]\n[00:01.00]a"_s
                                         << QStringList{u"忘情水"_s, u"刘德华"_s, u"专辑"_s, u"某人"_s} << 0LL << false;
    QTest::newRow("keys in any case, after the lines") << u"[00:01.00]a\n[TI:x][Ar:y]\n[aL:z]\n[BY:w]"_s
                                                       << QStringList{u"x"_s, u"y"_s, u"z"_s, u"w"_s} << 0LL << false;
    QTest::newRow("offset") << u"[offset:-530]"_s << none << -530LL << true;
    QTest::newRow("offset with blanks") << u"[offset: -3000]"_s << none << -3000LL << true;
    QTest::newRow("offset with plus and ms") << u"[Offset:+200ms]"_s << none << 200LL << true;
    QTest::newRow("offset with blank before MS") << u"[OFFSET: 75 MS ]"_s << none << 75LL << true;
    QTest::newRow("the last offset wins") << u"[offset:100]\n[00:01.00]a\n[offset:-200]"_s << none << -200LL << true;
    // Each of these later tags fails to parse: letters, ten digits, a decimal point, a double
    // sign. An unreadable tag must not reset the value read before it.
    QTest::newRow("unreadable offsets are passed over")
        << u"[offset:100]\n[offset:abc]\n[offset:1234567890]\n[offset:1.5]\n[offset:--1]"_s << none << 100LL << true;
    // hasOffset tells this case from a file that really says zero, since offsetMs is 0 in both.
    QTest::newRow("no readable offset") << u"[offset:]\n[offset:ms]"_s << none << 0LL << false;
    QTest::newRow("a tag in the text is no metadata") << u"[00:01.00]x [ti:y]"_s << none << 0LL << false;
}

void TstSyncedLyrics::metadata()
{
    QFETCH(QString, text);
    QFETCH(QStringList, fields);
    QFETCH(qint64, offset);
    QFETCH(bool, hasOffset);
    const SyncedLyrics lyrics = parseLyrics(text);
    QCOMPARE((QStringList{lyrics.title, lyrics.artist, lyrics.album, lyrics.by}), fields);
    QCOMPARE(lyrics.offsetMs, offset);
    QCOMPARE(lyrics.hasOffset, hasOffset);
}

void TstSyncedLyrics::decoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");

    // The same two lines are encoded in several ways below and must always come out the same.
    const QString lrc = u"[00:01.00]𠮷䶮\r\n[00:02.00]中文"_s;
    const QStringList lines{u"1000 𠮷䶮"_s, u"2000 中文"_s};
    // 𠮷 takes four bytes and 䶮 is outside GB2312: GB18030, not GBK or GB2312, holds them.
    const QByteArray gb18030("[00:01.00]\x95\x34\xB2\x35\xFE\x9F\r\n[00:02.00]\xD6\xD0\xCE\xC4");
    QTest::newRow("GB18030") << gb18030 << lines;
    QTest::newRow("GB18030 with its byte order mark") << QByteArray("\x84\x31\x95\x33") + gb18030 << lines;
    QTest::newRow("UTF-8 with byte order mark") << QByteArray("\xEF\xBB\xBF") + lrc.toUtf8() << lines;
    // Without a mark, bytes that are valid UTF-8 are read as UTF-8, although many of them could be
    // read as GB18030 too.
    QTest::newRow("UTF-8") << lrc.toUtf8() << lines;
    QTest::newRow("UTF-16LE") << utf16(lrc, false) << lines;
    QTest::newRow("UTF-16BE") << utf16(lrc, true) << lines;
    // The single byte left over becomes one replacement character, and what came before it is
    // unaffected.
    QTest::newRow("UTF-16 with an odd last byte")
        << utf16(lrc, false) + 'x' << QStringList{u"1000 𠮷䶮"_s, u"2000 中文\uFFFD"_s};
    // 歌詞 and 愛情 in Big5: no UTF-8, and two of four trail bytes below A1.
    QTest::newRow("Big5") << QByteArray("[00:01.00]\xBA\x71\xB5\xFC\n[00:02.00]\xB7\x52\xB1\xA1")
                          << QStringList{u"1000 歌詞"_s, u"2000 愛情"_s};
    // A broken character never takes the line break after it.
    QTest::newRow("half a GBK character at a line end")
        << QByteArray("[00:01.00]a\x81\n[00:02.00]b\x81\x30\r\n") << QStringList{u"1000 a\uFFFD"_s, u"2000 b\uFFFD"_s};
    // The mark settles the encoding: one broken character doesn't send the file to another one. C3
    // announces a second byte, but the line break after it must survive.
    QTest::newRow("UTF-8 with byte order mark and a broken character")
        << QByteArray("\xEF\xBB\xBF[00:01.00]a\xC3\n[00:02.00]\xE4\xB8\xAD")
        << QStringList{u"1000 a\uFFFD"_s, u"2000 中"_s};
    // C0 AF is a two-byte spelling of a slash, which UTF-8 forbids. The bytes therefore don't
    // count as UTF-8 and are read as one GB18030 character.
    QTest::newRow("overlong UTF-8 is GB18030") << QByteArray("[00:01.00]\xC0\xAF") << QStringList{u"1000 蜡"_s};
}

void TstSyncedLyrics::decoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    // Decoding is judged by the parsed lines, so a byte order mark left in the text would show up
    // as well.
    QCOMPARE(render(parseLyrics(decodeLyricsBytes(bytes))), lines);
}

void TstSyncedLyrics::lineAt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("position");
    QTest::addColumn<int>("line");

    // Lines: 0 a (1000), 1 its translation (1030), 2 gap (2000), 3 b (3000), 4 c (5000).
    const QString lrc = u"[00:01.00]a\n[00:01.03]a'\n[00:02.00]\n[00:03.00]b\n[00:05.00]c"_s;
    QTest::newRow("before the first") << lrc << 999LL << -1;
    QTest::newRow("on the first stamp") << lrc << 1000LL << 0;
    QTest::newRow("on a translation's stamp") << lrc << 1030LL << 0;
    // Within a gap the gap's own index is returned, not that of the line sung before it.
    QTest::newRow("in a gap") << lrc << 2500LL << 2;
    QTest::newRow("just before a stamp") << lrc << 2999LL << 2;
    QTest::newRow("on a stamp") << lrc << 3000LL << 3;
    QTest::newRow("after the last") << lrc << 600000LL << 4;
    QTest::newRow("negative position") << lrc << -5LL << -1;

    // A positive offset shows lines sooner, because it is added to the position: 500 + 500 reaches
    // the stamp at 1000, and 2500 + 500 the one at 3000.
    const QString earlier = u"[offset:500]\n"_s + lrc;
    QTest::newRow("positive offset, before") << earlier << 499LL << -1;
    QTest::newRow("positive offset, on") << earlier << 500LL << 0;
    QTest::newRow("positive offset, between") << earlier << 2499LL << 2;
    QTest::newRow("positive offset, next") << earlier << 2500LL << 3;
    // A negative offset shows lines later: 1500 - 500 reaches the stamp at 1000, while 5499 - 500
    // = 4999 falls just short of the last line.
    const QString later = u"[offset:-500]\n"_s + lrc;
    QTest::newRow("negative offset, before") << later << 1499LL << -1;
    QTest::newRow("negative offset, on") << later << 1500LL << 0;
    QTest::newRow("negative offset, after the last") << later << 5499LL << 3;
    // Adding 500 to the largest qint64 would overflow, so the sum must be limited and not wrap
    // round to a negative position. The next row is the same at the other end.
    QTest::newRow("the largest position") << earlier << std::numeric_limits<qint64>::max() << 4;
    QTest::newRow("the smallest position") << later << std::numeric_limits<qint64>::min() << -1;

    // The translation's stamp is before its original's: the original decides.
    const QString swapped = u"[00:01.04]orig\n[00:01.00]trans\n[00:02.00]b"_s;
    QTest::newRow("on the earlier translation stamp") << swapped << 1020LL << -1;
    QTest::newRow("on the original's stamp") << swapped << 1040LL << 0;
    QTest::newRow("before the next") << swapped << 1999LL << 0;
    // Indexes count translations too, so the line after a pair is 2.
    QTest::newRow("next after a pair") << swapped << 2000LL << 2;

    QTest::newRow("untimed lines are never shown") << u"intro\n[00:01.00]a"_s << 0LL << -1;
    // The untimed line takes index 0 although it is never returned itself, so the timed one is 1.
    QTest::newRow("after untimed lines") << u"intro\n[00:01.00]a"_s << 1000LL << 1;
    QTest::newRow("plain lyrics") << u"a\nb"_s << 5000LL << -1;
    QTest::newRow("no lines") << QString() << 0LL << -1;
}

void TstSyncedLyrics::lineAt()
{
    QFETCH(QString, text);
    QFETCH(qint64, position);
    QFETCH(int, line);
    QCOMPARE(parseLyrics(text).lineAt(position), line);
}

void TstSyncedLyrics::cleanText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("clean");

    // Sorting comes first, then the translations at 1010 and 3000 ms are left out. Lines are
    // joined with CR LF whatever the source used.
    QTest::newRow("originals in time order, no tags, no translations")
        << u"[ti:歌]\n[00:03.00]<00:03.00>第二<00:03.50>行\n[00:01.00]第一行\n[00:01.01]line one\n[00:03.00]line two"_s
        << u"第一行\r\n第二行"_s;
    // The gaps at 2000 and 2500 ms fall together into one empty line. Those at 0 and 4000 ms have
    // a verse on one side only and disappear.
    QTest::newRow("gaps: one empty line between verses, none at the ends")
        << u"[00:00.00]\n[00:01.00]a\n[00:02.00]\n[00:02.50]\n[00:03.00]b\n[00:04.00]"_s << u"a\r\n\r\nb"_s;
    QTest::newRow("untimed lines first") << u"[00:01.00]a\nheader"_s << u"header\r\na"_s;
    // The empty line has no stamp, so parsing drops it and no blank line separates the two here.
    QTest::newRow("plain lyrics") << u"a\n\nb"_s << u"a\r\nb"_s;
}

void TstSyncedLyrics::cleanText()
{
    QFETCH(QString, text);
    QFETCH(QString, clean);
    QCOMPARE(parseLyrics(text).cleanText(), clean);
}

void TstSyncedLyrics::offsetInText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QString>("result");

    // The new line ends with the first kind of break found in the text, a lone CR here, even
    // though CR LF follows later.
    QTest::newRow("inserted with the first line break")
        << u"[00:01.00]a\r[00:02.00]b\r\n"_s << 250LL << u"[offset:250]\r[00:01.00]a\r[00:02.00]b\r\n"_s;
    // The mark has to stay the first character, so the tag goes behind it.
    QTest::newRow("inserted after U+FEFF")
        << u"\uFEFF[00:01.00]a\n"_s << -40LL << u"\uFEFF[offset:-40]\n[00:01.00]a\n"_s;
    QTest::newRow("a single line gets CR LF") << u"[00:01.00]a"_s << 1LL << u"[offset:1]\r\n[00:01.00]a"_s;
    QTest::newRow("empty text") << QString() << 7LL << u"[offset:7]"_s;
    // The last tag is the one readers obey, so it alone is changed. Its key, blanks and letter
    // case stay, while everything between the colon and the bracket is replaced.
    QTest::newRow("only the value of the last tag changes")
        << u"[offset:1]\n[ti:x][ OFFSET : +5 ms ]\n"_s << 0LL << u"[offset:1]\n[ti:x][ OFFSET :0]\n"_s;
    QTest::newRow("zero adds no tag") << u"[00:01.00]a\n"_s << 0LL << u"[00:01.00]a\n"_s;
    // The parser accepts at most nine digits, so a larger value is cut to 999999999 with its sign.
    // Written in full, it would be ignored on reading.
    QTest::newRow("clamped to what is read back") << u"[offset:0]"_s << -(qint64(1) << 40) << u"[offset:-999999999]"_s;
}

void TstSyncedLyrics::offsetInText()
{
    QFETCH(QString, text);
    QFETCH(qint64, offset);
    QFETCH(QString, result);
    const QString written = withOffset(text, offset);
    QCOMPARE(written, result);
    QCOMPARE(parseLyrics(written).offsetMs, std::clamp<qint64>(offset, -999999999, 999999999));
}

void TstSyncedLyrics::offsetInFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<int>("at");            // where the tag starts
    QTest::addColumn<QByteArray>("oldTag"); // empty when a line is inserted
    QTest::addColumn<QByteArray>("newTag");

    // 忘情水 and 中文 in GBK.
    QTest::newRow("GBK, CR LF, no tag") << QByteArray("[ti:\xCD\xFC\xC7\xE9\xCB\xAE]\r\n[00:01.00]\xD6\xD0\xCE\xC4\r\n")
                                        << 500LL << 0 << QByteArray() << QByteArray("[offset:500]\r\n");
    // 乚 is 81 5D in GBK: its second byte is a ']' that closes no tag.
    QTest::newRow("GBK, tag after a character ending in ']'")
        << QByteArray("[00:01.00]\xD6\xD0\r\n[ti:\x81\x5D][offset:100][ar:\x81\x5B]\r\n[00:02.00]\xD6\xD0\r\n")
        << -250LL << 21 << QByteArray("[offset:100]") << QByteArray("[offset:-250]");
    // The tag's place in the bytes follows from the text before it. The broken bytes behind it
    // don't matter and are carried over as they are.
    QTest::newRow("GBK, bytes after the tag that do not decode")
        << QByteArray("[offset:5] \xFF\x80\xD6\r\n[00:01.00]a\xD6") << 9LL << 0 << QByteArray("[offset:5]")
        << QByteArray("[offset:9]");
    // The old tag stays, and the new one ends the file.
    QTest::newRow("GBK, bytes before the tag that do not decode")
        << QByteArray("[ti:\xFF][offset:5]\r\n[00:01.00]a") << 9LL << 29 << QByteArray()
        << QByteArray("\r\n[offset:9]");
    // 中 in GBK is the only text that is not UTF-8; the UTF-8 中 in the title would be read as such.
    QTest::newRow("GBK whose other bytes are also UTF-8") << QByteArray("[ti:\xE4\xB8\xAD]\n[offset:\xD6\xD0]\n") << 7LL
                                                          << 21 << QByteArray() << QByteArray("[offset:7]\n");
    // 周華健我 in Big5 and half a character: the tag that ends the file leaves it Big5.
    QTest::newRow("Big5 ending in half a character, bytes before the tag that do not decode")
        << QByteArray("[ti:\xA9 ][offset:5]\r\n[00:01.00]\xA9P\xB5\xD8\xB0\xB7\xA7\xDA\xA9") << 9LL << 38
        << QByteArray() << QByteArray("\r\n[offset:9]");
    // The tag goes in after the three bytes of the mark and borrows the file's LF.
    QTest::newRow("UTF-8 with byte order mark, LF, no tag")
        << QByteArray("\xEF\xBB\xBF[00:01.00]\xE6\xAD\x8C\n[00:02.00]b\n") << -300LL << 3 << QByteArray()
        << QByteArray("[offset:-300]\n");
    // Only the first mark is taken away in decoding; the second remains as U+FEFF at the start of
    // the text, and the tag goes after it: 3 + 3 = 6.
    QTest::newRow("UTF-8, a second byte order mark is text") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[00:01.00]a\n")
                                                             << 5LL << 6 << QByteArray() << QByteArray("[offset:5]\n");
    // The tag starts after 11 bytes of text and 2 of line break, at 13. The plus sign, the blank
    // and the unit go away with the old value.
    QTest::newRow("tag in the middle") << QByteArray("[00:01.00]a\r\n[offset: +200ms]\r\n[00:02.00]b\r\n") << 1500LL
                                       << 13 << QByteArray("[offset: +200ms]") << QByteArray("[offset:1500]");
    QTest::newRow("the last of two tags") << QByteArray("[offset:100]\n[00:01.00]a\n[OFFSET:200]\n") << -50LL << 25
                                          << QByteArray("[OFFSET:200]") << QByteArray("[OFFSET:-50]");
    QTest::newRow("CR only, no tag") << QByteArray("[00:01.00]a\r[00:02.00]b") << 10LL << 0 << QByteArray()
                                     << QByteArray("[offset:10]\r");
    // An existing tag is set to 0 and not removed.
    QTest::newRow("zero keeps the tag") << QByteArray("[ar:x]\n[offset:300]\n[00:01.00]a\n") << 0LL << 7
                                        << QByteArray("[offset:300]") << QByteArray("[offset:0]");
    // Both tags are empty, so the byte comparison in the test covers the whole file.
    QTest::newRow("zero without a tag changes nothing")
        << QByteArray("[00:01.00]\xD6\xD0\r\n") << 0LL << 0 << QByteArray() << QByteArray();
    QTest::newRow("GB18030 byte order mark") << QByteArray("\x84\x31\x95\x33[00:01.00]\xD6\xD0\n") << 20LL << 4
                                             << QByteArray() << QByteArray("[offset:20]\n");
    const QString lrc = u"[ti:歌]\r\n[offset:-5]\r\n[00:01.00]中文\r\n"_s;
    // The mark takes 2 bytes, and the 8 UTF-16 units of the title line with its break take 2 each,
    // so the tag starts at byte 18.
    QTest::newRow("UTF-16LE") << utf16(lrc, false) << 40LL << 2 + 2 * 8 << utf16(u"[offset:-5]"_s, false).sliced(2)
                              << utf16(u"[offset:40]"_s, false).sliced(2);
    QTest::newRow("UTF-16BE, no tag") << utf16(u"[00:01.00]中文\n"_s, true) << 40LL << 2 << QByteArray()
                                      << utf16(u"[offset:40]\n"_s, true).sliced(2);
}

void TstSyncedLyrics::offsetInFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, offset);
    QFETCH(int, at);
    QFETCH(QByteArray, oldTag);
    QFETCH(QByteArray, newTag);

    const QByteArray written = withOffset(bytes, offset);
    // Checks the row itself first: a wrong position in the table would make the comparisons after
    // it meaningless.
    QCOMPARE(bytes.mid(at, oldTag.size()), oldTag);
    QCOMPARE(written.mid(at, newTag.size()), newTag);
    // Without the tags, the file is byte for byte what it was.
    QCOMPARE(written.left(at) + written.mid(at + newTag.size()), bytes.left(at) + bytes.mid(at + oldTag.size()));

    // The encoding is worked out anew for the written bytes. If the change had tipped that choice,
    // the lines or the title would come out differently although the remaining bytes are equal.
    const SyncedLyrics before = parseLyrics(decodeLyricsBytes(bytes));
    const SyncedLyrics after = parseLyrics(decodeLyricsBytes(written));
    QCOMPARE(after.offsetMs, offset);
    QCOMPARE(render(after), render(before));
    QCOMPARE(after.title, before.title);
}

void TstSyncedLyrics::offsetInForcedFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("forced"); // lumora::text::TagEncoding
    QTest::addColumn<int>("at");
    QTest::addColumn<QByteArray>("oldTag");
    QTest::addColumn<QByteArray>("newTag");
    QTest::addColumn<QString>("title");
    using lumora::text::TagEncoding;
    // The only GBK bytes are the old value's full-width digits: read by the
    // rule, the file would turn UTF-8 with the new value.
    const QByteArray fullWidth = "[ti:Song]\r\n[offset:\xA3\xB5\xA3\xB0\xA3\xB0]\r\n[00:01.00]la\r\n";
    // The tag columns hold only the value in this row and the next, not the whole tag. It starts
    // at 19: 9 bytes of title tag, 2 of line break and 8 of "[offset:".
    QTest::newRow("gbk digits") << fullWidth << int(TagEncoding::Gbk) << 19 << QByteArray("\xA3\xB5\xA3\xB0\xA3\xB0")
                                << QByteArray("500") << u"Song"_s;
    // Big5 that the rule reads as GB18030 ("屡泊氟"), and its title with it.
    const QByteArray big5 = "[ti:\xC2\xC5\xB2\xB4\xB7\xFA]\n[offset:-200]\n[00:01.00]\xC2\xC5\xB2\xB4\xB7\xFA\n";
    // The value starts at 20: 11 bytes of title tag, 1 of line break and 8 of "[offset:".
    QTest::newRow("big5 tie") << big5 << int(TagEncoding::Big5) << 20 << QByteArray("-200") << QByteArray("350")
                              << u"藍眼睛"_s;
    // Latin-1 Western text, which no rule takes for Latin-1.
    const QByteArray latin1 = "[ar:Bj\xF6rk]\n[00:01.00]J\xF3ga\n";
    // An empty title column means that the title must be the same before and after.
    QTest::newRow("latin1 new tag") << latin1 << int(TagEncoding::Latin1) << 0 << QByteArray()
                                    << QByteArray("[offset:350]\n") << QString();
}

void TstSyncedLyrics::offsetInForcedFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, forced);
    QFETCH(int, at);
    QFETCH(QByteArray, oldTag);
    QFETCH(QByteArray, newTag);
    QFETCH(QString, title);
    const auto encoding = lumora::text::TagEncoding(forced);

    // A new tag that starts with a bracket is a whole inserted line, whose offset is 350 in this
    // table. Otherwise the column is the number itself.
    const qint64 offset = newTag.startsWith('[') ? 350 : newTag.toLongLong();
    // Writing and both readings are given the same encoding, so nothing here depends on what would
    // be detected from the bytes.
    const QByteArray written = withOffset(bytes, offset, encoding);
    QCOMPARE(bytes.mid(at, oldTag.size()), oldTag);
    QCOMPARE(written.mid(at, newTag.size()), newTag);
    QCOMPARE(written.left(at) + written.mid(at + newTag.size()), bytes.left(at) + bytes.mid(at + oldTag.size()));

    const SyncedLyrics before = parseLyrics(decodeLyricsBytes(bytes, encoding));
    const SyncedLyrics after = parseLyrics(decodeLyricsBytes(written, encoding));
    QCOMPARE(after.offsetMs, offset);
    QCOMPARE(render(after), render(before));
    QCOMPARE(after.title, title.isEmpty() ? before.title : title);
    // This row has no title to compare, so the artist shows that F6 was read as ö.
    if (encoding == lumora::text::TagEncoding::Latin1)
        QCOMPARE(after.artist, u"Björk"_s);
}

// No window system is needed: everything tested works on strings and bytes in memory.
QTEST_GUILESS_MAIN(TstSyncedLyrics)
#include "tst_syncedlyrics.moc"
