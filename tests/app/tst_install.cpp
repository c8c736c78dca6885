// The real install: `cmake --install` of this build into a prefix of its
// own, and the installed program run from it, read-only, by a user.
#include "app/Application.h"
#include "app/DesktopIntegration.h"
#include "core/Paths.h"
#include "playlist/ListFile.h"
#include "support/Fixtures.h"
#include "support/TestUtil.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QIcon>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace lumora;

namespace {

// Installs the build into `prefix`; the tool's output when it fails.
QByteArray install(const QString &prefix)
{
    QProcess cmake;
    cmake.setProcessChannelMode(QProcess::MergedChannels);
    cmake.start(QStringLiteral(LUMORA_CMAKE),
                {QStringLiteral("--install"), QStringLiteral(LUMORA_BUILD_DIR), QStringLiteral("--prefix"), prefix});
    if (!cmake.waitForFinished(120000) || cmake.exitStatus() != QProcess::NormalExit || cmake.exitCode() != 0)
        return cmake.readAll() + "(cmake --install failed)";
    return {};
}

// Every file and folder under `folder` with its size, mode and time: what
// a write or a new file would change.
QStringList snapshot(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        entries << QStringLiteral("%1 %2 %3 %4")
                       .arg(QDir(folder).relativeFilePath(info.filePath()))
                       .arg(info.size())
                       .arg(int(info.permissions()), 0, 16)
                       .arg(info.lastModified().toMSecsSinceEpoch());
    }
    entries.sort();
    return entries;
}

void setWritable(const QString &folder, bool writable)
{
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QStringList paths{folder};
    while (it.hasNext())
        paths << it.next();
    for (const QString &path : paths) {
        if (QFileInfo(path).isSymLink())
            continue;
        const auto modes = QFile::permissions(path);
        QFile::setPermissions(path, writable ? modes | QFile::WriteOwner
                                             : modes & ~(QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther |
                                                         QFile::WriteUser));
    }
}

// The first MimeType of a desktop entry or the type of a mime package.
QByteArray valueAfter(const QByteArray &text, const QByteArray &key, char end)
{
    const qsizetype at = text.indexOf(key);
    if (at < 0)
        return {};
    const qsizetype from = at + key.size();
    return text.mid(from, text.indexOf(end, from) - from);
}

// Whether process `pid` has a handler for SIGTERM yet.
bool catchesTerm(qint64 pid)
{
    const QByteArray status = testutil::readFile(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    }
    return false;
}

// Whether process `pid` holds `file` open (the player reading a song).
bool holdsOpen(qint64 pid, const QString &file)
{
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString &fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFileInfo(fds + u'/' + fd).symLinkTarget() == file)
            return true;
    }
    return false;
}

} // namespace

class TstInstall : public QObject
{
    Q_OBJECT

private slots:
    void installsTheLayout();
    void installedCopyKeepsUserFilesInHome();

private:
    // Runs the installed program as an unprivileged user (file modes apply
    // to it) with `home` as its home, ends it with SIGTERM once `ready`.
    void runInstalled(const QString &prefix, const QString &home, const QStringList &arguments,
                      const std::function<bool(qint64)> &ready);
};

void TstInstall::installsTheLayout()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString prefix = dir.path() + u'/';
    const QByteArray failure = install(dir.path());
    QVERIFY2(failure.isEmpty(), failure.constData());

    QStringList expected{QStringLiteral("bin/lumora"),
                         QStringLiteral("lib/lumora/lumora-mail.so"),
                         QStringLiteral("lib/lumora/lumora-print.so"),
                         QStringLiteral("lib/lumora/lumora-tags.so"),
                         QStringLiteral("lib/lumora/lumora-instance.so"),
                         QStringLiteral("share/lumora/help.htm"),
                         QStringLiteral("share/lumora/help-main.png"),
                         QStringLiteral("share/lumora/lumora.svg"),
                         QStringLiteral("share/lumora/geci.mdb"),
                         QStringLiteral("share/icons/hicolor/scalable/apps/lumora.svg"),
                         QStringLiteral("share/applications/lumora.desktop"),
                         QStringLiteral("share/mime/packages/lumora.xml")};
    for (const QString &skin : QDir(QStringLiteral(LUMORA_SOURCE_DIR "/skins")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        expected << QStringLiteral("share/lumora/%1/skin.ini").arg(skin);
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        expected << QStringLiteral("share/icons/hicolor/%1x%1/apps/lumora.png").arg(size);
    for (const QString &file : expected)
        QVERIFY2(QFileInfo(prefix + file).isFile(), qPrintable(file));
    QVERIFY(QFileInfo(prefix + QStringLiteral("bin/lumora")).isExecutable());
    QCOMPARE(QDir(prefix).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("bin"), QStringLiteral("lib"), QStringLiteral("share")}));
    // The installed database is empty, whatever the build folder's gathered.
    QCOMPARE(testutil::lyricsRows(prefix + QStringLiteral("share/lumora/geci.mdb")).size(), 0);

    const QString entry = prefix + QStringLiteral("share/applications/lumora.desktop");
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(QStringLiteral("desktop-file-validate"), {entry});
    QVERIFY(validate.waitForFinished(30000));
    const QByteArray complaints = validate.readAll();
    QVERIFY2(validate.exitCode() == 0 && complaints.isEmpty(), complaints.constData());

    // The installed type of list files is the one the first run registers
    // in the user's folders, and the entry opens it.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    firstRunSteps(StartupContext(prefix + QStringLiteral("bin/"), prefix + QStringLiteral("bin/lumora"), {})).at(1)();
    const QByteArray registered =
        valueAfter(testutil::readFile(home.filePath(QStringLiteral("data/mime/packages/lumorafile.xml"))),
                   "<mime-type type=\"", '"');
    QVERIFY(!registered.isEmpty());
    const QByteArray package = testutil::readFile(prefix + QStringLiteral("share/mime/packages/lumora.xml"));
    QCOMPARE(valueAfter(package, "<mime-type type=\"", '"'), registered);
    QVERIFY(package.contains("<glob pattern=\"*.lpl\"/>"));
    QCOMPARE(valueAfter(testutil::readFile(entry), "\nMimeType=", ';'), registered);
    // shared-mime-info reads the package as written.
    QProcess update;
    update.start(QStringLiteral("update-mime-database"), {prefix + QStringLiteral("share/mime")});
    QVERIFY(update.waitForFinished(30000));
    QCOMPARE(update.exitCode(), 0);
    QVERIFY(testutil::readFile(prefix + QStringLiteral("share/mime/globs2")).contains(registered + ":*.lpl"));

    // The window icon comes from the installed icon theme, as PNGs.
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QIcon icon = programIcon(fileLocations(prefix + QStringLiteral("bin/"), env));
    const QList<QSize> sizes = icon.availableSizes();
    for (const int size : {16, 32, 48, 128})
        QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
}

