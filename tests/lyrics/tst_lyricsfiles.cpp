/*
 * Checks how a lyrics file is found beside a song, read into text and rewritten with a new offset.
 * Qt Test feeds the rows of each _data slot one at a time to the slot of the same name, which
 * builds its files in a fresh temporary folder and then calls the code under test. Song and file
 * names are passed as raw bytes, so that names which are no UTF-8 can be tested like the others.
 * The last test goes the whole way: it reads a Big5 file, rewrites it, reads it again and compares
 * both bytes and parsed lines.
 */
#include "lyrics/LyricsFiles.h"
#include "lyrics/SyncedLyrics.h"
#include "support/TestUtil.h"
#include "text/Gbk.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace lumora;
using namespace lumora::lyrics;
using namespace Qt::StringLiterals;

// Has no members, so rows share nothing but what is on disk in their own temporary folders.
class TstLyricsFiles : public QObject
{
    Q_OBJECT

private slots:
    void findBesideTheSong_data();
    void findBesideTheSong();
    void read_data();
    void read();
    void big5OffsetKeepsTheFile_data();
    void big5OffsetKeepsTheFile();
};

void TstLyricsFiles::findBesideTheSong_data()
{
    // Names are the bytes on disk: UTF-8, or GBK from old archives.
    QTest::addColumn<QByteArray>("song");
    QTest::addColumn<QList<QByteArray>>("files"); // a trailing '/' makes a folder, a trailing '|' a FIFO
    QTest::addColumn<QByteArray>("found");        // empty: none
    using Names = QList<QByteArray>;
    QTest::newRow("exact") << QByteArray("后来.mp3") << Names{"后来.lrc"} << QByteArray("后来.lrc");
    QTest::newRow("extensions in capitals") << QByteArray("后来.MP3") << Names{"后来.LRC"} << QByteArray("后来.LRC");
    QTest::newRow("base name in other case") << QByteArray("Song.mp3") << Names{"SONG.lrc"} << QByteArray("SONG.lrc");
    // Needs a file system that tells case apart; otherwise the four names would be one file and
    // the row would prove nothing.
    QTest::newRow("exact wins") << QByteArray("Song.MP3") << Names{"SONG.LRC", "song.lrc", "Song.LRC", "Song.lrc"}
                                << QByteArray("Song.lrc");
    // Without an exact Song.lrc, the base name's case counts for more than the extension's:
    // Song.LRC beats song.lrc, whose extension is the usual one.
    QTest::newRow("then the song's spelling")
        << QByteArray("Song.mp3") << Names{"SONG.lrc", "Song.LRC", "song.lrc"} << QByteArray("Song.LRC");
    QTest::newRow("a folder is no file") << QByteArray("后来.mp3") << Names{"后来.lrc/"} << QByteArray();
    // The folder holds the preferred spelling, so the search must check what kind of entry it has
    // before settling on a name.
    QTest::newRow("a folder does not hide a file")
        << QByteArray("后来.mp3") << Names{"后来.lrc/", "后来.LRC"} << QByteArray("后来.LRC");
    // Opening a FIFO for reading normally blocks until a writer comes, so taking it for lyrics
    // could hang the caller.
    QTest::newRow("a FIFO is no file") << QByteArray("后来.mp3") << Names{"后来.LRC|"} << QByteArray();
    // Near misses: another extension, the song's whole file name plus .lrc, one character too many
    // and one too few.
    QTest::newRow("none") << QByteArray("后来.mp3") << Names{"后来.txt", "后来.mp3.lrc", "后来了.lrc", "后.lrc"}
                          << QByteArray();
    // Only the part after the last dot is dropped: a.b.mp3 looks for a.b, so a.lrc belongs to
    // another song.
    QTest::newRow("several dots") << QByteArray("a.b.mp3") << Names{"a.lrc", "a.b.lrc"} << QByteArray("a.b.lrc");
    QTest::newRow("no extension") << QByteArray("后来") << Names{"后来.lrc"} << QByteArray("后来.lrc");
    // Characters that mean something in name patterns are only characters.
    QTest::newRow("pattern characters") << QByteArray("[Live] 后来 (1)?.mp3")
                                        << Names{"L 后来 (1)x.lrc", "[live] 后来 (1)?.LRC"}
                                        << QByteArray("[live] 后来 (1)?.LRC");
    // 后来 and 摇滚 in GBK bytes, which are no UTF-8.
    QTest::newRow("GBK name") << QByteArray("\xBA\xF3\xC0\xB4.mp3") << Names{"\xBA\xF3\xC0\xB4.lrc"}
                              << QByteArray("\xBA\xF3\xC0\xB4.lrc");
    QTest::newRow("GBK name, extensions in capitals")
        << QByteArray("\xBA\xF3\xC0\xB4.MP3") << Names{"\xBA\xF3\xC0\xB4.txt", "\xBA\xF3\xC0\xB4.LRC"}
        << QByteArray("\xBA\xF3\xC0\xB4.LRC");
    // Folders are listed from the outside in, since each mkdir makes a single level and needs its
    // parent to be there.
    QTest::newRow("GBK folder in a UTF-8 one")
        << QByteArray("歌/\xD2\xA1\xB9\xF6/\xBA\xF3\xC0\xB4.mp3")
        << Names{"歌/", "歌/\xD2\xA1\xB9\xF6/", "歌/\xD2\xA1\xB9\xF6/\xBA\xF3\xC0\xB4.Lrc"}
        << QByteArray("歌/\xD2\xA1\xB9\xF6/\xBA\xF3\xC0\xB4.Lrc");
}

