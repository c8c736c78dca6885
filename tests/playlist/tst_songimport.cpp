/*
 * Checks how songs and their texts get into and out of a playlist: reading tags and embedded
 * lyrics, deciding the encoding of unmarked bytes, walking folders, importing in batches, and
 * reading and writing playlist texts. Most tests are table driven: a data slot fills rows, and the
 * slot of the same name without the suffix runs once for each. File-based tests copy a short tone
 * made once in initTestCase, write tags into the copy with TagLib or an outside tool, close it,
 * and read it back by path. The tones and one temporary folder are shared, so a test that reuses a
 * file name removes the old file first.
 */
#include "lyrics/SyncedLyrics.h"
#include "playlist/PlaylistText.h"
#include "playlist/SongImport.h"
#include "support/Fixtures.h"
#include "support/TestUtil.h"
#include "text/Gbk.h"
#include "text/ImportedText.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/synchronizedlyricsframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

using namespace lumora;
using text::toGbk;

// QTest keeps table cells as QVariant, so a type used in addColumn and QFETCH must be known to the
// meta-type system. The macro specialises a Qt template and has to stand at global scope, hence
// the full names.
Q_DECLARE_METATYPE(lumora::SongTags)
Q_DECLARE_METATYPE(lumora::RawSongTags)
Q_DECLARE_METATYPE(lumora::TagEncoding)

namespace {

using TagLib::ID3v2::SynchronizedLyricsFrame;

// One lyric line as a test expects it after parsing: its start and its text. A list of these is a
// table column of its own, compared line by line with what the lyrics parser returns.
struct TimedLine
{
    // Counted from the start of the song. The rows for millisecond stamps use multiples of 10,
    // since the lyrics text writes hundredths of a second.
    qint64 ms;
    // Empty for an entry that holds nothing but a line break; such a line still counts and keeps
    // its time.
    QString text;
};
using TimedLines = QList<TimedLine>;

// Goes through UTF-8, which can spell any character, so that one beyond the basic plane such as 𠮷
// arrives whole and not as two halves.
TagLib::String toTagLib(const QString &s)
{
    return TagLib::String(s.toStdString(), TagLib::String::UTF8);
}

// Builds a synced lyrics frame with the given stamp format and content type, its entries in the
// order given and with no checks, so that rows can ask for odd combinations. The frame is
// allocated here and belongs to the caller until it is added to a tag, which then deletes it.
SynchronizedLyricsFrame *syncedFrame(SynchronizedLyricsFrame::TimestampFormat format,
                                     SynchronizedLyricsFrame::Type type,
                                     const QList<std::pair<unsigned, QString>> &entries)
{
    // The encoding goes into the frame itself, so its text is stored as UTF-16 and needs no guess
    // when read back. Tests of Latin-1 lyrics build their own frame instead.
    auto *frame = new SynchronizedLyricsFrame(TagLib::String::UTF16);
    frame->setLanguage("chi");
    frame->setTimestampFormat(format);
    frame->setType(type);
    SynchronizedLyricsFrame::SynchedTextList list;
    for (const auto &[time, text] : entries)
        list.append(SynchronizedLyricsFrame::SynchedText(time, toTagLib(text)));
    frame->setSynchedText(list);
    return frame;
}

// The plain counterpart of syncedFrame, with the same ownership: whoever adds it to a tag hands it
// over. The text goes in as one piece, line breaks included.
TagLib::ID3v2::Frame *unsyncedFrame(const QString &text)
{
    auto *frame = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF16);
    frame->setLanguage("chi");
    frame->setText(toTagLib(text));
    return frame;
}

// A text whose characters are the bytes of `bytes`: what a tag reader makes
// of GBK bytes in a field marked Latin-1.
QString asLatin1(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

// A field a tag reader found marked Latin-1, holding `bytes`.
TagText latin1(const QByteArray &bytes)
{
    return {asLatin1(bytes), true};
}

// Big5 is not among the encodings QStringConverter has built in, so this needs a Qt that can reach
// ICU. The encoder returns a lazy result, which becomes a QByteArray here while the encoder is
// still alive.
QByteArray big5(QStringView text)
{
    QStringEncoder encoder("Big5");
    return encoder.encode(text);
}

// Turns each entry into one printable line, its name and then its address bytes in hex. Hex keeps
// bytes that are no valid text apart, so two addresses that would look alike after decoding still
// differ in a comparison.
QStringList describe(const PlaylistEntries &entries)
{
    QStringList out;
    for (qsizetype i = 0; i < entries.size(); ++i)
        out << entries.name(i) + QStringLiteral(" | ") +
                   QString::fromLatin1(entries.addressBytes(i).toByteArray().toHex());
    return out;
}

// Spells an expected entry exactly as describe() spells a real one, so the separator and the hex
// form must be changed in both together.
QString row(const QString &name, const QByteArray &address)
{
    return name + QStringLiteral(" | ") + QString::fromLatin1(address.toHex());
}

} // namespace

// Placed after the unnamed namespace because the alias is declared in there, and outside it
// because the macro needs global scope.
Q_DECLARE_METATYPE(TimedLines)

class TstSongImport : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls this slot by its name, once before the test functions. If a check in it fails,
    // the tests are not run, so they can rely on the tones being there.
    void initTestCase();
    // QTest pairs a slot with its table by name alone: the one ending in _data fills the rows, the
    // other runs once per row. Rename both together, or the test runs without its rows and QFETCH
    // finds nothing.
    void tagDecision_data();
    void tagDecision();
    void tagsFromFiles_data();
    void tagsFromFiles();
    void tagsWrittenByATool_data();
    void tagsWrittenByATool();
    void utf8TagsWrittenByATool_data();
    void utf8TagsWrittenByATool();
    void latin1Lyrics_data();
    void latin1Lyrics();
    void names_data();
    void names();
    void embeddedLyrics_data();
    void embeddedLyrics();
    void hostileSyncedLyrics();
    void loneSurrogateInATag();
    void folderWalk();
    void folderOrder_data();
    void folderOrder();
    void importerHandsOverInOrder();
    void importerOpensOnlyRegularFiles_data();
    void importerOpensOnlyRegularFiles();
    void playlistTexts_data();
    void playlistTexts();
    void exportM3u8();
    void insertInTheMiddle();

private:
    // Shared by the tests for as long as the object lives and removed with its contents at the
    // end. Names that are not UTF-8 are beyond its clean-up, so tests that make such files remove
    // them themselves.
    QTemporaryDir dir_;
    // The MP3 the ID3 and APE tests start from. It must stay as made: a test tags a copy, since a
    // tag left in here would leak into later rows.
    QString tone_;
    QString flacTone_;
    QString oggTone_;
    QString wavPackTone_;
    QString opusTone_;
    // Uncompressed source for the Musepack row, where the encoder writes the audio and the tags in
    // one go instead of tagging a copy.
    QString wavTone_;
};

void TstSongImport::initTestCase()
{
    QVERIFY(dir_.isValid());
    tone_ = dir_.filePath(QStringLiteral("tone.mp3"));
    // The message names the outside program the step depends on, so a machine without it fails
    // with a hint and not just a false condition.
    QVERIFY2(testutil::makeTone(tone_, 0.5, QStringLiteral("libmp3lame"), QStringLiteral("mp3")), "ffmpeg");
    flacTone_ = dir_.filePath(QStringLiteral("tone.flac"));
    QVERIFY2(testutil::makeTone(flacTone_, 0.5, QStringLiteral("flac"), QStringLiteral("flac")), "ffmpeg");
    oggTone_ = dir_.filePath(QStringLiteral("tone.ogg"));
    QVERIFY2(testutil::makeTone(oggTone_, 0.5, QStringLiteral("libvorbis"), QStringLiteral("ogg")), "ffmpeg");
    wavPackTone_ = dir_.filePath(QStringLiteral("tone.wv"));
    QVERIFY2(testutil::makeTone(wavPackTone_, 0.5, QStringLiteral("wavpack"), QStringLiteral("wv")), "ffmpeg");
    opusTone_ = dir_.filePath(QStringLiteral("tone.opus"));
    QVERIFY2(testutil::makeTone(opusTone_, 0.5, QStringLiteral("libopus"), QStringLiteral("opus")), "ffmpeg");
    wavTone_ = dir_.filePath(QStringLiteral("tone.wav"));
    QVERIFY2(testutil::makeTone(wavTone_, 0.5, QStringLiteral("pcm_s16le"), QStringLiteral("wav")), "ffmpeg");
}

