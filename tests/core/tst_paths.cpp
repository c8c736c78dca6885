// Where a copy of the program keeps its files: beside itself, or, installed,
// in the prefix's share folder and the user's XDG folders.
#include "core/Paths.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "text/ByteAddress.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumora;

class TstPaths : public QObject
{
    Q_OBJECT

private slots:
    void fileLocationsByCopy_data();
    void fileLocationsByCopy();
    void preparedDataFolderGetsWritableLyrics();
    void fileNamesThatAreNoUtf8_data();
    void fileNamesThatAreNoUtf8();
    void argumentsKeepTheirBytes();
};

void TstPaths::fileLocationsByCopy_data()
{
    QTest::addColumn<bool>("writable");
    QTest::addColumn<bool>("ownSkins"); // the default skin beside the program
    QTest::addColumn<bool>("share");    // prefix/share/lumora exists
    // Folders are named under the test's folder; an XDG variable is unset
    // when empty and passed as written when it does not start with "home/".
    QTest::addColumn<QString>("xdgConfig");
    QTest::addColumn<QString>("xdgData");
    QTest::addColumn<QString>("resources");
    QTest::addColumn<QString>("icons");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("data");

    const QString bin = QStringLiteral("prefix/bin/");
    const QString share = QStringLiteral("prefix/share/lumora/");
    const QString icons = QStringLiteral("prefix/share/icons/");
    const QString config = QStringLiteral("home/.config/lumora/");
    const QString data = QStringLiteral("home/.local/share/lumora/");
    QTest::newRow("portable copy") << true << true << false << ""
                                   << "" << bin << bin + "icons/" << bin << bin;
    QTest::newRow("bare program") << true << false << false << ""
                                  << "" << bin << bin + "icons/" << bin << bin;
    QTest::newRow("portable copy beside an installed share") << true << true << true << ""
                                                             << "" << bin << bin + "icons/" << bin << bin;
    QTest::newRow("read-only prefix") << false << false << true << ""
                                      << "" << share << icons << config << data;
    QTest::newRow("read-only prefix, XDG folders set") << false << false << true << "home/cfg"
                                                       << "home/dat/" << share << icons << "home/cfg/lumora/"
                                                       << "home/dat/lumora/";
    QTest::newRow("read-only prefix, relative XDG folders ignored") << false << false << true << "cfg"
                                                                    << "./dat" << share << icons << config << data;
    // ~/.local/bin, or /usr/bin for root: writable, but installed.
    QTest::newRow("writable prefix") << true << false << true << ""
                                     << "" << share << icons << config << data;
    QTest::newRow("read-only portable copy") << false << true << false << ""
                                             << "" << bin << bin + "icons/" << config << data;
}

void TstPaths::fileLocationsByCopy()
{
    // A read-only folder must be read-only to the test: root writes anywhere.
    const testutil::Rerun rerun = testutil::rerunAsUnprivilegedUser();
    if (rerun.done) {
        QVERIFY2(rerun.passed, rerun.output.constData());
        return;
    }
    QFETCH(bool, writable);
    QFETCH(bool, ownSkins);
    QFETCH(bool, share);
    QFETCH(QString, xdgConfig);
    QFETCH(QString, xdgData);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path();
    const QString programFolder = root + QStringLiteral("/prefix/bin/");
    QVERIFY(QDir().mkpath(programFolder));
    if (ownSkins) {
        QVERIFY(QDir().mkpath(programFolder + QStringLiteral("SymbiOS")));
        QVERIFY(testutil::writeFile(programFolder + QStringLiteral("SymbiOS/skin.ini"), "[Skin]\n"));
    }
    if (share)
        QVERIFY(QDir().mkpath(root + QStringLiteral("/prefix/share/lumora")));
    const auto modes = QFile::permissions(programFolder);
    if (!writable)
        QVERIFY(QFile::setPermissions(programFolder, QFile::ReadOwner | QFile::ExeOwner));

    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    const auto variable = [&](const QString &value) {
        return value.startsWith(QStringLiteral("home/")) ? root + u'/' + value : value;
    };
    if (!xdgConfig.isEmpty())
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), variable(xdgConfig));
    if (!xdgData.isEmpty())
        env.insert(QStringLiteral("XDG_DATA_HOME"), variable(xdgData));
    const FileLocations locations = fileLocations(programFolder, env);
    QVERIFY(QFile::setPermissions(programFolder, modes));

    QFETCH(QString, resources);
    QFETCH(QString, icons);
    QFETCH(QString, settings);
    QFETCH(QString, data);
    QCOMPARE(locations.resourceFolder, root + u'/' + resources);
    QCOMPARE(locations.iconFolder, root + u'/' + icons);
    QCOMPARE(locations.settingsFolder, root + u'/' + settings);
    QCOMPARE(locations.dataFolder, root + u'/' + data);
    // What was read before goes with the data: beside a portable copy, else
    // in the user's cache folder (XDG_CACHE_HOME is unset here).
    QCOMPARE(locations.cacheFolder, locations.dataFolder == programFolder ? programFolder + QStringLiteral("cache/")
                                                                          : root + QStringLiteral("/home/.cache/lumora/"));
}