void TstLyricsFiles::findBesideTheSong()
{
    QFETCH(QByteArray, song);
    QFETCH(QList<QByteArray>, files);
    QFETCH(QByteArray, found);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray root = QFile::encodeName(dir.path()) + '/';
    // Declared after dir, so it runs before dir's own cleanup, also when a failed check returns
    // early.
    const auto remove = qScopeGuard([&root] { testutil::removeRawTree(root); });
    for (const QByteArray &file : files) {
        // The last byte is only a marker and is chopped off before the entry is made.
        if (file.endsWith('/'))
            QCOMPARE(::mkdir((root + file.chopped(1)).constData(), 0755), 0);
        else if (file.endsWith('|'))
            QCOMPARE(::mkfifo((root + file.chopped(1)).constData(), 0644), 0);
        else
            QVERIFY(testutil::writeRawFile(root + file, "[00:01.00]x"));
    }
    // Written after the listed entries, because the song may lie in a folder that they create.
    QVERIFY(testutil::writeRawFile(root + song, "audio"));
    const std::optional<QByteArray> path = findLyricsFile(root + song);
    QCOMPARE(path.value_or(QByteArray()), found.isEmpty() ? QByteArray() : root + found);
}

void TstLyricsFiles::read_data()
{
    QTest::addColumn<QByteArray>("bytes"); // written to the file; ignored for the kinds other than "file"
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("fault"); // LyricsFileFault
    QTest::addColumn<QString>("text");
    // The column holds plain ints, so the enum values are cast here and compared as ints in
    // read().
    const int none = int(LyricsFileFault::None), unreadable = int(LyricsFileFault::Unreadable);
    QTest::newRow("GBK") << text::toGbk(u"[ti:后来]\r\n[00:01.00]我总算学会了\r\n") << "file" << none
                         << QStringLiteral("[ti:后来]\r\n[00:01.00]我总算学会了\r\n");
    // An empty file is a success with empty text, not a fault.
    QTest::newRow("empty") << QByteArray() << "file" << none << QString();
    // The limit is inclusive: a file of exactly MaxLyricsFileBytes is read, and the next row's
    // single extra byte makes it TooLarge.
    QTest::newRow("largest") << QByteArray(MaxLyricsFileBytes, 'a') << "file" << none
                             << QString(MaxLyricsFileBytes, u'a');
    QTest::newRow("one byte more") << QByteArray(MaxLyricsFileBytes + 1, 'a') << "file"
                                   << int(LyricsFileFault::TooLarge) << QString();
    QTest::newRow("folder") << QByteArray() << "folder" << unreadable << QString();
    QTest::newRow("missing") << QByteArray() << "missing" << unreadable << QString();
    QTest::newRow("FIFO") << QByteArray() << "fifo" << unreadable << QString();
}