// Rows that give decodeSongTags raw fields directly, with no file in between. Each raw field
// carries its text and whether the tag marked it Latin-1; only marked fields are open to another
// reading.
void TstSongImport::tagDecision_data()
{
    // Filled in the order title, artist, album. Fields left out at the end of a row are empty, and
    // the expected list then holds an empty string in their place.
    QTest::addColumn<RawSongTags>("raw");
    // Auto lets the rule decide; another value stands for the user's choice and overrides it.
    QTest::addColumn<TagEncoding>("forced");
    QTest::addColumn<QStringList>("expected"); // title, artist, album
    const auto auto_ = TagEncoding::Auto;
    // Also used further down with Latin-1 forced, where the same bytes must come out as the unread
    // characters.
    const RawSongTags gbk{latin1(toGbk(u"后来")), latin1(toGbk(u"刘若英")), latin1(toGbk(u"我等你"))};
    QTest::newRow("GBK in Latin-1") << gbk << auto_
                                    << QStringList{QStringLiteral("后来"), QStringLiteral("刘若英"),
                                                   QStringLiteral("我等你")};
    // GB18030 beyond GBK (four-byte sequences) decodes too.
    QTest::newRow("GB18030 four-byte") << RawSongTags{latin1(toGbk(u"歌\u3400"))} << auto_
                                       << QStringList{QStringLiteral("歌\u3400"), QString(), QString()};
    // Read with the 2022 mapping: the vertical ellipsis, not a private-use
    // character.
    QTest::newRow("GBK with a vertical form") << RawSongTags{latin1("\xB8\xE8\xC7\xFA\xA6\xF3")} << auto_
                                              << QStringList{QStringLiteral("歌曲\uFE19"), QString(), QString()};
    // The last byte of Beyoncé is E9 in Latin-1, which in GB18030 opens a two-byte character that
    // never ends. That field cannot be GB18030, so the set stays Latin-1.
    const QStringList beyonce{QStringLiteral("Crazy in Love"), QStringLiteral("Beyoncé"),
                              QStringLiteral("Dangerously")};
    QTest::newRow("real Latin-1") << RawSongTags{latin1(beyonce[0].toLatin1()), latin1(beyonce[1].toLatin1()),
                                                 latin1(beyonce[2].toLatin1())}
                                  << auto_ << beyonce;
    // Big5 for 你好 reads as GB18030 without a fault, into private-use
    // characters.
    QTest::newRow("Big5") << RawSongTags{latin1("\xA7\x41\xA6\x6E")} << auto_
                          << QStringList{QStringLiteral("你好"), QString(), QString()};
    // Plain ASCII reads the same in the encodings concerned, so whichever the rule settles on, the
    // text must not change.
    QTest::newRow("ASCII") << RawSongTags{latin1("Yesterday"), latin1("The Beatles")} << auto_
                           << QStringList{QStringLiteral("Yesterday"), QStringLiteral("The Beatles"), QString()};
    // A tag can hold proper UTF-16 frames beside GBK ones marked Latin-1:
    // only these are read again, and the UTF-16 ones never, not even when
    // they hold only Latin-1 characters.
    QTest::newRow("UTF-16 beside GBK") << RawSongTags{{QStringLiteral("后来")}, latin1(toGbk(u"刘若英"))} << auto_
                                       << QStringList{QStringLiteral("后来"), QStringLiteral("刘若英"), QString()};
    QTest::newRow("UTF-16 Björk beside GBK")
        << RawSongTags{{QStringLiteral("Björk")}, latin1(toGbk(u"刘若英"))} << auto_
        << QStringList{QStringLiteral("Björk"), QStringLiteral("刘若英"), QString()};
    // One field that is no GB18030 keeps the whole set as it is.
    QTest::newRow("one field no GB18030") << RawSongTags{latin1(toGbk(u"后来")), latin1("\x81")} << auto_
                                          << QStringList{asLatin1(toGbk(u"后来")), QStringLiteral("\u0081"), QString()};
    // B5 D8 B0 B7 is 華健 in Big5 and 地胺 in GBK; the tag's Latin-1 lyrics
    // are Big5 beyond doubt, and the name follows them.
    RawSongTags withLyrics{latin1("\xB5\xD8\xB0\xB7")};
    // Raw bytes, not a decoded string: the lyrics take part in the decision as evidence, and a
    // longer text tells Big5 from GBK where two characters cannot.
    withLyrics.latin1Lyrics = big5(u"我總算學會了 如何去愛");
    QTest::newRow("the lyrics decide the name")
        << withLyrics << auto_ << QStringList{QStringLiteral("華健"), QString(), QString()};
    // The user's choice reads the Latin-1 fields, right or wrong; the
    // blanks around a field go after it is read.
    const RawSongTags chosen{latin1(big5(u"朋友") + "  "), {QStringLiteral("周華健")}, latin1("Beyonc\xE9")};
    // The forced choice changes only marked fields: the UTF-16 artist stays. In Big5 the album's
    // final E9 opens a pair with nothing after it, so it becomes U+FFFD and does not send the
    // decoder back to another encoding.
    QTest::newRow("chosen Big5") << chosen << TagEncoding::Big5
                                 << QStringList{QStringLiteral("朋友"), QStringLiteral("周華健"),
                                                QStringLiteral("Beyonc\uFFFD")};
    // Under this choice each byte is a character of its own, so 后来, four bytes in GBK, comes back
    // as four characters.
    QTest::newRow("chosen Latin-1") << gbk << TagEncoding::Latin1
                                    << QStringList{asLatin1(toGbk(u"后来")), asLatin1(toGbk(u"刘若英")),
                                                   asLatin1(toGbk(u"我等你"))};
    // C3 B6 is ö in UTF-8 and two characters in Latin-1, so only the right choice gives the five
    // letters of Björk.
    QTest::newRow("chosen UTF-8") << RawSongTags{latin1("Bj\xC3\xB6rk")} << TagEncoding::Utf8
                                  << QStringList{QStringLiteral("Björk"), QString(), QString()};
}

// Decodes a set of raw fields, then decodes it again with the encoding the first pass reports.
// Both must agree, so a caller can store the reported encoding and get the same names from it
// later.
void TstSongImport::tagDecision()
{
    QFETCH(RawSongTags, raw);
    QFETCH(TagEncoding, forced);
    QFETCH(QStringList, expected);
    const SongTags out = decodeSongTags(raw, forced);
    QCOMPARE((QStringList{out.title, out.artist, out.album}), expected);
    // The Latin-1 fields' bytes stay for a re-read, and reading them as the
    // rule chose reads the same.
    const auto bytes = [](const TagText &t) { return t.latin1 ? t.text.toLatin1() : QByteArray(); };
    // A field not marked Latin-1 must leave its bytes empty. With a UTF-16 后来 beside a GBK 刘若英,
    // latin1Title is empty and latin1Artist holds the six GBK bytes.
    QCOMPARE(out.latin1Title, bytes(raw.title));
    QCOMPARE(out.latin1Artist, bytes(raw.artist));
    QCOMPARE(out.latin1Album, bytes(raw.album));
    // The result has to name a concrete encoding: Auto fed back in below would merely run the rule
    // again and prove nothing about the choice reported.
    QVERIFY(out.encoding != TagEncoding::Auto);
    const SongTags again = decodeSongTags(raw, out.encoding);
    QCOMPARE((QStringList{again.title, again.artist, again.album}), expected);
}

// The kind picks which tag the test writes; the name is what songName must make of it, artist
// first, then a hyphen and the title.
void TstSongImport::tagsFromFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::newRow("ID3v2 UTF-16") << "v2-utf16" << QStringLiteral("刘若英-后来");
    QTest::newRow("ID3v2 Latin-1 holding GBK") << "v2-latin1-gbk" << QStringLiteral("刘若英-后来");
    QTest::newRow("ID3v1 GBK") << "v1-gbk" << QStringLiteral("刘若英-后来");
    QTest::newRow("ID3v2 Latin-1 text") << "v2-latin1" << QStringLiteral("Beyoncé-Halo");
    QTest::newRow("title only") << "title-only" << QStringLiteral("后来");
    // With no title to go by, the name is the file name without its suffix, so it must match the
    // path the test uses.
    QTest::newRow("no tags") << "none" << QStringLiteral("untitled_002");
    QTest::newRow("UTF-16 title beside a Latin-1 GBK artist")
        << "v2-utf16-and-latin1-gbk" << QStringLiteral("刘若英-后来");
    // The id3v2 tool turns UTF-8 it is given into UTF-16 frames; some
    // taggers write it into Latin-1 ones.
    QTest::newRow("ID3v2 Latin-1 holding UTF-8") << "v2-latin1-utf8" << QStringLiteral("周杰伦-七里香");
    // Vorbis comments are UTF-8 and say so: Latin-1 letters in them stay.
    QTest::newRow("Vorbis comment Björk") << "flac-western" << QStringLiteral("Björk-Jóga");
}

// Copies a tone, writes the tag that the row's kind asks for, and checks the name that comes out
// of the finished file. The FLAC row has its own path and returns early; the others share one MP3.
void TstSongImport::tagsFromFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    if (kind == QLatin1String("flac-western")) {
        const QString path = dir_.filePath(QStringLiteral("untitled_003.flac"));
        // QFile::copy refuses to overwrite, so a file left by an earlier run of the test has to go
        // first. Removing one that is not there does no harm.
        QFile::remove(path);
        QVERIFY(QFile::copy(flacTone_, path));
        {
            // The inner block ends the TagLib file, and with it the open handle, before the tags
            // are read back by path.
            TagLib::FLAC::File file(QFile::encodeName(path).constData());
            QVERIFY(file.isValid());
            file.xiphComment(true)->addField("TITLE", toTagLib(QStringLiteral("Jóga")));
            file.xiphComment(true)->addField("ARTIST", toTagLib(QStringLiteral("Björk")));
            QVERIFY(file.save());
        }
        const QByteArray fsPath = QFile::encodeName(path);
        QCOMPARE(songName(readSongTags(fsPath), fsPath), name);
        return;
    }
    // The stem is the expected name of the row without tags; change both together.
    const QString path = dir_.filePath(QStringLiteral("untitled_002.mp3"));
    QFile::remove(path);
    QVERIFY(QFile::copy(tone_, path));
    {
        TagLib::MPEG::File file(QFile::encodeName(path).constData());
        QVERIFY(file.isValid());
        // Taking the bytes as Latin-1 maps each to the character of the same number, and the frame
        // writes them back unchanged. GBK bytes thus land in the file under a Latin-1 mark.
        // Passing true creates the ID3v2 tag if it is missing, and the tag then owns the frame.
        const auto latin1Frame = [&file](const char *id, const QByteArray &bytes) {
            auto *frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::Latin1);
            frame->setText(TagLib::String(bytes.toStdString(), TagLib::String::Latin1));
            file.ID3v2Tag(true)->addFrame(frame);
        };
        // Frames made in the encoding named: TagLib's default encoding, once
        // set, would also re-mark the frames it reads afterwards.
        const auto utf16Frame = [&file](const char *id, const QString &text) {
            auto *frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF16);
            frame->setText(TagLib::String(text.toStdWString()));
            file.ID3v2Tag(true)->addFrame(frame);
        };
        if (kind == QLatin1String("v2-utf16")) {
            utf16Frame("TIT2", QStringLiteral("后来"));
            utf16Frame("TPE1", QStringLiteral("刘若英"));
        } else if (kind == QLatin1String("v2-latin1-gbk")) {
            latin1Frame("TIT2", toGbk(u"后来"));
            latin1Frame("TPE1", toGbk(u"刘若英"));
        } else if (kind == QLatin1String("v1-gbk")) {
            // ID3v1 has no encoding mark at all, so the bytes stored here are the only clue the
            // reader gets.
            file.ID3v1Tag(true)->setTitle(TagLib::String(toGbk(u"后来").toStdString(), TagLib::String::Latin1));
            file.ID3v1Tag(true)->setArtist(TagLib::String(toGbk(u"刘若英").toStdString(), TagLib::String::Latin1));
        } else if (kind == QLatin1String("v2-latin1")) {
            latin1Frame("TIT2", "Halo");
            latin1Frame("TPE1", "Beyonc\xE9");
        } else if (kind == QLatin1String("title-only")) {
            latin1Frame("TIT2", toGbk(u"后来"));
        } else if (kind == QLatin1String("v2-latin1-utf8")) {
            latin1Frame("TIT2", QStringLiteral("七里香").toUtf8());
            latin1Frame("TPE1", QStringLiteral("周杰伦").toUtf8());
        } else if (kind == QLatin1String("v2-utf16-and-latin1-gbk")) {
            utf16Frame("TIT2", QStringLiteral("后来"));
            latin1Frame("TPE1", toGbk(u"刘若英"));
        }
        // Saves just the tag version under test and strips the others. Without that, a second tag
        // in the file could supply the name and the row would pass for the wrong reason.
        const int tags = kind == QLatin1String("v1-gbk") ? TagLib::MPEG::File::ID3v1 : TagLib::MPEG::File::ID3v2;
        // The row without tags skips the save, so the copy stays as the encoder wrote it.
        QVERIFY(kind == QLatin1String("none") || file.save(tags, TagLib::File::StripOthers));
    }
    const QByteArray fsPath = QFile::encodeName(path);
    QCOMPARE(songName(readSongTags(fsPath), fsPath), name);
}