// The installed lyrics database is read-only to the user; the copy in the
// data folder must take the user's lyrics, and is made once.
void TstPaths::preparedDataFolderGetsWritableLyrics()
{
    // As the user: a copy made by root comes out writable whatever its source.
    const testutil::Rerun rerun = testutil::rerunAsUnprivilegedUser();
    if (rerun.done) {
        QVERIFY2(rerun.passed, rerun.output.constData());
        return;
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path() + u'/';
    FileLocations locations;
    locations.resourceFolder = root + QStringLiteral("share/lumora/");
    locations.settingsFolder = root + QStringLiteral("home/.config/lumora/");
    locations.dataFolder = root + QStringLiteral("home/.local/share/lumora/");
    QVERIFY(QDir().mkpath(locations.resourceFolder));
    const QString installed = locations.resourceFolder + QStringLiteral("geci.mdb");
    QVERIFY(testutil::makeLyricsDatabase(installed));
    QVERIFY(QFile::setPermissions(installed, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

    prepareUserFolders(locations);
    QVERIFY(QFileInfo(locations.settingsFolder).isDir());
    QVERIFY(QFileInfo(locations.dataFolder + QStringLiteral("downfile")).isDir());
    const QString lyrics = locations.dataFolder + QStringLiteral("geci.mdb");
    QCOMPARE(testutil::readFile(lyrics), testutil::readFile(installed));
    QVERIFY(QFile::permissions(lyrics) & QFile::WriteOwner);

    // The user's lyrics stay through later starts.
    QVERIFY(QFile::remove(lyrics));
    const QList<std::pair<QString, QString>> mine{{QStringLiteral("王菲-红豆"), QStringLiteral("还没好好地感受")}};
    QVERIFY(testutil::makeLyricsDatabase(lyrics, mine));
    prepareUserFolders(locations);
    QCOMPARE(testutil::lyricsRows(lyrics), mine);
}

namespace {

bool makeRaw(const QByteArray &fsPath, bool folder)
{
    if (folder)
        return ::mkdir(fsPath.constData(), 0755) == 0;
    const int fd = ::open(fsPath.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    return fd >= 0 && ::close(fd) == 0;
}

} // namespace

void TstPaths::fileNamesThatAreNoUtf8_data()
{
    QTest::addColumn<QList<QByteArray>>("onDisk"); // below the test folder; ending in "/": a folder
    QTest::addColumn<QByteArray>("fsPath");        // the bytes named
    QTest::addColumn<QString>("text");             // as the program reads them
    QTest::addColumn<QByteArray>("found");         // the bytes the text leads back to
    const QByteArray gbk = "\xD2\xA1\xB9\xF6.lpl"; // 摇滚.lpl in GBK
    QTest::newRow("GBK name in a UTF-8 folder") << QList<QByteArray>{"歌单/", "歌单/" + gbk} << "歌单/" + gbk
                                                << QStringLiteral("歌单/摇滚.lpl") << "歌单/" + gbk;
    QTest::newRow("GBK folder, UTF-8 name")
        << QList<QByteArray>{"\xB8\xE8/", "\xB8\xE8/摇滚.lpl"} << QByteArray("\xB8\xE8/摇滚.lpl")
        << QStringLiteral("歌/摇滚.lpl") << QByteArray("\xB8\xE8/摇滚.lpl");
    QTest::newRow("UTF-8 wins where both exist")
        << QList<QByteArray>{"both/", "both/" + gbk, "both/摇滚.lpl"} << "both/" + gbk
        << QStringLiteral("both/摇滚.lpl") << QByteArray("both/摇滚.lpl");
    QTest::newRow("a new file is UTF-8") << QList<QByteArray>{"new/"} << QByteArray("new/摇滚.lpl")
                                         << QStringLiteral("new/摇滚.lpl") << QByteArray("new/摇滚.lpl");
    QTest::newRow("bytes that are no text either")
        << QList<QByteArray>{"odd/", "odd/\xFF\xFE"} << QByteArray("odd/\xFF\xFE")
        << QStringLiteral("odd/") + QString(2, QChar::ReplacementCharacter)
        << QByteArray("odd/\xEF\xBF\xBD\xEF\xBF\xBD");
}

// Archives from Chinese Windows hold GBK file names: read as text, such a
// name leads back to its own bytes.
void TstPaths::fileNamesThatAreNoUtf8()
{
    QFETCH(QList<QByteArray>, onDisk);
    QFETCH(QByteArray, fsPath);
    QFETCH(QString, text);
    QFETCH(QByteArray, found);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray root = QFile::encodeName(dir.path()) + '/';
    for (const QByteArray &item : onDisk)
        QVERIFY2(makeRaw(root + item.chopped(item.endsWith('/') ? 1 : 0), item.endsWith('/')), item.constData());
    const QString shown = text::fileNameText(root + fsPath);
    QCOMPARE(shown, dir.path() + u'/' + text);
    QCOMPARE(fileSystemPath(shown), root + found);
}

void TstPaths::argumentsKeepTheirBytes()
{
    QByteArray program = "lumora", gbk = "/m/\xD2\xA1\xB9\xF6.lpl", utf8 = "/m/后来.mp3", web = "http://x/a.mp3";
    char *argv[] = {program.data(), gbk.data(), utf8.data(), web.data(), nullptr};
    const StartupContext context = StartupContext::fromApplication(4, argv);
    QCOMPARE(context.arguments, (QStringList{QStringLiteral("/m/摇滚.lpl"), QStringLiteral("/m/后来.mp3"),
                                             QStringLiteral("http://x/a.mp3")}));
}

QTEST_GUILESS_MAIN(TstPaths)
#include "tst_paths.moc"
