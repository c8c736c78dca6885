// The real program, sent the signals a logout, a shutdown or a kill sends.
#include "playlist/ListFile.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace lumora;

namespace {

// A list record whose bytes after the counted text are not zero, as older
// programs left them: a save by this program clears them, which shows that
// the list was written.
QByteArray oldRecord(const QByteArray &name, const QByteArray &address)
{
    return testutil::recordField(static_cast<int>(name.size()), name, ListNameCapacity, '\xAA') +
           testutil::recordField(static_cast<int>(address.size()), address, ListAddressCapacity, '\xAA');
}


// The program is the only one of its user: no session bus, and its instance
// socket in a runtime folder of its own, so no other run takes its place.
void isolateInstance(QProcessEnvironment &env, const QString &programFolder)
{
    const QString runtime = programFolder + QStringLiteral("run");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/lumora-test-bus"));
    env.insert(QStringLiteral("LUMORA_MODULE_DIR"), QStringLiteral(LUMORA_MODULE_DIR));
}

} // namespace

class TstTermination : public QObject
{
    Q_OBJECT

private slots:
    void signalSavesAndEnds_data();
    void signalSavesAndEnds();
    void signalDuringStartErrorKeepsUnreadableList();
};

void TstTermination::signalSavesAndEnds_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("listSavable");
    QTest::newRow("SIGTERM") << SIGTERM << true;
    QTest::newRow("SIGINT") << SIGINT << true;
    QTest::newRow("SIGHUP") << SIGHUP << true;
    QTest::newRow("SIGTERM, list cannot be saved") << SIGTERM << false;
}

void TstTermination::signalSavesAndEnds()
{
    QFETCH(int, signal);
    QFETCH(bool, listSavable);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pf = dir.path() + u'/';
    const QString program = pf + QStringLiteral("lumora");
    QVERIFY(QFile::copy(QStringLiteral(LUMORA_PROGRAM), program));
    QVERIFY(testutil::installSkins(dir.path()));
    QVERIFY(testutil::makeLyricsDatabase(pf + QStringLiteral("geci.mdb")));
    QVERIFY(testutil::writeFile(pf + QStringLiteral("lumora.ini"), "[Setup]\ninstall=y\n"));
    QVERIFY(QDir().mkpath(pf + QStringLiteral("lists")));
    const QString list = pf + QStringLiteral("lists/songs.lpl");
    const QByteArray old = oldRecord("Beyond-\xBA\xA3\xC0\xAB\xCC\xEC\xBF\xD5", "/music/hktk.mp3") +
                           oldRecord("\xCD\xF5\xB7\xC6-\xBA\xEC\xB6\xB9", "/music/hd.mp3");
    QVERIFY(testutil::writeFile(list, old));

    QProcess lumora;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LUMORA_MPV_AO"), QStringLiteral("null"));
    env.insert(QStringLiteral("HOME"), pf + QStringLiteral("home"));
    isolateInstance(env, pf);
    lumora.setProcessEnvironment(env);
    lumora.setWorkingDirectory(dir.path());
    lumora.start(program, {list});
    QVERIFY(lumora.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(testutil::catches(lumora.processId(), signal), 15000);
    // Give the start-up time to read the list before it goes away.
    QTest::qWait(500);
    if (!listSavable) {
        // The folder of the list is gone and a file stands in its place.
        QVERIFY(QDir(pf + QStringLiteral("lists")).removeRecursively());
        QVERIFY(testutil::writeFile(pf + QStringLiteral("lists"), "not a folder"));
    }
    QVERIFY(::kill(static_cast<pid_t>(lumora.processId()), signal) == 0);

    // It ends by itself, with no dialog to answer.
    QVERIFY(lumora.waitForFinished(15000));
    QCOMPARE(lumora.exitStatus(), QProcess::NormalExit);
    QCOMPARE(lumora.exitCode(), 0);
    const QByteArray settings = testutil::readFile(pf + QStringLiteral("lumora.ini"));
    QVERIFY2(settings.contains("\ntop="), settings.constData());
    if (listSavable) {
        QVERIFY2(settings.contains("\nlbfile=" + list.toUtf8() + '\n'), settings.constData());
        PlaylistEntries saved;
        readListFile(list, saved);
        QCOMPARE(saved.size(), 2);
        QVERIFY(testutil::readFile(list) != old); // written anew
    } else {
        // Reported, and kept in a new file in the data folder, which is
        // remembered instead of the name that could not be written.
        const QByteArray errors = lumora.readAllStandardError();
        QVERIFY2(errors.contains("lumora: " + list.toUtf8()), errors.constData());
        QVERIFY2(!settings.contains("\nlbfile=" + list.toUtf8() + '\n'), settings.constData());
        const QStringList kept = QDir(pf).entryList({QStringLiteral("songs-*.lpl")}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        QVERIFY2(settings.contains("\nlbfile=" + (pf + kept.first()).toUtf8() + '\n'), settings.constData());
        QVERIFY2(errors.contains(kept.first().toUtf8()), errors.constData());
        PlaylistEntries saved;
        readListFile(pf + kept.first(), saved);
        QCOMPARE(saved.size(), 2);
    }
}

void TstTermination::signalDuringStartErrorKeepsUnreadableList()
{
    // File modes must bite: as root, this runs again as the user nobody.
    const testutil::Rerun rerun = testutil::rerunAsUnprivilegedUser();
    if (rerun.done) {
        QVERIFY2(rerun.passed, rerun.output.constData());
        return;
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pf = dir.path() + u'/';
    const QString program = pf + QStringLiteral("lumora");
    QVERIFY(QFile::copy(QStringLiteral(LUMORA_PROGRAM), program));
    QVERIFY(testutil::installSkins(dir.path()));
    QVERIFY(testutil::makeLyricsDatabase(pf + QStringLiteral("geci.mdb")));
    QVERIFY(testutil::writeFile(pf + QStringLiteral("lumora.ini"), "[Setup]\ninstall=y\n"));
    const QString list = pf + QStringLiteral("locked.lpl");
    const QByteArray old = oldRecord("Beyond-\xBA\xA3\xC0\xAB\xCC\xEC\xBF\xD5", "/music/hktk.mp3");
    QVERIFY(testutil::writeFile(list, old));
    QVERIFY(QFile::setPermissions(list, QFile::WriteOwner)); // not readable, not even by its owner

    QProcess lumora;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), pf + QStringLiteral("home"));
    isolateInstance(env, pf);
    lumora.setProcessEnvironment(env);
    lumora.setWorkingDirectory(dir.path());
    lumora.start(program, {list});
    QVERIFY(lumora.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(testutil::catches(lumora.processId(), SIGTERM), 15000);
    QTest::qWait(1000); // the start-up's error box about the list is up
    QVERIFY(::kill(static_cast<pid_t>(lumora.processId()), SIGTERM) == 0);
    QVERIFY(lumora.waitForFinished(15000));
    QCOMPARE(lumora.exitCode(), 0);
    QVERIFY(QFile::setPermissions(list, QFile::ReadOwner | QFile::WriteOwner));
    QCOMPARE(testutil::readFile(list), old);
}

QTEST_GUILESS_MAIN(TstTermination)
#include "tst_termination.moc"