void TstInstall::runInstalled(const QString &prefix, const QString &home, const QStringList &arguments,
                              const std::function<bool(qint64)> &ready)
{
    QProcess lumora;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LUMORA_MPV_AO"), QStringLiteral("null"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    lumora.setProcessEnvironment(env);
    lumora.setWorkingDirectory(home);
    const QString program = prefix + QStringLiteral("bin/lumora");
    // As root, the user nobody: setpriv runs the program in its own process.
    if (geteuid() == 0)
        lumora.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                            QStringLiteral("--clear-groups"), QStringLiteral("--"), program} +
                                                    arguments);
    else
        lumora.start(program, arguments);
    QVERIFY(lumora.waitForStarted());
    const qint64 pid = lumora.processId();
    QTRY_VERIFY_WITH_TIMEOUT(catchesTerm(pid) && ready(pid), 20000);
    QVERIFY(::kill(static_cast<pid_t>(pid), SIGTERM) == 0);
    QVERIFY(lumora.waitForFinished(20000));
    const QByteArray errors = lumora.readAllStandardError();
    QVERIFY2(lumora.exitStatus() == QProcess::NormalExit && lumora.exitCode() == 0, errors.constData());
}

void TstInstall::installedCopyKeepsUserFilesInHome()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The user nobody reaches the prefix, the song and the home.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7755)));
    const QString prefix = dir.filePath(QStringLiteral("prefix")) + u'/';
    const QByteArray failure = install(prefix);
    QVERIFY2(failure.isEmpty(), failure.constData());
    const QString song = dir.filePath(QStringLiteral("song.mp3"));
    QVERIFY(testutil::makeTone(song, 30, QStringLiteral("libmp3lame"), QStringLiteral("mp3")));
    const QString home = dir.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    QVERIFY(QFile::setPermissions(home, QFileDevice::Permissions(0x7777)));
    setWritable(prefix, false);
    const auto writableAgain = qScopeGuard([&] { setWritable(prefix, true); }); // to be removed
    const QStringList installed = snapshot(prefix);

    // The first start: a song on the command line goes into the default list.
    runInstalled(prefix, home, {song}, [&](qint64 pid) { return holdsOpen(pid, song); });
    if (QTest::currentTestFailed())
        return;
    const QString config = home + QStringLiteral("/config/lumora/");
    const QString data = home + QStringLiteral("/data/lumora/");
    const QString list = data + QStringLiteral("my.lpl");
    const QByteArray settings = testutil::readFile(config + QStringLiteral("lumora.ini"));
    QVERIFY2(settings.contains("\nlbfile=" + list.toUtf8() + '\n'), settings.constData());
    PlaylistEntries saved;
    readListFile(list, saved);
    QCOMPARE(saved.size(), 1);
    QVERIFY(QFileInfo(data + QStringLiteral("downfile")).isDir());
    QCOMPARE(testutil::lyricsRows(data + QStringLiteral("geci.mdb")).size(), 0);
    QVERIFY(QFile::permissions(data + QStringLiteral("geci.mdb")) & QFile::WriteOwner);
    // The first run registered list files in the user's folders.
    const QString userType = home + QStringLiteral("/data/mime/packages/lumorafile.xml");
    QVERIFY(QFileInfo::exists(userType));

    // The second start reads both back: the list it saves again still holds
    // the song, and install=y keeps the first-run steps from coming again.
    QVERIFY(QFile::remove(userType));
    // Ready once the first entry's lyrics were looked up, in the user's database.
    runInstalled(prefix, home, {}, [&](qint64 pid) { return holdsOpen(pid, data + QStringLiteral("geci.mdb")); });
    if (QTest::currentTestFailed())
        return;
    PlaylistEntries again;
    readListFile(list, again);
    QCOMPARE(again.size(), 1);
    QVERIFY(!QFileInfo::exists(userType));

    QCOMPARE(snapshot(prefix), installed);
}

QTEST_MAIN(TstInstall)
#include "tst_install.moc"