// Files tagged by a real tool, as old taggers wrote them: the bytes of
// whatever encoding in frames marked Latin-1, and in ID3v1.
void TstSongImport::tagsWrittenByATool_data()
{
    // Options and values as on the command line: -2 or -1 limits the tool to ID3v2 or ID3v1, then
    // come -t for the title, -a for the artist and -A for the album. The test takes the element
    // after "-t" as the raw title, so each row needs that pair.
    QTest::addColumn<QList<QByteArray>>("arguments"); // the id3v2 tool's
    QTest::addColumn<QString>("name");
    // Rows are written as readable text and turned into bytes here, so the encoding under test
    // stands next to the text it applies to.
    const auto l1 = [](const char16_t *s) { return QString::fromUtf16(s).toLatin1(); };
    const auto gbk = [](const char16_t *s) { return toGbk(QString::fromUtf16(s)); };
    const auto b5 = [](const char16_t *s) { return big5(QString::fromUtf16(s)); };
    // In Latin-1 the ó and g of Jóga are F3 67 and the ö and r of Björk are F6 72, each a
    // well-formed GBK pair. Bytes that merely can be read as GBK must therefore not be enough to
    // make a name Chinese.
    QTest::newRow("v2.3 Björk") << QList<QByteArray>{"-2", "-t", l1(u"Jóga"), "-a", l1(u"Björk")}
                                << QStringLiteral("Björk-Jóga");
    QTest::newRow("v2.3 Mötley Crüe") << QList<QByteArray>{"-2", "-t", "Dr. Feelgood", "-a", l1(u"Mötley Crüe")}
                                      << QStringLiteral("Mötley Crüe-Dr. Feelgood");
    // The album is given as well, although it is no part of the name: it is one more field the
    // encoding decision can draw on.
    QTest::newRow("v2.3 Sigur Rós")
        << QList<QByteArray>{"-2", "-t", "Svefn-g-englar", "-a", l1(u"Sigur Rós"), "-A", l1(u"Ágætis byrjun")}
        << QStringLiteral("Sigur Rós-Svefn-g-englar");
    QTest::newRow("v2.3 GBK 陶喆") << QList<QByteArray>{"-2", "-t", gbk(u"爱很简单"), "-a", gbk(u"陶喆")}
                                   << QStringLiteral("陶喆-爱很简单");
    // 雲 ends in 85, a blank when read as Latin-1: not cut off before the
    // field is read.
    QTest::newRow("v2.3 GBK ending in 85")
        << QList<QByteArray>{"-2", "-t", gbk(u"白雲"), "-a", gbk(u"刘若英")} << QStringLiteral("刘若英-白雲");
    QTest::newRow("v2.3 Big5 周華健") << QList<QByteArray>{"-2", "-t", b5(u"朋友"), "-a", b5(u"周華健")}
                                      << QStringLiteral("周華健-朋友");
    QTest::newRow("v2.3 Big5 王菲") << QList<QByteArray>{"-2", "-t", b5(u"紅豆"), "-a", b5(u"王菲")}
                                    << QStringLiteral("王菲-紅豆");
    // The short fixed fields of ID3v1 go through the same decision as ID3v2 frames, here with no
    // more than a few characters to judge by.
    QTest::newRow("ID3v1 Big5") << QList<QByteArray>{"-1", "-t", b5(u"忘情水"), "-a", b5(u"劉德華")}
                                << QStringLiteral("劉德華-忘情水");
    QTest::newRow("ID3v1 Motörhead") << QList<QByteArray>{"-1", "-t", "Ace of Spades", "-a", l1(u"Motörhead")}
                                     << QStringLiteral("Motörhead-Ace of Spades");
    QTest::newRow("ID3v1 GBK") << QList<QByteArray>{"-1", "-t", gbk(u"后来"), "-a", gbk(u"刘若英")}
                               << QStringLiteral("刘若英-后来");
}

// Tags a fresh copy with the id3v2 program, then checks the automatic reading, the raw bytes kept
// from it, and two readings with a forced encoding.
void TstSongImport::tagsWrittenByATool()
{
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(QString, name);
    const QString path = dir_.filePath(QStringLiteral("tool.mp3"));
    QFile::remove(path);
    QVERIFY(QFile::copy(tone_, path));
    QVERIFY2(testutil::tagWithId3v2Tool(path, arguments), "id3v2");
    const QByteArray fsPath = QFile::encodeName(path);
    const SongTags tags = readSongTags(fsPath);
    QCOMPARE(songName(tags, fsPath), name);
    // What the tool wrote is there to be read again, as the user chooses.
    const QByteArray title = arguments[arguments.indexOf("-t") + 1];
    // Compared untrimmed: the bytes have to be exactly what the tool wrote, or a later reading in
    // another encoding would start from a damaged field.
    QCOMPARE(tags.latin1Title, title);
    // Trimming is part of the expected value. Read as Latin-1, the GBK title 白雲 ends in U+0085,
    // which Qt counts as a blank, so that last character goes.
    QCOMPARE(readSongTags(fsPath, TagEncoding::Latin1).title, QString::fromLatin1(title).trimmed());
    // The expected text comes from the same decoder, so this checks that the choice reaches the
    // field, not how Big5 itself is read.
    QCOMPARE(readSongTags(fsPath, TagEncoding::Big5).title, text::decodeTagText(title, TagEncoding::Big5).trimmed());
}

// APE tags and Xiph comments are UTF-8 by definition; old Windows taggers
// wrote their code page's bytes into them all the same. Those are read as
// Latin-1 frames are, and UTF-8 stays as it is.
void TstSongImport::utf8TagsWrittenByATool_data()
{
    QTest::addColumn<QString>("kind"); // the file's extension; "mp3" with an APE tag
    // Keys and values in turn. APE rows spell the key "Title" and Vorbis comments "TITLE", and the
    // test takes the element after whichever is there: indexOf gives -1 for the other spelling, so
    // for a title in first place max(-1, 0) + 1 is 1.
    QTest::addColumn<QList<QByteArray>>("fields");
    QTest::addColumn<QString>("name");
    // Left empty where the row says nothing about lyrics; the test then skips that check.
    QTest::addColumn<QString>("lyrics");
    const auto l1 = [](const char16_t *s) { return QString::fromUtf16(s).toLatin1(); };
    const auto u8 = [](const char16_t *s) { return QString::fromUtf16(s).toUtf8(); };
    const auto gbk = [](const char16_t *s) { return toGbk(QString::fromUtf16(s)); };
    const auto b5 = [](const char16_t *s) { return big5(QString::fromUtf16(s)); };
    const QString story = QStringLiteral("故事的小黄花\n从出生那年就飘着");
    QTest::newRow("APE on MP3 GBK") << QStringLiteral("mp3")
                                    << QList<QByteArray>{"Title", gbk(u"后来"), "Artist", gbk(u"刘若英")}
                                    << QStringLiteral("刘若英-后来") << QString();
    // The two fields differ in encoding within one tag. The artist is valid UTF-8 and stays, and
    // only the title is read as something else.
    QTest::newRow("APE on MP3 GBK title, UTF-8 artist")
        << QStringLiteral("mp3") << QList<QByteArray>{"Title", gbk(u"爱很简单"), "Artist", u8(u"陶喆")}
        << QStringLiteral("陶喆-爱很简单") << QString();
    // Neither field is valid UTF-8, so both are open to another reading, and here that has to end
    // at Latin-1 and not at a Chinese encoding.
    QTest::newRow("APE on MP3 Latin-1 Björk")
        << QStringLiteral("mp3") << QList<QByteArray>{"Title", l1(u"Jóga"), "Artist", l1(u"Björk")}
        << QStringLiteral("Björk-Jóga") << QString();
    QTest::newRow("APE on WavPack Big5") << QStringLiteral("wv")
                                         << QList<QByteArray>{"Title", b5(u"紅豆"), "Artist", b5(u"王菲")}
                                         << QStringLiteral("王菲-紅豆") << QString();
    // This file is encoded from the WAV tone with its tags, as the kind has no ready tone of its
    // own.
    QTest::newRow("APE on Musepack GBK") << QStringLiteral("mpc")
                                         << QList<QByteArray>{"Title", gbk(u"后来"), "Artist", gbk(u"刘若英")}
                                         << QStringLiteral("刘若英-后来") << QString();
    QTest::newRow("Opus GBK") << QStringLiteral("opus")
                              << QList<QByteArray>{"TITLE", gbk(u"爱很简单"), "ARTIST", gbk(u"陶喆")}
                              << QStringLiteral("陶喆-爱很简单") << QString();
    QTest::newRow("Vorbis Big5 artist") << QStringLiteral("ogg")
                                        << QList<QByteArray>{"TITLE", b5(u"朋友"), "ARTIST", b5(u"周華健")}
                                        << QStringLiteral("周華健-朋友") << QString();
    QTest::newRow("Vorbis UTF-8 Björk") << QStringLiteral("ogg")
                                        << QList<QByteArray>{"TITLE", u8(u"Jóga"), "ARTIST", u8(u"Björk")}
                                        << QStringLiteral("Björk-Jóga") << QString();
    QTest::newRow("FLAC UTF-8 周杰伦") << QStringLiteral("flac")
                                       << QList<QByteArray>{"TITLE", u8(u"晴天"), "ARTIST", u8(u"周杰伦")}
                                       << QStringLiteral("周杰伦-晴天") << QString();
    // The artist is ASCII and so valid UTF-8 already, which leaves the title alone to decide its
    // encoding.
    QTest::newRow("FLAC GBK title") << QStringLiteral("flac")
                                    << QList<QByteArray>{"TITLE", gbk(u"白雲"), "ARTIST", "Rene Liu"}
                                    << QStringLiteral("Rene Liu-白雲") << QString();
    // The one row here with lyrics: a LYRICS field in GBK must be decoded along with the names
    // beside it.
    QTest::newRow("FLAC GBK lyrics") << QStringLiteral("flac")
                                     << QList<QByteArray>{"TITLE",        gbk(u"晴天"), "ARTIST",
                                                          gbk(u"周杰伦"), "LYRICS",     toGbk(story)}
                                     << QStringLiteral("周杰伦-晴天") << story;
}

