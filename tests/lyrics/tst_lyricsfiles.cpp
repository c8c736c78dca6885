/*
 * Checks how a lyrics file is found beside a song and how it is read. Both tests build their scene
 * in a fresh temporary folder from a table row, with real files, folders and FIFOs, and then make
 * a single call to the code under test. The search rows settle which of several spellings wins and
 * what does not count as a match; the reading rows settle the size limit, the decoding and which
 * kinds of path are refused.
 */
#include "lyrics/LyricsFiles.h"
#include "support/TestUtil.h"
#include "text/Gbk.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace lumora;
using namespace lumora::lyrics;

class TstLyricsFiles : public QObject
{
    Q_OBJECT

private slots:
    void findBesideTheSong_data();
    void findBesideTheSong();
    void read_data();
    void read();
};

void TstLyricsFiles::findBesideTheSong_data()
{
    QTest::addColumn<QString>("song");
    QTest::addColumn<QStringList>("files"); // a trailing '/' makes a folder, a trailing '|' a FIFO
    QTest::addColumn<QString>("found");     // empty: none
    QTest::newRow("exact") << QStringLiteral("后来.mp3") << QStringList{QStringLiteral("后来.lrc")}
                           << QStringLiteral("后来.lrc");
    QTest::newRow("extensions in capitals")
        << QStringLiteral("后来.MP3") << QStringList{QStringLiteral("后来.LRC")} << QStringLiteral("后来.LRC");
    QTest::newRow("base name in other case")
        << QStringLiteral("Song.mp3") << QStringList{QStringLiteral("SONG.lrc")} << QStringLiteral("SONG.lrc");
    // Four spellings that differ in letter case alone stand side by side, so this row needs a file
    // system that tells case apart. The best match is last in the list, not first.
    QTest::newRow("exact wins") << QStringLiteral("Song.MP3")
                                << QStringList{QStringLiteral("SONG.LRC"), QStringLiteral("song.lrc"),
                                               QStringLiteral("Song.LRC"), QStringLiteral("Song.lrc")}
                                << QStringLiteral("Song.lrc");
    // Without Song.lrc, the file that repeats the song's base name exactly is preferred, even with
    // its extension in capitals: Song.LRC comes before song.lrc.
    QTest::newRow("then the song's spelling")
        << QStringLiteral("Song.mp3")
        << QStringList{QStringLiteral("SONG.lrc"), QStringLiteral("Song.LRC"), QStringLiteral("song.lrc")}
        << QStringLiteral("Song.LRC");
    QTest::newRow("a folder is no file") << QStringLiteral("后来.mp3") << QStringList{QStringLiteral("后来.lrc/")}
                                         << QString();
    // The folder has the exact name that would win, so the search has to go on past it to the file
    // in another case.
    QTest::newRow("a folder does not hide a file")
        << QStringLiteral("后来.mp3") << QStringList{QStringLiteral("后来.lrc/"), QStringLiteral("后来.LRC")}
        << QStringLiteral("后来.LRC");
    QTest::newRow("a FIFO is no file") << QStringLiteral("后来.mp3") << QStringList{QStringLiteral("后来.LRC|")}
                                       << QString();
    // Near misses: another extension, the song's full name with .lrc added, and a longer and a
    // shorter base name. The base name has to match as a whole.
    QTest::newRow("none") << QStringLiteral("后来.mp3")
                          << QStringList{QStringLiteral("后来.txt"), QStringLiteral("后来.mp3.lrc"),
                                         QStringLiteral("后来了.lrc"), QStringLiteral("后.lrc")}
                          << QString();
    // Just the last extension is cut off: a.b.mp3 looks for a.b, so a.lrc does not match.
    QTest::newRow("several dots") << QStringLiteral("a.b.mp3")
                                  << QStringList{QStringLiteral("a.lrc"), QStringLiteral("a.b.lrc")}
                                  << QStringLiteral("a.b.lrc");
    QTest::newRow("no extension") << QStringLiteral("后来") << QStringList{QStringLiteral("后来.lrc")}
                                  << QStringLiteral("后来.lrc");
    // Characters that mean something in name patterns are only characters.
    QTest::newRow("pattern characters") << QStringLiteral("[Live] 后来 (1)?.mp3")
                                        << QStringList{QStringLiteral("L 后来 (1)x.lrc"),
                                                       QStringLiteral("[live] 后来 (1)?.LRC")}
                                        << QStringLiteral("[live] 后来 (1)?.LRC");
}

