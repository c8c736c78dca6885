/*
 * Checks the search for mp3 and rm files below a folder: which names match, which folders are
 * entered and in what order the songs come out. Tests build a small tree with touch() and mkdir(),
 * call findSongs on it and compare the decoded paths. Since the order follows the file system's
 * own listing, the expected order is taken from a second, simple walk instead of being written
 * down. The last test runs the same search through SongFinder, which works in the background and
 * hands over the mp3 files followed by the rm files.
 */
#include "download/SongFinder.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <dirent.h>

using namespace lumora;

namespace {

// The names of `folder` in the order the file system lists them.
// Found paths as text, for comparing with the paths the test made.
QStringList decoded(const QList<QByteArray> &paths)
{
    QStringList texts;
    for (const QByteArray &p : paths)
        texts << QFile::decodeName(p);
    return texts;
}

// Uses readdir directly, because QDir sorts its entries by name by default and would hide the
// order in which the file system lists them. A folder that cannot be opened gives an empty list.
QStringList directoryOrder(const QString &folder)
{
    QStringList names;
    if (DIR *dir = opendir(QFile::encodeName(folder).constData())) {
        while (const dirent *e = readdir(dir)) {
            const QString name = QFile::decodeName(e->d_name);
            if (name != QLatin1String(".") && name != QLatin1String(".."))
                names << name;
        }
        closedir(dir);
    }
    return names;
}

} // namespace

class TstSongFinder : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void masks_data();
    void masks();
    void songNames_data();
    void songNames();
    void treeOrder();
    void mp3BeforeRm();
    void unreadableFolderIsSkipped();
    void linksToFoldersAreNotWalked();
    void finderReportsOnItsThread();

private:
    QString root() const { return dir_->path() + u'/'; }
    // Creates the missing parent folders too. A failing QVERIFY here returns only from this
    // helper; the test is marked as failed but runs on. The content does not matter, as songs are
    // recognised by name.
    void touch(const QString &relative)
    {
        QVERIFY(QDir(root()).mkpath(QFileInfo(root() + relative).path()));
        QVERIFY(testutil::writeFile(root() + relative, "x"));
    }
    void mkdir(const QString &relative) { QVERIFY(QDir(root()).mkpath(relative)); }

    std::unique_ptr<QTemporaryDir> dir_;
};

void TstSongFinder::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
}

void TstSongFinder::masks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("mp3");
    QTest::addColumn<bool>("rm");
    QTest::newRow("mp3") << "a.mp3" << true << false;
    QTest::newRow("upper case") << "SONG.MP3" << true << false;
    QTest::newRow("mixed case rm") << "b.Rm" << false << true;
    QTest::newRow("only the extension") << ".mp3" << true << false;
    QTest::newRow("rmvb") << "film.rmvb" << false << false;
    QTest::newRow("mp3 inside") << "a.mp3.txt" << false << false;
    QTest::newRow("no dot") << "mp3" << false << false;
}

void TstSongFinder::masks()
{
    QFETCH(QString, name);
    QFETCH(bool, mp3);
    QFETCH(bool, rm);
    QCOMPARE(isMp3Name(name), mp3);
    QCOMPARE(isRmName(name), rm);
    // The walk agrees with the masks.
    touch(name);
    const FoundSongs found = findSongs(root());
    QCOMPARE(decoded(found.mp3), mp3 ? QStringList{root() + name} : QStringList());
    QCOMPARE(decoded(found.rm), rm ? QStringList{root() + name} : QStringList());
}

void TstSongFinder::songNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    // The name is what stands between the last slash and the first dot after it. In
    // "/My.Music/Song.Name.mp3" the dot in the folder does not count and "Song" remains; a leading
    // dot leaves an empty name.
    QTest::newRow("plain") << "/music/忘情水.mp3" << QStringLiteral("忘情水");
    QTest::newRow("cut at the first dot") << "/My.Music/Song.Name.mp3"
                                          << "Song";
    QTest::newRow("hidden file") << "/music/.song.mp3"
                                 << "";
}

void TstSongFinder::songNames()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(foundSongName(QFile::encodeName(path)), QFile::encodeName(name));
}

void TstSongFinder::treeOrder()
{
    touch(QStringLiteral("top.mp3"));
    touch(QStringLiteral("a/one.mp3"));
    touch(QStringLiteral("a/deep/two.MP3"));
    touch(QStringLiteral("a/.hidden.mp3"));    // hidden files are found
    touch(QStringLiteral(".secret/no.mp3"));   // hidden folders are not walked
    touch(QStringLiteral("album.mp3/in.mp3")); // a folder named like a song is walked, not listed
    touch(QStringLiteral("b/three.mp3"));
    touch(QStringLiteral("b/notes.txt"));
    mkdir(QStringLiteral("empty"));

    // Expected: depth first, each folder's files before its subfolders, both in directory order.
    QStringList expected;
    // A std::function is needed because the lambda calls itself. Subfolders are collected first
    // and entered only after the loop, which puts a folder's own files before everything below it.
    // Paths are joined without a separator, so folder has to end with a slash.
    std::function<void(const QString &)> walk = [&](const QString &folder) {
        QStringList subfolders;
        for (const QString &name : directoryOrder(folder)) {
            if (QFileInfo(folder + name).isDir()) {
                if (!name.startsWith(u'.'))
                    subfolders << name;
            } else if (name.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive)) {
                expected << folder + name;
            }
        }
        for (const QString &sub : subfolders)
            walk(folder + sub + u'/');
    };
    walk(root());

    const FoundSongs found = findSongs(root());
    QCOMPARE(decoded(found.mp3), expected);
    // Guards against both walks missing the same file: top, one, two, .hidden, in and three make
    // six.
    QCOMPARE(decoded(found.mp3).size(), 6);
    QVERIFY(decoded(found.mp3).contains(root() + QStringLiteral("a/.hidden.mp3")));
    QVERIFY(decoded(found.mp3).contains(root() + QStringLiteral("album.mp3/in.mp3")));
    QVERIFY(!decoded(found.mp3).contains(root() + QStringLiteral("album.mp3")));
    QVERIFY(decoded(found.rm).isEmpty());
    // A subfolder's whole tree comes before the next subfolder.
    const auto at = [&](const char *p) { return decoded(found.mp3).indexOf(root() + QLatin1String(p)); };
    const QStringList order = directoryOrder(root());
    // Which of the two folders comes first depends on the file system. If it is a, even its
    // deepest song must precede b's; if it is b, its song must precede a's.
    if (order.indexOf(QStringLiteral("a")) < order.indexOf(QStringLiteral("b")))
        QVERIFY(at("a/deep/two.MP3") < at("b/three.mp3"));
    else
        QVERIFY(at("b/three.mp3") < at("a/one.mp3"));
    // The only song directly in the top folder, so it comes first whatever the directory order is.
    QCOMPARE(at("top.mp3"), 0);
}