// Picks a tool by the kind of file, writes the raw fields with it, and checks the name, the lyrics
// if given, and the title under three forced encodings.
void TstSongImport::utf8TagsWrittenByATool()
{
    QFETCH(QString, kind);
    QFETCH(QList<QByteArray>, fields);
    QFETCH(QString, name);
    QFETCH(QString, lyrics);
    const QString path = dir_.filePath(QStringLiteral("tool.") + kind);
    QFile::remove(path);
    if (kind == u"mp3") {
        QVERIFY(QFile::copy(tone_, path));
        QVERIFY2(testutil::tagApeWithMutagen(path, fields), "mutagen");
    } else if (kind == u"mpc") {
        QVERIFY2(testutil::encodeMusepack(wavTone_, path, fields), "mpcenc");
    } else {
        // The last branch takes whatever is not named before it, which for the present rows is
        // "wv". A new extension needs a branch of its own, or it would be made from the WavPack
        // tone.
        const QString tone = kind == u"ogg"    ? oggTone_
                             : kind == u"opus" ? opusTone_
                             : kind == u"flac" ? flacTone_
                                               : wavPackTone_;
        QVERIFY2(testutil::tagWithFfmpeg(tone, path, fields), "ffmpeg");
    }
    const QByteArray fsPath = QFile::encodeName(path);
    const SongTags tags = readSongTags(fsPath);
    QCOMPARE(songName(tags, fsPath), name);
    if (!lyrics.isEmpty())
        QCOMPARE(readEmbeddedLyrics(fsPath), lyrics);
    // A title that is no UTF-8 is there to be read again, as the user
    // chooses; one that is, is what it says under any choice.
    const QByteArray title = fields[std::max(fields.indexOf("TITLE"), fields.indexOf("Title")) + 1];
    // Valid UTF-8 is the dividing line for these tags: such a title counts as settled, any other
    // as bytes of unknown encoding.
    const bool utf8 = text::isStrictUtf8(title);
    // An empty value tells the caller that there is nothing to read again, and a non-empty one is
    // the field as stored.
    QCOMPARE(tags.latin1Title, utf8 ? QByteArray() : title);
    // For a UTF-8 title the three choices must change nothing. For any other, each must reach the
    // decoder, even where it gives nonsense.
    for (const TagEncoding forced : {TagEncoding::Latin1, TagEncoding::Big5, TagEncoding::Gbk})
        QCOMPARE(readSongTags(fsPath, forced).title,
                 utf8 ? QString::fromUtf8(title) : text::decodeTagText(title, forced).trimmed());
}

// Lyrics in a tag's Latin-1 frames are read as its names are, one decision
// for both.
void TstSongImport::latin1Lyrics_data()
{
    // The --USLT option adds a plain lyrics frame to the ID3v2 tag, its bytes as given like those
    // of the names.
    QTest::addColumn<QList<QByteArray>>("arguments"); // the id3v2 tool's
    QTest::addColumn<QList<QByteArray>>("synced");    // Latin-1 SYLT entries, one a second
    QTest::addColumn<QString>("name");
    // The exact text expected back. Plain lyrics keep the line ends they were stored with; synced
    // ones become time-stamped lines.
    QTest::addColumn<QString>("lyrics");
    const auto gbk = [](const char16_t *s) { return toGbk(QString::fromUtf16(s)); };
    const auto b5 = [](const char16_t *s) { return big5(QString::fromUtf16(s)); };
    const QString story = QStringLiteral("故事的小黄花\n从出生那年就飘着");
    QTest::newRow("GBK USLT") << QList<QByteArray>{"-2",           "-t",     gbk(u"晴天"), "-a",
                                                   gbk(u"周杰伦"), "--USLT", toGbk(story)}
                              << QList<QByteArray>{} << QStringLiteral("周杰伦-晴天") << story;
    QTest::newRow("Big5 USLT") << QList<QByteArray>{"-2",
                                                    "-t",
                                                    b5(u"朋友"),
                                                    "-a",
                                                    b5(u"周華健"),
                                                    "--USLT",
                                                    b5(u"這些年 一個人\n風也過 雨也走")}
                               << QList<QByteArray>{} << QStringLiteral("周華健-朋友")
                               << QStringLiteral("這些年 一個人\n風也過 雨也走");
    // 華健 alone reads as GBK (地胺); its Big5 lyrics say otherwise.
    QTest::newRow("lyrics decide the name")
        << QList<QByteArray>{"-2", "-t", b5(u"華健"), "--USLT", b5(u"我總算學會了 如何去愛")} << QList<QByteArray>{}
        << QStringLiteral("華健") << QStringLiteral("我總算學會了 如何去愛");
    // É before t is C9 74 and é before m is E9 6D, which are well-formed GBK pairs too. The
    // accented lyrics must not pull the names over to Chinese.
    QTest::newRow("Western USLT") << QList<QByteArray>{"-2",
                                                       "-t",
                                                       QStringLiteral("Jóga").toLatin1(),
                                                       "-a",
                                                       QStringLiteral("Björk").toLatin1(),
                                                       "--USLT",
                                                       QStringLiteral("État d'urgence, émotion").toLatin1()}
                                  << QList<QByteArray>{} << QStringLiteral("Björk-Jóga")
                                  << QStringLiteral("État d'urgence, émotion");
    // Entry 0 is stamped 0 ms and entry 1 is stamped 1000 ms, which is written [00:01.00]. Lines
    // are joined by CR LF, and none follows the last one.
    QTest::newRow("GBK SYLT") << QList<QByteArray>{"-2", "-t", gbk(u"晴天"), "-a", gbk(u"周杰伦")}
                              << QList<QByteArray>{gbk(u"故事的小黄花"), gbk(u"从出生那年就飘着")}
                              << QStringLiteral("周杰伦-晴天")
                              << QStringLiteral("[00:00.00]故事的小黄花\r\n[00:01.00]从出生那年就飘着");
}

// Writes names and plain lyrics with the outside tool, adds synced lyrics where the row has any,
// and then expects both the song name and the lyrics to come out in the right encoding.
void TstSongImport::latin1Lyrics()
{
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(QList<QByteArray>, synced);
    QFETCH(QString, name);
    QFETCH(QString, lyrics);
    const QString path = dir_.filePath(QStringLiteral("lyrics.mp3"));
    QFile::remove(path);
    QVERIFY(QFile::copy(tone_, path));
    QVERIFY2(testutil::tagWithId3v2Tool(path, arguments), "id3v2");
    if (!synced.isEmpty()) {
        // The tool writes no synced lyrics: TagLib adds them, keeping the
        // tool's frames and their version.
        TagLib::MPEG::File file(QFile::encodeName(path).constData());
        // Marked Latin-1 on purpose, unlike the frames from syncedFrame(), so the reader has to
        // work out the encoding of the entries.
        auto *frame = new SynchronizedLyricsFrame(TagLib::String::Latin1);
        frame->setTimestampFormat(SynchronizedLyricsFrame::AbsoluteMilliseconds);
        frame->setType(SynchronizedLyricsFrame::Lyrics);
        SynchronizedLyricsFrame::SynchedTextList list;
        // The index gives the time: entry i starts at i * 1000 ms.
        for (qsizetype i = 0; i < synced.size(); ++i)
            list.append({unsigned(i * 1000), TagLib::String(synced[i].toStdString(), TagLib::String::Latin1)});
        frame->setSynchedText(list);
        file.ID3v2Tag(true)->addFrame(frame);
        // TagLib writes ID3v2.4 unless told otherwise, so version 3 is named to match the tool's
        // tag. StripNone leaves any other tag in the file alone.
        QVERIFY(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v3));
    }
    const QByteArray fsPath = QFile::encodeName(path);
    QCOMPARE(songName(readSongTags(fsPath), fsPath), name);
    QCOMPARE(readEmbeddedLyrics(fsPath), lyrics);
}

void TstSongImport::names_data()
{
    // Built directly, title first, then artist and album, so the naming rule is tested apart from
    // any decoding of tags.
    QTest::addColumn<SongTags>("tags");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("name");
    // The title comes first in the tags but last in the name.
    QTest::newRow("artist and title") << SongTags{QStringLiteral("后来"), QStringLiteral("刘若英"), QString()}
                                      << QByteArray("/m/x.mp3") << QStringLiteral("刘若英-后来");
    // An artist without a title names no song, so the tags are passed over. Only the last suffix
    // is cut from the file name: a.b.mp3 gives a.b.
    QTest::newRow("artist only: the file name") << SongTags{QString(), QStringLiteral("刘若英"), QString()}
                                                << QByteArray("/m/a.b.mp3") << QStringLiteral("a.b");
    // The path is bytes, not text. B8 E8 C7 FA is no valid UTF-8 and reads as 歌曲 in GBK.
    QTest::newRow("GBK file name") << SongTags{} << QByteArray("/m/\xB8\xE8\xC7\xFA.mp3") << QStringLiteral("歌曲");
    // 60 CJK characters are 120 bytes: cut to the 50 that fill 100.
    QTest::newRow("cut at a whole character")
        << SongTags{QString(60, u'歌'), QString(), QString()} << QByteArray("/m/x.mp3") << QString(50, u'歌');
}

