/*
 * Checks how command line arguments are sorted into songs, one list file, missing names and
 * refused names, and how the last two groups become message texts. initTestCase() fills one
 * temporary folder that the rows of sorted() share, so they are written with placeholders that are
 * swapped for the real path at run time. The message tests need no files: they fill a
 * SortedArguments by hand with numbered names.
 */
#include "playlist/CommandLine.h"
#include "playlist/ListFile.h"
#include "playlist/PlaylistEntries.h"
#include "support/TestUtil.h"
#include "text/ByteAddress.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace lumora;

class TstCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void sorted_data();
    void sorted();
    void problems_data();
    void problems();

private:
    QString at(const QString &name) const { return dir_.path() + u'/' + name; }

    QTemporaryDir dir_;
    QByteArray gbkSong_; // a song whose name is GBK bytes, as from an old archive
};

void TstCommandLine::initTestCase()
{
    QVERIFY(dir_.isValid());
    QVERIFY(testutil::writeFile(at(QStringLiteral("song.mp3")), "x"));
    QVERIFY(testutil::writeFile(at(QStringLiteral("my song.mp3")), "x"));
    QVERIFY(testutil::writeFile(at(QStringLiteral("other.m3u")), "#EXTM3U\n/music/a.mp3\n"));
    QVERIFY(QDir().mkpath(at(QStringLiteral("folder"))));
    PlaylistEntries entries;
    entries.append(QStringLiteral("刘德华 - 忘情水"), QStringLiteral("/music/a.mp3"));
    writeListFile(at(QStringLiteral("list.lpl")), entries);
    // Records that do not look like a list's: still named as the list.
    QVERIFY(testutil::writeFile(at(QStringLiteral("letter.lpl")),
                                QByteArray("Dear friend, this letter is not a list at all.\n").repeated(40)));
    // mkfifo() gives 0 on success. The pipe bears a list's suffix but has no writer, so a plain
    // blocking open for reading would hang the test instead of failing it.
    QCOMPARE(::mkfifo(QFile::encodeName(at(QStringLiteral("pipe.lpl"))).constData(), 0644), 0);
    // The bytes are joined to the encoded folder path as they are: they are not valid UTF-8, so an
    // ordinary conversion to QString and back would lose them.
    gbkSong_ = QFile::encodeName(dir_.path()) + "/\xBA\xF3\xC0\xB4.mp3"; // 后来.mp3
    QVERIFY(testutil::writeRawFile(gbkSong_, "x"));
}

void TstCommandLine::cleanupTestCase()
{
    // Qt cannot name it to remove it with the folder.
    ::unlink(gbkSong_.constData());
}

void TstCommandLine::sorted_data()
{
    // "%1" is the test's folder; "%gbk" the GBK-named song as the program
    // reads its name; songs are given as text, "%gbk" as the song's bytes.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("songs");
    QTest::addColumn<QString>("listFile");
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<QStringList>("refused");

    const QString web = QStringLiteral("http://music.example/a.mp3");
    QTest::newRow("web address") << QStringList{web} << QStringList{web} << QString() << QStringList() << QStringList();
    QTest::newRow("web address in capitals")
        << QStringList{QStringLiteral("HTTPS://music.example/b.mp3")}
        << QStringList{QStringLiteral("HTTPS://music.example/b.mp3")} << QString() << QStringList() << QStringList();
    QTest::newRow("the engine's own prefix") << QStringList{QStringLiteral("fd://0")} << QStringList() << QString()
                                             << QStringList() << QStringList{QStringLiteral("fd://0")};
    QTest::newRow("another address scheme")
        << QStringList{QStringLiteral("ftp://music.example/a.mp3")} << QStringList() << QString() << QStringList()
        << QStringList{QStringLiteral("ftp://music.example/a.mp3")};
    QTest::newRow("song, folder, other playlist")
        << QStringList{QStringLiteral("%1/song.mp3"), QStringLiteral("%1/folder"), QStringLiteral("%1/other.m3u")}
        << QStringList{QStringLiteral("%1/song.mp3"), QStringLiteral("%1/folder"), QStringLiteral("%1/other.m3u")}
        << QString() << QStringList() << QStringList();
    QTest::newRow("file address, spelt with escapes")
        << QStringList{QStringLiteral("file://%1/my%20song.mp3")} << QStringList{QStringLiteral("%1/my song.mp3")}
        << QString() << QStringList() << QStringList();
    QTest::newRow("file address of a missing file")
        << QStringList{QStringLiteral("FILE://%1/nosuch.mp3")} << QStringList() << QString()
        << QStringList{QStringLiteral("%1/nosuch.mp3")} << QStringList();
    QTest::newRow("song named in GBK") << QStringList{QStringLiteral("%gbk")} << QStringList{QStringLiteral("%gbk")}
                                       << QString() << QStringList() << QStringList();
    // Options have no meaning at this point: --version is treated like a name that is not there
    // and is reported exactly as typed.
    QTest::newRow("missing song and an option")
        << QStringList{QStringLiteral("%1/nosuch.mp3"), QStringLiteral("--version")} << QStringList() << QString()
        << QStringList{QStringLiteral("%1/nosuch.mp3"), QStringLiteral("--version")} << QStringList();
    QTest::newRow("a pipe named as a list") << QStringList{QStringLiteral("%1/pipe.lpl")} << QStringList() << QString()
                                            << QStringList() << QStringList{QStringLiteral("%1/pipe.lpl")};
    QTest::newRow("list first, then a song")
        << QStringList{QStringLiteral("%1/list.lpl"), QStringLiteral("%1/song.mp3")}
        << QStringList{QStringLiteral("%1/song.mp3")} << QStringLiteral("%1/list.lpl") << QStringList()
        << QStringList();
    QTest::newRow("doubtful list first") << QStringList{QStringLiteral("%1/letter.lpl")} << QStringList()
                                         << QStringLiteral("%1/letter.lpl") << QStringList() << QStringList();
    // A song holds first place, so neither list is taken, and neither shows up as missing or
    // refused: they are dropped without a report.
    QTest::newRow("a list after the first is left out")
        << QStringList{QStringLiteral("%1/song.mp3"), QStringLiteral("%1/list.lpl"), QStringLiteral("%1/letter.lpl")}
        << QStringList{QStringLiteral("%1/song.mp3")} << QString() << QStringList() << QStringList();
    // The empty argument adds nothing to any group yet uses up first place, so list.lpl is dropped
    // as in the row above, while the web address still counts as a song.
    QTest::newRow("an empty argument is nothing, but still the first")
        << QStringList{QString(), QStringLiteral("%1/list.lpl"), web} << QStringList{web} << QString() << QStringList()
        << QStringList();
}

