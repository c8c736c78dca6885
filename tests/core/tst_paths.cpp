// Where a copy of the program keeps its files: beside itself, or, installed,
// in the prefix's share folder and the user's XDG folders.
#include "core/Paths.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace lumora;

class TstPaths : public QObject
{
    Q_OBJECT

private slots:
    void fileLocationsByCopy_data();
    void fileLocationsByCopy();
    void preparedDataFolderGetsWritableLyrics();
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
    QTest::newRow("portable copy") << true << true << false << "" << "" << bin << bin + "icons/" << bin << bin;
    QTest::newRow("bare program") << true << false << false << "" << "" << bin << bin + "icons/" << bin << bin;
    QTest::newRow("portable copy beside an installed share")
        << true << true << true << "" << "" << bin << bin + "icons/" << bin << bin;
    QTest::newRow("read-only prefix") << false << false << true << "" << "" << share << icons << config << data;
    QTest::newRow("read-only prefix, XDG folders set")
        << false << false << true << "home/cfg" << "home/dat/" << share << icons << "home/cfg/lumora/"
        << "home/dat/lumora/";
    QTest::newRow("read-only prefix, relative XDG folders ignored")
        << false << false << true << "cfg" << "./dat" << share << icons << config << data;
    // ~/.local/bin, or /usr/bin for root: writable, but installed.
    QTest::newRow("writable prefix") << true << false << true << "" << "" << share << icons << config << data;
    QTest::newRow("read-only portable copy") << false << true << false << "" << "" << bin << bin + "icons/" << config
                                             << data;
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

QTEST_GUILESS_MAIN(TstPaths)
#include "tst_paths.moc"