void TstSongImport::names()
{
    QFETCH(SongTags, tags);
    QFETCH(QByteArray, path);
    QFETCH(QString, name);
    QCOMPARE(songName(tags, path), name);
}

// A UTF-16 title holding half a surrogate pair: the entry still gets a name
// (no encoder takes the half character, and the name came out empty).
void TstSongImport::loneSurrogateInATag()
{
    // Fifteen bytes: the id in four, the size in four (5), two flag bytes, then the five bytes of
    // content. These are 01 for UTF-16 with a byte order mark, FF FE for little endian, and 00 D8,
    // the lone half U+D800. The length is given because the literal holds NUL bytes.
    const QByteArray frame = QByteArray("TIT2\x00\x00\x00\x05\x00\x00\x01\xFF\xFE\x00\xD8", 15);
    // The ten-byte tag header: "ID3", version 3.0, no flags, and a size in four bytes of seven
    // bits each. Three of them are zero here and the last is the frame's size, 15, so this way of
    // writing it holds only for a frame below 128 bytes.
    const QByteArray tag = QByteArray("ID3\x03\x00\x00\x00\x00\x00", 9) + char(frame.size()) + frame;
    const QString path = dir_.filePath(QStringLiteral("half.mp3"));
    // Nothing but zeros follows the tag, so the title has to be read without any audio in the
    // file.
    QVERIFY(testutil::writeFile(path, tag + QByteArray(64, '\0')));
    const SongTags tags = readSongTags(QFile::encodeName(path));
    // The half character is replaced, not dropped, which is what keeps the title from being empty
    // and the entry from losing its name.
    QCOMPARE(tags.title, QString(QChar::ReplacementCharacter));
    QCOMPARE(songName(tags, QFile::encodeName(path)), QString(QChar::ReplacementCharacter));
}

// Builds a small tree with hidden folders, links and a file that is no song, then checks both
// which files the walk returns and in what order.
void TstSongImport::folderWalk()
{
    const QString root = dir_.filePath(QStringLiteral("walk"));
    // The files hold a single letter, so the walk can only go by names; a.MP3 shows that the case
    // of the suffix does not matter.
    for (const char *f :
         {"10.mp3", "2.mp3", "B.flac", "a.MP3", "notes.txt", "sub/1.ogg", ".hidden/x.mp3", "real/r.mp3"}) {
        QVERIFY(QDir().mkpath(QFileInfo(root + u'/' + QLatin1String(f)).absolutePath()));
        QVERIFY(testutil::writeFile(root + u'/' + QLatin1String(f), "x"));
    }
    // Two kinds of link: one to a sibling, which would list r.mp3 twice if followed, and below it
    // one to the root itself, which would send the walk round in circles.
    QVERIFY(QFile::link(root + QStringLiteral("/real"), root + QStringLiteral("/zlink")));
    QVERIFY(QFile::link(root, root + QStringLiteral("/sub/up")));
    const QByteArray r = QFile::encodeName(root) + '/';
    // The text file is skipped inside the folder but kept when named. 10.mp3 is reached both ways
    // and comes out twice, so duplicates are not merged.
    const QList<QByteArray> files = collectSongFiles({QFile::encodeName(root), r + "notes.txt", r + "10.mp3"});
    // Files first in natural order, then subfolders; hidden folders and links
    // to folders are not walked; named files are taken as they are.
    QCOMPARE(files, (QList<QByteArray>{r + "2.mp3", r + "10.mp3", r + "a.MP3", r + "B.flac", r + "real/r.mp3",
                                       r + "sub/1.ogg", r + "notes.txt", r + "10.mp3"}));
}

void TstSongImport::folderOrder_data()
{
    // File-system names (bytes) made in an empty folder, and the order the
    // walk gives them in.
    QTest::addColumn<QList<QByteArray>>("made");
    QTest::addColumn<QList<QByteArray>>("order");
    // A char8_t literal is UTF-8 whatever the compiler's settings, but does not convert to char,
    // hence the cast. It reads up to the terminating NUL.
    const auto u8 = [](const char8_t *s) { return QByteArray(reinterpret_cast<const char *>(s)); };
    QTest::newRow("numbers by value, Chinese by pinyin, then Latin")
        << QList<QByteArray>{"10.mp3", "9.mp3", u8(u8"周.mp3"), u8(u8"阿.mp3"), u8(u8"啊.mp3"), "B.mp3", "a.mp3"}
        << QList<QByteArray>{"9.mp3", "10.mp3", u8(u8"阿.mp3"), u8(u8"啊.mp3"), u8(u8"周.mp3"), "a.mp3", "B.mp3"};
    // The readings run Bei, Cai, Deng, Liu, Zhou. By code point 刘 would come first and 邓 last, so
    // a plain string comparison fails this row.
    QTest::newRow("names by their readings")
        << QList<QByteArray>{u8(u8"周杰伦-晴天.mp3"), u8(u8"蔡依林-日不落.mp3"), u8(u8"刘若英-后来.mp3"),
                             u8(u8"北京一夜.mp3"), u8(u8"邓丽君-甜蜜蜜.mp3")}
        << QList<QByteArray>{u8(u8"北京一夜.mp3"), u8(u8"蔡依林-日不落.mp3"), u8(u8"邓丽君-甜蜜蜜.mp3"),
                             u8(u8"刘若英-后来.mp3"), u8(u8"周杰伦-晴天.mp3")};
    // 北 is bei, 華 is hua and 周 is zhou: a Traditional character takes its place among the others
    // by its reading.
    QTest::newRow("Traditional characters by their readings")
        << QList<QByteArray>{u8(u8"華.mp3"), u8(u8"周.mp3"), u8(u8"北.mp3")}
        << QList<QByteArray>{u8(u8"北.mp3"), u8(u8"華.mp3"), u8(u8"周.mp3")};
    // The digits are compared as a number even between other characters, so 2 comes before 10.
    QTest::newRow("numbers inside names")
        << QList<QByteArray>{u8(u8"第10集.mp3"), u8(u8"第2集.mp3"), u8(u8"第1集.mp3")}
        << QList<QByteArray>{u8(u8"第1集.mp3"), u8(u8"第2集.mp3"), u8(u8"第10集.mp3")};
    // Names in GBK bytes sort by the names they show: 周 is D6DC, 阿 B0A2.
    QTest::newRow("GBK file names") << QList<QByteArray>{"\xD6\xDC.mp3", "\xB0\xA2.mp3", "b.mp3"}
                                    << QList<QByteArray>{"\xB0\xA2.mp3", "\xD6\xDC.mp3", "b.mp3"};
    // Each subfolder holds one file, and the test creates the folder along with it. A second file
    // in the same folder would fail there, as the folder would already exist.
    QTest::newRow("subfolders in the same order")
        << QList<QByteArray>{u8(u8"周/x.mp3"), u8(u8"阿/x.mp3"), u8(u8"10/x.mp3"), u8(u8"9/x.mp3")}
        << QList<QByteArray>{u8(u8"9/x.mp3"), u8(u8"10/x.mp3"), u8(u8"阿/x.mp3"), u8(u8"周/x.mp3")};
}