void TstLyricsFiles::findBesideTheSong()
{
    QFETCH(QString, song);
    QFETCH(QStringList, files);
    QFETCH(QString, found);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(testutil::writeFile(dir.filePath(song), "audio"));
    // The mark at the end of a name chooses what is made, and chopped(1) takes it off before the
    // name is used.
    for (const QString &file : files) {
        if (file.endsWith(u'/'))
            QVERIFY(QDir(dir.path()).mkdir(file.chopped(1)));
        else if (file.endsWith(u'|'))
            QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(file.chopped(1))).constData(), 0644), 0);
        else
            QVERIFY(testutil::writeFile(dir.filePath(file), "[00:01.00]x"));
    }
    const std::optional<QString> path = findLyricsFile(dir.filePath(song));
    // No result and an empty expectation both become an empty string here. A found file is
    // compared by its full path, so its spelling on disk counts and not the song's.
    QCOMPARE(path.value_or(QString()), found.isEmpty() ? QString() : dir.filePath(found));
}

void TstLyricsFiles::read_data()
{
    QTest::addColumn<QByteArray>("bytes"); // written to the file; ignored for the kinds other than "file"
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("text");
    QTest::newRow("GBK") << text::toGbk(u"[ti:后来]\r\n[00:01.00]我总算学会了\r\n") << "file" << true
                         << QStringLiteral("[ti:后来]\r\n[00:01.00]我总算学会了\r\n");
    QTest::newRow("empty") << QByteArray() << "file" << true << QString();
    // The limit is inclusive: a file of exactly this size is read whole, and one byte more is
    // refused instead of being cut short.
    QTest::newRow("largest") << QByteArray(MaxLyricsFileBytes, 'a') << "file" << true
                             << QString(MaxLyricsFileBytes, u'a');
    QTest::newRow("one byte more") << QByteArray(MaxLyricsFileBytes + 1, 'a') << "file" << false << QString();
    QTest::newRow("folder") << QByteArray() << "folder" << false << QString();
    QTest::newRow("missing") << QByteArray() << "missing" << false << QString();
    // Opening a FIFO for reading normally waits for a writer, and there is none here: a reader
    // that treated it as a plain file would hang the test.
    QTest::newRow("FIFO") << QByteArray() << "fifo" << false << QString();
}

void TstLyricsFiles::read()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, kind);
    QFETCH(bool, read);
    QFETCH(QString, text);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("后来.lrc"));
    // The kind decides what stands at the path. For "missing" no branch applies, so nothing is
    // made.
    if (kind == QLatin1String("file"))
        QVERIFY(testutil::writeFile(path, bytes));
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    const std::optional<LyricsFile> file = readLyricsFile(path);
    QCOMPARE(file.has_value(), read);
    // A refused file leaves nothing more to compare; the check above has already settled whether
    // the refusal was expected.
    if (!file)
        return;
    QCOMPARE(file->path, path);
    // The raw bytes are kept beside the decoded text. In the GBK row the two differ, so neither
    // can stand in for the other.
    QCOMPARE(file->bytes, bytes);
    QCOMPARE(file->text, text);
}

// No window or font is used, so a core application object is enough.
QTEST_GUILESS_MAIN(TstLyricsFiles)
#include "tst_lyricsfiles.moc"