// Nothing named on the command line takes the list's place unless it is a
// list file named first; what is not there or no file at all is kept apart
// to be told of.
void TstCommandLine::sorted()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, songs);
    QFETCH(QString, listFile);
    QFETCH(QStringList, missing);
    QFETCH(QStringList, refused);
    const QString gbkText = text::fileNameText(gbkSong_);
    // Works on a copy, so the fetched row stays as written. With the folder /tmp/t, %1/song.mp3
    // gives /tmp/t/song.mp3; an empty name stays empty, which lets the listFile column go through
    // here too.
    const auto place = [this, &gbkText](QStringList names) {
        for (QString &name : names)
            name.replace(QLatin1String("%1"), dir_.path()).replace(QLatin1String("%gbk"), gbkText);
        return names;
    };
    QList<QByteArray> songBytes;
    // Songs come back as bytes, so the expected ones are built by three routes: the GBK song from
    // its stored bytes, which encoding its text again might not give back, files in the file
    // system's encoding, and web addresses as UTF-8.
    for (const QString &song : std::as_const(songs))
        songBytes << (song == QLatin1String("%gbk")          ? gbkSong_
                      : song.startsWith(QLatin1String("%1")) ? QFile::encodeName(place({song}).constFirst())
                                                             : song.toUtf8());

    const SortedArguments sorted = sortArguments(place(arguments));
    QCOMPARE(sorted.songs, songBytes);
    QCOMPARE(sorted.listFile, place({listFile}).constFirst());
    QCOMPARE(sorted.missing, place(missing));
    QCOMPARE(sorted.refused, place(refused));
}

void TstCommandLine::problems_data()
{
    QTest::addColumn<int>("missing");
    QTest::addColumn<int>("refused");
    QTest::addColumn<QStringList>("parts");

    // names("m", 3) gives m1, m2 and m3 on lines of their own, with no break at the end;
    // problems() must number its names the same way.
    const auto names = [](const char *stem, int n) {
        QStringList listed;
        for (int i = 1; i <= n; ++i)
            listed << QStringLiteral("%1%2").arg(QLatin1String(stem)).arg(i);
        return listed.join(u'\n');
    };
    const QString refusal = QStringLiteral("\n不是文件、文件夹或网址，没有打开。");
    QTest::newRow("nothing to tell") << 0 << 0 << QStringList();
    QTest::newRow("one missing") << 1 << 0 << QStringList{QStringLiteral("找不到文件:\nm1")};
    QTest::newRow("one refused") << 0 << 1 << QStringList{QStringLiteral("r1") + refusal};
    QTest::newRow("both, missing first") << 2 << 1
                                         << QStringList{QStringLiteral("找不到文件:\nm1\nm2"),
                                                        QStringLiteral("r1") + refusal};
    QTest::newRow("twenty listed whole") << 20 << 20
                                         << QStringList{QStringLiteral("找不到文件:\n") + names("m", 20),
                                                        names("r", 20) + refusal};
    // Twenty names is the limit for each kind by itself. With 21, m1 to m20 are shown and the
    // added line gives the full count, 21, not the one left out.
    QTest::newRow("beyond twenty, counted")
        << 21 << 500
        << QStringList{QStringLiteral("找不到文件:\n") + names("m", 20) + QStringLiteral("\n……（共 21 个）"),
                       names("r", 20) + QStringLiteral("\n……（共 500 个）") + refusal};
}

// A command line of thousands of names gives a message of a few lines.
void TstCommandLine::problems()
{
    QFETCH(int, missing);
    QFETCH(int, refused);
    QFETCH(QStringList, parts);
    SortedArguments sorted;
    for (int i = 1; i <= missing; ++i)
        sorted.missing << QStringLiteral("m%1").arg(i);
    for (int i = 1; i <= refused; ++i)
        sorted.refused << QStringLiteral("r%1").arg(i);
    // Songs and a list file are set in each row to show that they add nothing: with 0 missing and
    // 0 refused the result is still an empty list.
    sorted.songs << "/music/a.mp3";
    sorted.listFile = QStringLiteral("/lists/my.lpl");
    QCOMPARE(argumentProblems(sorted), parts);
}

QTEST_GUILESS_MAIN(TstCommandLine)
#include "tst_commandline.moc"