// Makes the row's names in a fresh folder through system calls, walks it, and compares the order
// after cutting the folder's path off the results.
void TstSongImport::folderOrder()
{
    QFETCH(QList<QByteArray>, made);
    QFETCH(QList<QByteArray>, order);
    // A new folder for each row, so names from one row cannot turn up in the walk of the next.
    QTemporaryDir folder(dir_.filePath(QStringLiteral("order-XXXXXX")));
    QVERIFY(folder.isValid());
    // The closing slash counts in the size cut from each result below, which leaves names relative
    // to the folder.
    const QByteArray root = QFile::encodeName(folder.path()) + '/';
    // QTemporaryDir cannot remove names that are not UTF-8.
    const auto removeMade = qScopeGuard([&] {
        // The file goes before its folder, since rmdir takes only empty ones. The guard is
        // declared after the temporary folder and so runs before that folder's own clean-up.
        for (const QByteArray &name : made) {
            ::unlink((root + name).constData());
            if (const qsizetype slash = name.indexOf('/'); slash > 0)
                ::rmdir((root + name.left(slash)).constData());
        }
    });
    for (const QByteArray &name : made) {
        if (const qsizetype slash = name.indexOf('/'); slash > 0)
            QCOMPARE(::mkdir((root + name.left(slash)).constData(), 0755), 0);
        // Opened by bytes and not through QFile, whose QString names cannot carry a GBK name such
        // as D6 DC unchanged. O_EXCL makes a name listed twice in a row fail.
        const int fd = ::open((root + name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    QList<QByteArray> walked = collectSongFiles({root});
    for (QByteArray &path : walked)
        path.remove(0, root.size());
    QCOMPARE(walked, order);
}

// Imports a folder large enough to arrive in more than one batch, without fixing how many there
// are. What must hold is the order across batches, the progress counts and the closing signal.
void TstSongImport::importerHandsOverInOrder()
{
    const QString root = dir_.filePath(QStringLiteral("many"));
    QVERIFY(QDir().mkpath(root));
    // The contents are no audio, so the names come from the file names, and the numbers in them
    // show the order later on.
    for (int i = 1; i <= 300; ++i)
        QVERIFY(testutil::writeFile(root + QStringLiteral("/%1.mp3").arg(i), "not really"));
    SongImporter importer;
    PlaylistEntries all;
    int batches = 0;
    int lastDone = 0;
    // Batches are appended in the order they arrive, so a batch handed over too early shows up as
    // names out of order. A failed check in here leaves only the lambda, but still fails the test.
    connect(&importer, &SongImporter::songsRead, this, [&](const PlaylistEntries &batch, int done, int total) {
        all.append(batch);
        ++batches;
        // Progress may stand still between two batches but must not go back.
        QVERIFY(done >= lastDone);
        QCOMPARE(total, 300);
        lastDone = done;
    });
    // Created before the start, so that a quick import cannot finish unseen.
    QSignalSpy finished(&importer, &SongImporter::finished);
    QVERIFY(importer.start({QFile::encodeName(root)}));
    QVERIFY(!importer.start({})); // one at a time
    // Runs the event loop, in which the batches are delivered, until the signal comes or 30
    // seconds have passed.
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.first().first().toInt(), 300);
    QCOMPARE(all.size(), 300);
    QVERIFY(batches >= 1);
    // Expects 1, 2, 3 up to 300 and not 1, 10, 100: the natural order of the walk has to survive
    // the hand-over in batches.
    for (int i = 0; i < 300; ++i)
        QCOMPARE(all.name(i), QString::number(i + 1));
    QVERIFY(!importer.isRunning());
}

void TstSongImport::importerOpensOnlyRegularFiles_data()
{
    QTest::addColumn<QStringList>("named"); // relative to the folder "odd"; "odd" itself is the folder
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("addresses"); // of the web entries only
    // The folder holds two songs and two pipes. The walk may meet the pipes, but only a and b may
    // become entries.
    QTest::newRow("pipe in a folder") << QStringList{QStringLiteral("odd")}
                                      << QStringList{QStringLiteral("a"), QStringLiteral("b")} << QStringList();
    QTest::newRow("pipe named") << QStringList{QStringLiteral("odd/pipe.mp3"), QStringLiteral("odd/b.mp3")}
                                << QStringList{QStringLiteral("b")} << QStringList();
    // The suffix says playlist, so this takes the route that reads lists and not songs. Nothing is
    // imported, and the finished signal must come even so.
    QTest::newRow("pipe named as a playlist")
        << QStringList{QStringLiteral("odd/pipe.m3u")} << QStringList() << QStringList();
    // The name is the last part of the address with its escapes decoded: E5 90 8E E6 9D A5 is 后来
    // in UTF-8. An address without a file name is named after its host. The addresses themselves
    // stay as spelt, and their order among the files is kept.
    QTest::newRow("web addresses") << QStringList{QStringLiteral("http://music.example/%E5%90%8E%E6%9D%A5.mp3"),
                                                  QStringLiteral("odd/a.mp3"), QStringLiteral("https://music.example/")}
                                   << QStringList{QStringLiteral("后来"), QStringLiteral("a"),
                                                  QStringLiteral("music.example")}
                                   << QStringList{QStringLiteral("http://music.example/%E5%90%8E%E6%9D%A5.mp3"),
                                                  QStringLiteral("https://music.example/")};
}

// A pipe named like a song would block whoever opens it until something
// writes to it: the import passes over it and ends.
void TstSongImport::importerOpensOnlyRegularFiles()
{
    QFETCH(QStringList, named);
    QFETCH(QStringList, names);
    QFETCH(QStringList, addresses);
    const QString root = dir_.filePath(QStringLiteral("odd"));
    // Built by the first row and kept for the others: mkfifo fails on a name that exists, so
    // making it again would break the second row.
    if (!QFileInfo::exists(root)) {
        QVERIFY(QDir().mkpath(root));
        QVERIFY(testutil::writeFile(root + QStringLiteral("/a.mp3"), "not really"));
        QVERIFY(testutil::writeFile(root + QStringLiteral("/b.mp3"), "not really"));
        for (const char *pipe : {"/pipe.mp3", "/pipe.m3u"})
            QCOMPARE(::mkfifo(QFile::encodeName(root + QLatin1String(pipe)).constData(), 0644), 0);
    }
    QList<QByteArray> paths;
    // What holds "://" is passed on as an address; the rest are names relative to the test folder
    // and become full paths.
    for (const QString &n : named)
        paths << (n.contains(QLatin1String("://")) ? n.toUtf8() : QFile::encodeName(dir_.filePath(n)));

    SongImporter importer;
    PlaylistEntries all;
    connect(&importer, &SongImporter::songsRead, this,
            [&](const PlaylistEntries &batch, int, int) { all.append(batch); });
    QSignalSpy finished(&importer, &SongImporter::finished);
    QVERIFY(importer.start(paths));
    // An import stuck on opening a pipe would never send the signal, so the time limit turns a
    // hang into a failure.
    QVERIFY(finished.wait(10000));
    QCOMPARE(all.names(), names);
    QStringList web;
    // Only web addresses are compared, as local ones depend on where the temporary folder lies.
    // The names above cover the local entries.
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (all.address(i).contains(QLatin1String("://")))
            web << all.address(i);
    }
    QCOMPARE(web, addresses);
}

void TstSongImport::playlistTexts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Stands for the .m3u8 suffix, which settles the encoding as UTF-8 unless a byte order mark
    // says otherwise. False leaves the reader to find it out.
    QTest::addColumn<bool>("m3u8");
    QTest::addColumn<QStringList>("entries");
    const QByteArray folder = "/lists/";
    // An #EXTINF title belongs to the next address only, so b and c are named after their files.
    // Relative paths are put after the list's folder and backslashes become slashes, but ".." is
    // left standing.
    QTest::newRow("relative, absolute, web, CRLF, blanks")
        << QByteArray("#EXTM3U\r\n\r\n#EXTINF:233,Artist - Song\r\nsongs/a.mp3\r\n/abs/b.mp3\r\n\r\n"
                      "http://x.cn/c.mp3\r\n..\\win\\d.mp3\r\n")
        << false
        << QStringList{row(QStringLiteral("Artist - Song"), "/lists/songs/a.mp3"),
                       row(QStringLiteral("b"), "/abs/b.mp3"), row(QStringLiteral("c"), "http://x.cn/c.mp3"),
                       row(QStringLiteral("d"), "/lists/../win/d.mp3")};
    // CR alone ends a line here. If it did not, the whole text would be one comment line and yield
    // no song.
    QTest::newRow("lone CR line ends") << QByteArray("#EXTINF:1,One\r/m/one.mp3\r/m/two.mp3\r") << false
                                       << QStringList{row(QStringLiteral("One"), "/m/one.mp3"),
                                                      row(QStringLiteral("two"), "/m/two.mp3")};
    QTest::newRow("a NUL is no song") << QByteArray("/m/a%00b.mp3\nfile:///m/a%00b.mp3\n/m/ok.mp3\n") << true
                                      << QStringList{row(QStringLiteral("a%00b"), "/m/a%00b.mp3"),
                                                     row(QStringLiteral("ok"), "/m/ok.mp3")};
    // The title is 101 bytes: 99 letters, a blank and a y. Cutting it to 100 would leave the blank
    // at the end, so that goes too and 99 letters remain.
    QTest::newRow("never nameless, no blank left by the cut")
        << (QByteArray("#EXTINF:1,") + QByteArray(99, 'x') + " y\nfile:///m/\n") << true
        << QStringList{row(QString(99, u'x'), "/m/")};
    // Names and paths in the list share one encoding. The expected address is the folder followed
    // by the path's GBK bytes.
    QTest::newRow("GBK") << toGbk(u"#EXTINF:-1,后来\n歌曲/后来.mp3\n") << false
                         << QStringList{row(QStringLiteral("后来"), "/lists/" + toGbk(u"歌曲/后来.mp3"))};
    // Made with iconv: a list from a Big5 system names the songs in Big5.
    QTest::newRow("Big5") << QByteArray("#EXTINF:215,\xA4\xFD\xB5\xE1 - \xAC\xF5\xA8\xA7\r\n\xBAq/\xA4\xFD\xB5\xE1-"
                                        "\xAC\xF5\xA8\xA7.mp3\r\n#EXTINF:240,\xB1i\xBE\xC7\xA4\xCD - \xA7k\xA7O\r\n"
                                        "\xBAq/\xB1i\xBE\xC7\xA4\xCD-\xA7k\xA7O.mp3\r\n")
                          << false
                          << QStringList{
                                 row(QStringLiteral("王菲 - 紅豆"), "/lists/" + toGbk(u"歌/王菲-紅豆.mp3")),
                                 row(QStringLiteral("張學友 - 吻別"), "/lists/" + toGbk(u"歌/張學友-吻別.mp3"))};
    // The list is UTF-8, yet the expected address is GBK: entries give their address bytes in GBK
    // whatever the list was written in, so 歌 is B8 E8 here.
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF") + QStringLiteral("/m/歌.mp3\n").toUtf8() << false
                                    << QStringList{row(QStringLiteral("歌"), toGbk(u"/m/歌.mp3"))};
    QTest::newRow("UTF-8 without BOM") << QStringLiteral("/m/歌.mp3\n").toUtf8() << false
                                       << QStringList{row(QStringLiteral("歌"), toGbk(u"/m/歌.mp3"))};
    // The GB18030 byte order mark is known as the lyrics reader knows it; in
    // an .m3u8 too, where only a byte order mark overrules UTF-8.
    const QByteArray gbBom = "\x84\x31\x95\x33";
    // The mark has to be taken off before the lines are read, or the first one would not begin
    // with # and would count as a path.
    QTest::newRow("GB18030 with BOM") << gbBom + toGbk(u"#EXTINF:-1,后来\n/m/后来.mp3\n") << false
                                      << QStringList{row(QStringLiteral("后来"), toGbk(u"/m/后来.mp3"))};
    QTest::newRow("m3u8, GB18030 with BOM") << gbBom + toGbk(u"#EXTINF:-1,后来\n/m/后来.mp3\n") << true
                                            << QStringList{row(QStringLiteral("后来"), toGbk(u"/m/后来.mp3"))};
    // .m3u8 is UTF-8 even where GB18030 would also read.
    QTest::newRow("m3u8") << QStringLiteral("/m/歌.mp3\n").toUtf8() << true
                          << QStringList{row(QStringLiteral("歌"), toGbk(u"/m/歌.mp3"))};
    // The escapes give bytes, which go into the address as they are; for the name they are then
    // read as GBK text.
    QTest::newRow("file address") << QByteArray("file:///m/%B8%E8.mp3\n") << false
                                  << QStringList{row(QStringLiteral("歌"), QByteArray("/m/\xB8\xE8.mp3"))};
    // A name is one line: a line break or tab that a file:// address spells
    // is a blank in it, while the address keeps the file's own name.
    QTest::newRow("control characters spelt in a file address")
        << QByteArray("file:///m/a%0Ab%09c.mp3\nfile://0%0A1\n") << true
        << QStringList{row(QStringLiteral("a b c"), QByteArray("/m/a\nb\tc.mp3")),
                       row(QStringLiteral("0 1"), "/lists/")};
    // The numbers in the keys set the order, not the lines: File2 stands first but comes out
    // second. Title1 names the first entry, and the second has no title and takes its file name.
    QTest::newRow("PLS") << QByteArray("[playlist]\nFile2=/m/two.mp3\nTitle1=One\nFile1=one.mp3\nNumberOfEntries=2\n")
                         << false
                         << QStringList{row(QStringLiteral("One"), "/lists/one.mp3"),
                                        row(QStringLiteral("two"), "/m/two.mp3")};
}