void TstSongFinder::mp3BeforeRm()
{
    touch(QStringLiteral("x/first.rm"));
    touch(QStringLiteral("x/song.mp3"));
    touch(QStringLiteral("y/other.MP3"));
    touch(QStringLiteral("z.rm"));
    const FoundSongs found = findSongs(root());
    QCOMPARE(decoded(found.mp3).size(), 2);
    QCOMPARE(decoded(found.rm).size(), 2);
    // x/first.rm was created earlier and its folder sorts before z.rm, but files of the folder
    // itself precede those of its subfolders.
    QCOMPARE(decoded(found.rm).first(), root() + QStringLiteral("z.rm")); // the top folder's own files first
    QCOMPARE(decoded(found.all()), decoded(found.mp3) + decoded(found.rm));
}

void TstSongFinder::unreadableFolderIsSkipped()
{
    touch(QStringLiteral("open/a.mp3"));
    touch(QStringLiteral("closed/b.mp3"));
    touch(QStringLiteral("z/c.mp3"));
    // Mode bits do not hold back the superuser, which is why the search below goes through
    // asUnprivilegedUser. QTemporaryDir makes its folder accessible to the owner only, so the top
    // folder has to be opened to others as well.
    QVERIFY(QFile::setPermissions(root() + QStringLiteral("closed"), QFileDevice::Permissions()));
    QVERIFY(QFile::setPermissions(root(), QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                              QFileDevice::ExeOther | QFileDevice::WriteOwner));
    const QString base = root();
    const bool ok = testutil::asUnprivilegedUser([base] {
        const FoundSongs found = findSongs(base);
        return decoded(found.mp3).size() == 2 && !decoded(found.mp3).contains(base + QStringLiteral("closed/b.mp3"));
    });
    // Has to happen before the result is checked: a failing QVERIFY leaves the function at once,
    // and the closed folder could then not be emptied when the temporary folder is removed.
    QFile::setPermissions(root() + QStringLiteral("closed"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY(ok);
    // A folder that does not exist gives an empty result, not an error.
    QVERIFY(findSongs(root() + QStringLiteral("missing/")).mp3.isEmpty());
    // A folder given without its trailing separator names its files the same way.
    QCOMPARE(decoded(findSongs(root() + QStringLiteral("open")).mp3), QStringList{root() + QStringLiteral("open/a.mp3")});
}

// Following loop/back would list a.mp3 twice and following loop/up would lead back to the top
// without end. The link to a file is listed under its own path, next to the file it points to,
// which makes two.
void TstSongFinder::linksToFoldersAreNotWalked()
{
    touch(QStringLiteral("real/a.mp3"));
    mkdir(QStringLiteral("loop"));
    QVERIFY(QFile::link(root() + QStringLiteral("real"), root() + QStringLiteral("loop/back")));
    QVERIFY(QFile::link(root(), root() + QStringLiteral("loop/up")));
    QVERIFY(QFile::link(root() + QStringLiteral("real/a.mp3"), root() + QStringLiteral("linked.mp3")));
    const FoundSongs found = findSongs(root());
    QCOMPARE(decoded(found.mp3).size(), 2);
    QVERIFY(decoded(found.mp3).contains(root() + QStringLiteral("linked.mp3")));
    QVERIFY(decoded(found.mp3).contains(root() + QStringLiteral("real/a.mp3")));
}

void TstSongFinder::finderReportsOnItsThread()
{
    touch(QStringLiteral("b.rm"));
    touch(QStringLiteral("s/a.mp3"));
    SongFinder finder;
    QSignalSpy finished(&finder, &SongFinder::finished);
    // The checks up to the wait run without a turn of the event loop, and a second start is
    // refused while the first search counts as running.
    QVERIFY(finder.start(root()));
    QVERIFY(finder.isRunning());
    QVERIFY(!finder.start(root())); // one walk at a time
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.size(), 1);
    // b.rm lies in the top folder but comes last, because all mp3 files precede the rm files.
    QCOMPARE(decoded(finished[0][0].value<QList<QByteArray>>()),
             (QStringList{root() + QStringLiteral("s/a.mp3"), root() + QStringLiteral("b.rm")}));
    QVERIFY(!finder.isRunning());
    // The finder can be used again once finished has arrived. It goes out of scope right after
    // this, so its destructor may meet a search still under way.
    QVERIFY(finder.start(root()));
}

QTEST_GUILESS_MAIN(TstSongFinder)
#include "tst_songfinder.moc"