void TstLyricsFiles::read()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, kind);
    QFETCH(int, fault);
    QFETCH(QString, text);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("后来.lrc")));
    // The kind "missing" matches no branch, so nothing is created at the path.
    if (kind == QLatin1String("file"))
        QVERIFY(testutil::writeRawFile(path, bytes));
    else if (kind == QLatin1String("folder"))
        QCOMPARE(::mkdir(path.constData(), 0755), 0);
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(path.constData(), 0644), 0);
    LyricsFileFault found = LyricsFileFault::None;
    const std::optional<LyricsFile> file = readLyricsFile(path, &found);
    QCOMPARE(int(found), fault);
    // A value comes back exactly when there is no fault; callers can rely on either one.
    QCOMPARE(file.has_value(), fault == int(LyricsFileFault::None));
    // The rows that expect a fault end here, as there is no file to look into.
    if (!file)
        return;
    QCOMPARE(file->fsPath, path);
    QCOMPARE(file->bytes, bytes);
    QCOMPARE(file->text, text);
}

void TstLyricsFiles::big5OffsetKeepsTheFile_data()
{
    QTest::addColumn<QByteArray>("oldTag"); // what the file holds; empty: no tag
    QTest::addColumn<QByteArray>("newTag");
    // The tag follows Big5 text on its line, whose bytes stay as they were.
    QTest::newRow("tag after Big5 tags") << QByteArray("[offset:0]") << QByteArray("[offset:350]");
    QTest::newRow("no tag") << QByteArray() << QByteArray("[offset:350]\r\n");
}

void TstLyricsFiles::big5OffsetKeepsTheFile()
{
    QFETCH(QByteArray, oldTag);
    QFETCH(QByteArray, newTag);
    // Lyrics in Big5, made with iconv from the lines below.
    QFile fixture(QStringLiteral(LUMORA_SOURCE_DIR "/tests/data/big5.lrc"));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    QByteArray bytes = fixture.readAll();
    const qsizetype tagAt = bytes.indexOf("[offset:0]");
    // Beyond being found, the tag must not open the file: at position 0 there would be no Big5
    // text before it to protect.
    QVERIFY(tagAt > 0);
    // Ten is the length of "[offset:0]". The tag is cut out first, so that each row can put back
    // its own or none.
    bytes.remove(tagAt, 10);
    // An old tag is replaced where it stood, while a missing one is expected as a new line at the
    // very top.
    const qsizetype at = oldTag.isEmpty() ? 0 : tagAt;
    bytes.insert(at, oldTag);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("晚風.lrc")));
    QVERIFY(testutil::writeRawFile(path, bytes));

    const QStringList lines{u"晚風吹過舊街的燈"_s, u"我們說好明天再見"_s, u"雨停了 你的傘還在我這邊"_s,
                            u"這首歌 唱給遠方的朋友聽"_s, u"願你記得那年夏天的約定"_s};
    // Title, artist, album and every line must match, so one wrongly decoded character anywhere
    // fails the check.
    const auto shows = [&lines](const LyricsFile &file) {
        const SyncedLyrics lyrics = parseLyrics(file.text);
        QStringList texts;
        for (const LyricsLine &line : lyrics.lines)
            texts.append(line.text);
        return lyrics.title == u"晚風"_s && lyrics.artist == u"周華健"_s && lyrics.album == u"自選集"_s &&
               texts == lines;
    };
    const std::optional<LyricsFile> before = readLyricsFile(path);
    QVERIFY(before);
    // Checked before the rewrite too, so that a failure afterwards can be blamed on the rewrite.
    QVERIFY(shows(*before));

    rewriteLyricsFile(path, [](const QByteArray &old) { return withOffset(old, 350); });
    const std::optional<LyricsFile> after = readLyricsFile(path);
    QVERIFY(after);
    // Byte for byte the Big5 file it was, but for the tag.
    QCOMPARE(after->bytes.mid(at, newTag.size()), newTag);
    // Both sides are compared with the tag cut out, as its length changes: 10 bytes become 12 in
    // the first row, and 0 become 14 in the second, line end included.
    QCOMPARE(after->bytes.left(at) + after->bytes.mid(at + newTag.size()),
             bytes.left(at) + bytes.mid(at + oldTag.size()));
    QVERIFY(shows(*after));
    // The new tag must also be understood by the parser, not just be present in the bytes.
    QCOMPARE(parseLyrics(after->text).offsetMs, 350);
}

QTEST_GUILESS_MAIN(TstLyricsFiles)
#include "tst_lyricsfiles.moc"