void TstSongImport::playlistTexts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, m3u8);
    QFETCH(QStringList, entries);
    // The folder given here is the one the expected relative addresses begin with, so it must
    // match the rows.
    QCOMPARE(describe(readPlaylistText(bytes, "/lists/", m3u8)), entries);
}

// Writes lists whose addresses are awkward in various ways, compares the exact output, and reads
// each back. Reading must restore both the names and the address bytes.
void TstSongImport::exportM3u8()
{
    // A file on disk whose name is GBK, not UTF-8.
    const QByteArray raw = QFile::encodeName(dir_.path()) + "/\xB8\xE8\xC7\xFA.mp3";
    {
        const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    // The temporary folder cannot remove a name that is not UTF-8, so this does it on each way
    // out, a failed check included.
    const auto removeRaw = qScopeGuard([&raw] { ::unlink(raw.constData()); });
    PlaylistEntries entries;
    entries.append(QStringLiteral("刘若英-后来"), QStringLiteral("/m/后来.mp3"));
    entries.append(QStringLiteral("web"), QStringLiteral("http://x.cn/a 歌.mp3"));
    entries.appendBytes(toGbk(u"歌曲"), raw);
    QCOMPARE(writeM3u8(entries), (QStringLiteral("#EXTM3U\n#EXTINF:-1,刘若英-后来\n/m/后来.mp3\n#EXTINF:-1,web\n"
                                                 "http://x.cn/a 歌.mp3\n#EXTINF:-1,歌曲\nfile://")
                                      .toUtf8() +
                                  raw.toPercentEncoding("/") + '\n'));
    // What is exported imports back the same.
    QCOMPARE(describe(readPlaylistText(writeM3u8(entries), "/", true)), describe(entries));

    // Raw bytes that are no GBK text, of a file not on this machine, also
    // go out as the file:// address that spells them.
    PlaylistEntries elsewhere;
    // B8 E8 is 歌, but AE needs a second byte from 40 upwards and the comma is 2C, so the bytes as
    // a whole are no GBK text.
    elsewhere.appendBytes(toGbk(u"别处"), "/gone/\xB8\xE8\xAE,mp3");
    QCOMPARE(writeM3u8(elsewhere),
             QByteArray("#EXTM3U\n#EXTINF:-1,") + QStringLiteral("别处").toUtf8() + "\nfile:///gone/%B8%E8%AE%2Cmp3\n");
    // The escapes must give back the same bytes, including those that decode to nothing.
    QCOMPARE(describe(readPlaylistText(writeM3u8(elsewhere), "/", true)), describe(elsewhere));

    // A backslash a file:// address brought in is no folder separator.
    const PlaylistEntries slashed = readPlaylistText("file:///m/a\\b.mp3\n", "/", true);
    QCOMPARE(slashed.address(0), QStringLiteral("/m/a\\b.mp3"));
    // The backslash is escaped as %5C. Written plainly it would be turned into a slash on reading,
    // and the entry would point into a folder called a. The name is still cut at the backslash,
    // which leaves b.
    QCOMPARE(writeM3u8(slashed), QByteArray("#EXTM3U\n#EXTINF:-1,b\nfile:///m/a%5Cb.mp3\n"));
    QCOMPARE(describe(readPlaylistText(writeM3u8(slashed), "/", true)), describe(slashed));

    // A file name holding a line break stays one line, and the same file.
    PlaylistEntries broken;
    // Added as raw bytes, so the line break stays in the address, while the name is given with a
    // blank in its place.
    broken.appendBytes("a b", "/m/a\nb.mp3");
    // Written as it is, the break would split the address over two lines and read back as two
    // songs; as %0A it stays one.
    QCOMPARE(writeM3u8(broken), QByteArray("#EXTM3U\n#EXTINF:-1,a b\nfile:///m/a%0Ab.mp3\n"));
    QCOMPARE(describe(readPlaylistText(writeM3u8(broken), "/", true)), describe(broken));
}

// Inserts the same two entries in the middle, at the end and at the front, the three positions
// where an index could be off by one.
void TstSongImport::insertInTheMiddle()
{
    PlaylistEntries list;
    for (int i = 0; i < 4; ++i)
        list.append(QString::number(i), QStringLiteral("/%1").arg(i));
    PlaylistEntries more;
    more.append(QStringLiteral("a"), QStringLiteral("/a"));
    more.append(QStringLiteral("b"), QStringLiteral("/b"));
    // The list goes from 0 1 2 3 to 0 1 a b 2 3. The next insert, at an index equal to the size,
    // is valid and appends.
    list.insert(2, more);
    list.insert(list.size(), more);
    list.insert(0, more);
    QCOMPARE(list.names(), (QStringList{"a", "b", "0", "1", "a", "b", "2", "3", "a", "b"}));
    // Two entries in front and two in the middle push 2 from index 2 to index 6. Its address must
    // have moved with its name.
    QCOMPARE(list.address(6), QStringLiteral("/2"));
}

// Rows choose a file by kind and give either the exact text expected or the timed lines it must
// parse to. Rows for files without lyrics expect an empty string.
void TstSongImport::embeddedLyrics_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");     // the exact result, unless `lines` are given
    QTest::addColumn<TimedLines>("lines"); // what the result reads as, each time within `toleranceMs`
    // Zero except for stamps counted in MPEG frames. A frame lasts 1152 / 44100 s, about 26.12 ms,
    // so 100 of them make 2612 ms, and 26 allows for an error of roughly one frame.
    QTest::addColumn<qint64>("toleranceMs");
    // What must be left of the raw entries in the test: breaks around a text are gone, one inside
    // it is a blank, and an entry of breaks alone is an empty line that ends the one before. 𠮷
    // takes two UTF-16 units and must stay whole.
    const TimedLines synced{{0, QStringLiteral("后来")},
                            {12340, QStringLiteral("我总算学会了 如何去爱")},
                            {65000, QString()},
                            {83450, QStringLiteral("𠮷野家")}};
    // Already looks like timed lyrics, but it is stored as plain text and has to come back
    // unchanged, its final line end included.
    const QString uslt = QStringLiteral("[00:01.00]后来\r\n[00:02.50]我总算学会了\r\n");
    QTest::newRow("SYLT in ms") << "sylt-ms" << QString() << synced << qint64(0);
    // 100 and 1000 frames of 1152 samples at 44.1 kHz; 2^32-1 frames are years.
    QTest::newRow("SYLT in MPEG frames") << "sylt-frames" << QString()
                                         << TimedLines{{0, QStringLiteral("一")},
                                                       {2612, QStringLiteral("二")},
                                                       {26122, QStringLiteral("三")}}
                                         << qint64(26);
    QTest::newRow("USLT only") << "uslt" << uslt << TimedLines{} << qint64(0);
    QTest::newRow("SYLT before USLT") << "sylt-and-uslt" << QString() << synced << qint64(0);
    // The frame of another type stands first in the tag, so the choice has to go by content type
    // and not by position.
    QTest::newRow("Lyrics SYLT before another") << "sylt-other-then-lyrics" << QString() << synced << qint64(0);
    // A synced frame that holds chords does not count as lyrics, and the plain frame after it is
    // used.
    QTest::newRow("chords are no lyrics") << "sylt-chords-and-uslt" << uslt << TimedLines{} << qint64(0);
    // Without a known stamp format the times mean nothing, so the synced frame is passed over
    // although its text is fine.
    QTest::newRow("unknown stamps: USLT") << "sylt-unknown-and-uslt" << uslt << TimedLines{} << qint64(0);
    // Bytes no tagger writes: a content type or stamp format beyond the named ones.
    QTest::newRow("content type 0x7F: USLT") << "sylt-type-7f-and-uslt" << uslt << TimedLines{} << qint64(0);
    QTest::newRow("stamp format 0x7F: USLT") << "sylt-format-7f-and-uslt" << uslt << TimedLines{} << qint64(0);
    QTest::newRow("FLAC LYRICS") << "flac-lyrics" << QStringLiteral("后来\n我总算学会了") << TimedLines{} << qint64(0);
    QTest::newRow("FLAC LYRICS before UNSYNCEDLYRICS")
        << "flac-both" << QStringLiteral("后来\n我总算学会了") << TimedLines{} << qint64(0);
    QTest::newRow("Ogg UNSYNCEDLYRICS") << "ogg-unsynced" << QStringLiteral("[00:03.00]如何去爱") << TimedLines{}
                                        << qint64(0);
    // No lyrics is an ordinary result and gives an empty string, as do the rows below for things
    // that are no audio at all.
    QTest::newRow("MP3 without lyrics") << "mp3-none" << QString() << TimedLines{} << qint64(0);
    QTest::newRow("FLAC without lyrics") << "flac-none" << QString() << TimedLines{} << qint64(0);
    QTest::newRow("not audio") << "text" << QString() << TimedLines{} << qint64(0);
    QTest::newRow("a folder") << "folder" << QString() << TimedLines{} << qint64(0);
}

// Builds the file for the row's kind, reads its lyrics, and compares either the text or, where
// lines are given, what the parser makes of it.
void TstSongImport::embeddedLyrics()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(TimedLines, lines);
    QFETCH(qint64, toleranceMs);
    // The raw form of the lines expected by the table, with breaks before, inside and after the
    // texts. The last stamp is 86,400,001 ms, one past a full day, and has no counterpart there
    // because it must be dropped.
    const QList<std::pair<unsigned, QString>> syncedEntries{{0, QStringLiteral("后来")},
                                                            {12340, QStringLiteral("\r\n我总算学会了\n如何去爱\n")},
                                                            {65000, QStringLiteral("\n")},
                                                            {83450, QStringLiteral("\n𠮷野家")},
                                                            {24 * 3600 * 1000 + 1, QStringLiteral("a day later")}};
    // Adds the frames in the order given, which the rows on precedence depend on. The tag takes
    // ownership of them, and the file is closed on return, so the caller can read or patch it at
    // once.
    const auto withId3v2 = [](const QString &path, const QList<TagLib::ID3v2::Frame *> &frames) {
        TagLib::MPEG::File file(QFile::encodeName(path).constData());
        for (TagLib::ID3v2::Frame *frame : frames)
            file.ID3v2Tag(true)->addFrame(frame);
        return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers);
    };
    // Only fills the comment in memory; the caller still has to save the file it belongs to.
    const auto withXiph = [](TagLib::Ogg::XiphComment *comment, const QList<std::pair<const char *, QString>> &fields) {
        for (const auto &[key, value] : fields)
            comment->addField(key, toTagLib(value));
    };

    // One folder per row, named after it, so rows cannot see each other's files although the songs
    // in them share a name.
    const QString folder = dir_.filePath(QStringLiteral("embedded/") + QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(folder));
    QString path = folder + QStringLiteral("/后来.mp3");
    // Only the kinds that need an MP3 get one. The folder row must find the path free, or it could
    // not make a folder there.
    if (kind.startsWith(QLatin1String("sylt")) || kind.startsWith(QLatin1String("uslt")) ||
        kind == QLatin1String("mp3-none"))
        QVERIFY(QFile::copy(tone_, path));
    const auto ms = SynchronizedLyricsFrame::AbsoluteMilliseconds;
    const auto lyricsType = SynchronizedLyricsFrame::Lyrics;
    if (kind == QLatin1String("sylt-ms")) {
        QVERIFY(withId3v2(path, {syncedFrame(ms, lyricsType, syncedEntries)}));
    } else if (kind == QLatin1String("sylt-frames")) {
        // The last entry holds the largest stamp, over three years in frames, and the table
        // expects three lines, so it must be dropped and not wrap round to a small time.
        QVERIFY(withId3v2(path, {syncedFrame(SynchronizedLyricsFrame::AbsoluteMpegFrames, lyricsType,
                                             {{0, QStringLiteral("一")},
                                              {100, QStringLiteral("二")},
                                              {1000, QStringLiteral("三")},
                                              {0xFFFFFFFFu, QStringLiteral("never")}})}));
    } else if (kind == QLatin1String("uslt")) {
        QVERIFY(withId3v2(path, {unsyncedFrame(text)}));
    } else if (kind == QLatin1String("sylt-and-uslt")) {
        // The plain frame is added first, so synced lyrics have to win by kind and not by order.
        QVERIFY(withId3v2(path, {unsyncedFrame(QStringLiteral("plain")), syncedFrame(ms, lyricsType, syncedEntries)}));
    } else if (kind == QLatin1String("sylt-other-then-lyrics")) {
        QVERIFY(withId3v2(path, {syncedFrame(ms, SynchronizedLyricsFrame::Other, {{0, QStringLiteral("other")}}),
                                 syncedFrame(ms, lyricsType, syncedEntries)}));
    } else if (kind == QLatin1String("sylt-chords-and-uslt")) {
        QVERIFY(withId3v2(
            path, {syncedFrame(ms, SynchronizedLyricsFrame::Chord, {{0, QStringLiteral("Am")}}), unsyncedFrame(text)}));
    } else if (kind == QLatin1String("sylt-unknown-and-uslt")) {
        QVERIFY(withId3v2(
            path, {syncedFrame(SynchronizedLyricsFrame::Unknown, lyricsType, syncedEntries), unsyncedFrame(text)}));
    } else if (kind.endsWith(QLatin1String("-7f-and-uslt"))) {
        // A lyrics frame in milliseconds, one of its bytes then set to 0x7F:
        // after "SYLT", the size and flags, the encoding and the language.
        QVERIFY(withId3v2(path, {syncedFrame(ms, lyricsType, syncedEntries), unsyncedFrame(text)}));
        // Patched in the finished file, as these values have no name in TagLib. One byte replaces
        // another, so the sizes in the headers stay right.
        QByteArray bytes = testutil::readFile(path);
        // Ten bytes of frame header, one for the encoding and three for the language lead to the
        // stamp format at 14 after the id; the content type is the byte after it.
        const qsizetype at = bytes.indexOf("SYLT") + 10 + 1 + 3 + (kind.contains(QLatin1String("type")) ? 1 : 0);
        // A missing frame makes indexOf return -1, which gives 13 or 14 here. A real one lies
        // beyond the tag's own header, so it always gives more.
        QVERIFY(at > 14);
        // Makes sure the offset points at the value the frame was built with before it is
        // overwritten; otherwise the row could damage some other byte and still pass.
        QCOMPARE(int(bytes[at]), kind.contains(QLatin1String("type")) ? int(lyricsType) : int(ms));
        bytes[at] = 0x7F;
        QVERIFY(testutil::writeFile(path, bytes));
    } else if (kind.startsWith(QLatin1String("flac"))) {
        path = folder + QStringLiteral("/后来.flac");
        QVERIFY(QFile::copy(flacTone_, path));
        TagLib::FLAC::File file(QFile::encodeName(path).constData());
        QVERIFY(file.isValid());
        if (kind == QLatin1String("flac-lyrics"))
            withXiph(file.xiphComment(true), {{"LYRICS", text}});
        else if (kind == QLatin1String("flac-both"))
            withXiph(file.xiphComment(true), {{"UNSYNCEDLYRICS", QStringLiteral("unsynced")}, {"LYRICS", text}});
        QVERIFY(file.save());
    } else if (kind == QLatin1String("ogg-unsynced")) {
        path = folder + QStringLiteral("/后来.ogg");
        QVERIFY(QFile::copy(oggTone_, path));
        TagLib::Ogg::Vorbis::File file(QFile::encodeName(path).constData());
        QVERIFY(file.isValid());
        withXiph(file.tag(), {{"UNSYNCEDLYRICS", text}});
        QVERIFY(file.save());
    } else if (kind == QLatin1String("text")) {
        // Begins with the letters of a tag header without being one, so a reader that goes by
        // those three alone would stumble.
        QVERIFY(testutil::writeFile(path, QByteArray("ID3 is what this is not.\n").repeated(100)));
    } else if (kind == QLatin1String("folder")) {
        // A folder with a song's name and suffix: the reader must return nothing and not fail on
        // it.
        QVERIFY(QDir().mkpath(path));
    }

    const QString lyrics = readEmbeddedLyrics(QFile::encodeName(path));
    // Rows without timed lines want the text exactly. The others go on to the parser, which leaves
    // the form of the time stamps open.
    if (lines.isEmpty()) {
        QCOMPARE(lyrics, text);
        return;
    }
    // Looks for a line feed not preceded by CR or a CR not followed by a line feed. Either one
    // means that a break from inside an entry got through, or that lines were joined by something
    // other than CR LF.
    QVERIFY2(!lyrics.contains(QRegularExpression(QStringLiteral("[^\r]\n|\r[^\n]"))), qPrintable(lyrics));
    // The string and the namespace share a name. Before :: only namespaces and types are
    // considered, so this still finds the parser.
    const lyrics::SyncedLyrics parsed = lyrics::parseLyrics(lyrics);
    // Compared before the loop, which indexes both lists by the expected count.
    QCOMPARE(parsed.lines.size(), lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QVERIFY2(qAbs(parsed.lines[i].timeMs - lines[i].ms) <= toleranceMs,
                 qPrintable(QStringLiteral("%1: %2 ms").arg(i).arg(parsed.lines[i].timeMs)));
        QCOMPARE(parsed.lines[i].text, lines[i].text);
    }
}

// Damaged or hostile tags: an empty frame is passed over, thousands of
// entries are all kept, stamps beyond a day are dropped.
void TstSongImport::hostileSyncedLyrics()
{
    const QString path = dir_.filePath(QStringLiteral("hostile.mp3"));
    QVERIFY(QFile::copy(tone_, path));
    QList<std::pair<unsigned, QString>> entries;
    // Even entries are stamped i * 10 ms. Odd ones count down from 2^32 - 1, over 49 days, and
    // must be dropped. Half of the 20000 therefore remain.
    for (unsigned i = 0; i < 20000; ++i)
        entries.append({i % 2 ? 0xFFFFFFFFu - i : i * 10, QString::number(i)});
    {
        TagLib::MPEG::File file(QFile::encodeName(path).constData());
        // An empty frame of the right type comes first, so taking the first match without looking
        // at its entries would yield no lyrics.
        file.ID3v2Tag(true)->addFrame(
            syncedFrame(SynchronizedLyricsFrame::AbsoluteMilliseconds, SynchronizedLyricsFrame::Lyrics, {}));
        file.ID3v2Tag(true)->addFrame(
            syncedFrame(SynchronizedLyricsFrame::AbsoluteMilliseconds, SynchronizedLyricsFrame::Lyrics, entries));
        QVERIFY(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers));
    }
    const lyrics::SyncedLyrics parsed = lyrics::parseLyrics(readEmbeddedLyrics(QFile::encodeName(path)));
    QCOMPARE(parsed.lines.size(), 10000);
    // The last even index is 19998, and 19998 * 10 is 199980 ms; its text is the index itself.
    QCOMPARE(parsed.lines.last().timeMs, 199980);
    QCOMPARE(parsed.lines.last().text, QStringLiteral("19998"));
}

// Provides a main with a QCoreApplication and no GUI, which is enough for the event loop the
// importer tests wait in. The moc output is included below because the Q_OBJECT class is declared
// in a source file and not in a header.
QTEST_GUILESS_MAIN(TstSongImport)
#include "tst_songimport.moc"
