// One player per user and MPRIS2, on a session bus of the test's own (a
// private dbus-daemon): the real program driven by playerctl and QtDBus,
// and the MPRIS object around a window with a stand-in player.
#include "app/Application.h"
#include "app/Mpris.h"
#include "app/SingleInstance.h"
#include "lyrics/LyricsSource.h"
#include "playlist/ListFile.h"
#include "playlist/PlayQueue.h"
#include "playlist/PlaylistEntries.h"
#include "playlist/PlaylistModel.h"
#include "support/FakePlayer.h"
#include "support/Fixtures.h"
#include "support/TestUtil.h"
#include "tags/CoverStore.h"
#include "text/Gbk.h"
#include "ui/DialogAnswerer.h"
#include "ui/LyricsPanel.h"
#include "ui/MainWindow.h"
#include "ui/PlaylistBox.h"

#include <QAction>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QItemSelectionModel>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <cmath>
#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumora;

namespace {

// playerctl's "-p lumora" means the last part of this name, so the helper playerctl() and the
// QtDBus calls address the same object.
const QString MprisName = QStringLiteral("org.mpris.MediaPlayer2.lumora");
const QString MprisPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString RootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
// An explicit address that nobody listens on. Leaving the variable unset would not do, because the
// D-Bus library then looks for a session bus by itself and could find a real one.
const QString NoBus = QStringLiteral("unix:path=/nonexistent/lumora-test-bus");

// A list record whose bytes after the counted text are not zero, as older
// programs left them: a save by this program clears them.
QByteArray oldRecord(const QString &name, const QString &address)
{
    // The counts are bytes, not characters: "刘若英-后来" is six characters but 11 bytes in GBK, two
    // for each of the five Chinese ones and one for the hyphen. The address is stored in the file
    // system's encoding instead.
    const QByteArray n = text::toGbk(name);
    const QByteArray a = QFile::encodeName(address);
    return testutil::recordField(static_cast<int>(n.size()), n, ListNameCapacity, '\xAA') +
           testutil::recordField(static_cast<int>(a.size()), a, ListAddressCapacity, '\xAA');
}

// Records the PropertiesChanged signals of the player interface.
class ChangeSpy : public QObject
{
    Q_OBJECT

public:
    // In order of arrival. Signals come in through the event loop, so a test waits with
    // QTRY_VERIFY before it looks at the last one.
    QList<QVariantMap> changes;

public slots:
    // The parameter types must match the SLOT() text given to QDBusConnection::connect(), which
    // finds the slot by its signature. The third argument, the list of invalidated names, is not
    // recorded.
    void changed(const QString &interface, const QVariantMap &properties, const QStringList &)
    {
        // PropertiesChanged is one signal for every interface of the object and names the
        // interface in its first argument, so changes of the root interface are dropped here.
        if (interface == PlayerInterface)
            changes << properties;
    }
};

} // namespace

// QtTest runs the slots in the order they are declared, and part of this class depends on it.
// playPauseAndMetadataWithPlayerctl() starts the real program, nextAndPrevious() and
// secondLaunchHandsOverOnTheBus() go on from the state it leaves, and quitSavesAndEnds() ends it
// and looks at what it saved. The tests of the window in this process call makeWindow() instead
// and get a fresh one each, and the socket tests start processes of their own.
class TstDbus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    // The MPRIS object around a window with a stand-in player.
    void modesRoundTrip();
    void volumeBothWays();
    void metadataOfAChineseSong();
    void artUrlOfTheCover();
    void rootProperties();
    void remoteAsksTheWindowForTheRest_data();
    void remoteAsksTheWindowForTheRest();
    void openUriRefusesWhatItCannotTake_data();
    void openUriRefusesWhatItCannotTake();
    void commandLinesWaitForTheHandOver();
    void handedOverCommandLinesAreBounded_data();
    void handedOverCommandLinesAreBounded();
    void socketPlaceIsTheUsersOwn_data();
    void socketPlaceIsTheUsersOwn();

    // The real program.
    void playPauseAndMetadataWithPlayerctl();
    void nextAndPrevious();
    void secondLaunchHandsOverOnTheBus();
    void quitSavesAndEnds();
    void socketFallbackHandsOver();
    void staleSocketDoesNotBlock();
    void foreignSocketFolderInTmpKeepsOnePlayer_data();
    void foreignSocketFolderInTmpKeepsOnePlayer();

private:
    QString makeProgramFolder(QTemporaryDir &dir, bool withList);
    QProcessEnvironment programEnvironment(const QString &programFolder, bool bus) const;
    QVariant property(const QString &interface, const QString &name);
    QVariantMap metadata();
    bool setProperty(const QString &interface, const QString &name, const QVariant &value);
    bool call(const QString &interface, const QString &method, const QVariantList &arguments = {});
    QDBusMessage reply(const QString &service, const QString &path, const QString &interface, const QString &method,
                       const QVariantList &arguments);
    QString playerctl(const QStringList &arguments) const;
    bool mprisNameOnBus();
    void makeWindow();
    QString songPath(int i) const { return songs_.filePath(SongNames[i] + QStringLiteral(".mp3")); }

    // Names have the form artist-title, which the metadata tests expect to see split: "刘若英-后来"
    // becomes the artist 刘若英 and the title 后来. The index is also the row in the list file and in
    // the window's playlist.
    static inline const QString SongNames[] = {QStringLiteral("刘若英-后来"), QStringLiteral("张学友-吻别"),
                                               QStringLiteral("王菲-红豆")};

    QProcess daemon_;
    // Printed by the daemon at its start; programEnvironment() and playerctl() pass it on to the
    // processes they prepare.
    QString address_;
    QTemporaryDir songs_;
    QTemporaryDir runtime_; // XDG_RUNTIME_DIR of the programs, mode 0700
    // A copy of the first song under another name. It is in no list file, so finding it in row 3
    // shows that a command line was handed over.
    QString extraSong_;
    // The client's own connection to the bus.
    std::unique_ptr<QDBusConnection> client_;

    // The real program, across the test functions that drive it.
    QTemporaryDir programDir_;
    QString programFolder_;
    // Lives across several test functions. cleanup() leaves it alone, and cleanupTestCase() kills
    // it if it still runs.
    std::unique_ptr<QProcess> program_;

    // The window and its MPRIS object in this process.
    std::unique_ptr<QTemporaryDir> windowDir_;
    // Made in makeWindow() and handed to the window; this class never deletes it. cleanup() does
    // not reset the pointer, so it may be used only in a test that has called makeWindow().
    FakePlayer *player_ = nullptr;
    std::unique_ptr<MainWindow> main_;
    // Built around *main_, so it must go first: declared after the window, it is also destroyed
    // before it.
    std::unique_ptr<Mpris> mpris_;
};

// The order matters. The daemon must have printed its address before the environment and the
// client can use it, and the songs must exist before their paths go into the list file of the
// program folder.
void TstDbus::initTestCase()
{
    QVERIFY(songs_.isValid() && runtime_.isValid() && programDir_.isValid());
    // With --nofork the daemon stays the direct child of this QProcess, so kill() in
    // cleanupTestCase() reaches it. --print-address makes it write its address as a line on
    // standard output.
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--print-address"), QStringLiteral("--nofork")});
    QVERIFY2(daemon_.waitForStarted(), "dbus-daemon");
    // canReadLine() is true only once a whole line is there, so the address cannot be read half
    // written.
    QTRY_VERIFY_WITH_TIMEOUT(daemon_.canReadLine(), 10000);
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    QVERIFY(!address_.isEmpty());
    // This process's session bus is the private one too.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
    // A connection of its own beside QDBusConnection::sessionBus(), on which this process
    // registers its MPRIS object. Calls thus travel through the daemon as those of another program
    // would. The environment variable is set before the tests ask for sessionBus(), because Qt
    // keeps that connection once it is made.
    client_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, QStringLiteral("client")));
    QVERIFY(client_->isConnected());

    // Tones of 60 seconds: long enough to be still playing while playerctl is run several times,
    // and the length that is later checked as more than 59000000 microseconds.
    for (int i = 0; i < 3; ++i)
        QVERIFY2(testutil::makeTone(songPath(i), 60, QStringLiteral("libmp3lame"), QStringLiteral("mp3")), "ffmpeg");
    extraSong_ = songs_.filePath(QStringLiteral("陈奕迅-十年.mp3"));
    QVERIFY(QFile::copy(songPath(0), extraSong_));
    programFolder_ = makeProgramFolder(programDir_, true);
    QVERIFY(!programFolder_.isEmpty());
}

// The program is still running here only when a test failed before quitSavesAndEnds() ended it.
// The client lets go of its connection before the daemon is killed.
void TstDbus::cleanupTestCase()
{
    if (program_ && program_->state() != QProcess::NotRunning) {
        program_->kill();
        program_->waitForFinished();
    }
    client_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    daemon_.kill();
    daemon_.waitForFinished();
}

// Runs after every test function, also after those that made no window, where the resets do
// nothing. The order is the reverse of makeWindow(): the MPRIS object, then the window it is built
// on, then the folder the window's files are in.
void TstDbus::cleanup()
{
    mpris_.reset();
    main_.reset();
    windowDir_.reset();
}

// Fills a fresh folder with a copy of the real program and what it needs, and returns the path
// with a slash at its end, or an empty string when a step failed. QFile::copy() does not
// overwrite, so a folder can be filled only once.
QString TstDbus::makeProgramFolder(QTemporaryDir &dir, bool withList)
{
    const QString pf = dir.path() + u'/';
    if (!QFile::copy(QStringLiteral(LUMORA_PROGRAM), pf + QStringLiteral("lumora")) ||
        !testutil::installSkins(dir.path()) || !testutil::makeLyricsDatabase(pf + QStringLiteral("geci.mdb")) ||
        !testutil::writeFile(pf + QStringLiteral("lumora.ini"), "[Setup]\ninstall=y\n"))
        return {};
    if (withList) {
        // Row i is SongNames[i] at songPath(i). The records carry the 0xAA filling of oldRecord(),
        // so a file written again by the program differs from this one even where names and
        // addresses are the same.
        QByteArray list;
        for (int i = 0; i < 3; ++i)
            list += oldRecord(SongNames[i], songPath(i));
        if (!testutil::writeFile(pf + QStringLiteral("songs.lpl"), list))
            return {};
    } else {
        // A second launch gets no settings file at all. If one is there afterwards, the launch has
        // acted as a player of its own instead of handing its command line over.
        QFile::remove(pf + QStringLiteral("lumora.ini"));
    }
    return pf;
}

// Keeps a started program away from the real desktop: no visible window, no sound, a home inside
// its own program folder. The runtime folder is shared by all programs started this way, so that
// two launches can meet at the same socket; `bus` chooses between the private bus and an address
// that cannot be reached.
QProcessEnvironment TstDbus::programEnvironment(const QString &programFolder, bool bus) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LUMORA_MPV_AO"), QStringLiteral("null"));
    env.insert(QStringLiteral("LUMORA_MODULE_DIR"), QStringLiteral(LUMORA_MODULE_DIR));
    env.insert(QStringLiteral("HOME"), programFolder + QStringLiteral("home"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus ? address_ : NoBus);
    // Built with the sanitizers, a program whose session bus cannot be
    // reached sometimes ends with Qt 6.4's half-made bus connection still
    // allocated, which LeakSanitizer reports as the program's failure.
    if (!bus && env.contains(QStringLiteral("ASAN_OPTIONS")))
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    return env;
}

// BlockWithGui keeps the event loop running while it waits. That is needed because the object
// asked is often in this very process and thread, and with a plain blocking call it could not
// answer before the timeout. An error or a timeout gives an invalid QVariant.
QVariant TstDbus::property(const QString &interface, const QString &name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        MprisName, MprisPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << interface << name;
    const QDBusMessage reply = client_->call(get, QDBus::BlockWithGui, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

// The map travels as a variant inside the reply, and QtDBus hands such a nested a{sv} over as a
// QDBusArgument still to be unpacked. When the property could not be read, the result is an empty
// map.
QVariantMap TstDbus::metadata()
{
    const QVariant value = property(PlayerInterface, QStringLiteral("Metadata"));
    if (!value.canConvert<QDBusArgument>())
        return {};
    return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
}

// Set takes its value as a D-Bus variant, hence the QDBusVariant around it. True means that the
// call was answered without an error, not that the value was taken over: a test reads it back to
// know.
bool TstDbus::setProperty(const QString &interface, const QString &name, const QVariant &value)
{
    QDBusMessage set = QDBusMessage::createMethodCall(
        MprisName, MprisPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    set << interface << name << QVariant::fromValue(QDBusVariant(value));
    return client_->call(set, QDBus::BlockWithGui, 10000).type() == QDBusMessage::ReplyMessage;
}

// True when the method of the MPRIS object answered normally. Tests that need the name of an error
// use reply() itself.
bool TstDbus::call(const QString &interface, const QString &method, const QVariantList &arguments)
{
    return reply(MprisName, MprisPath, interface, method, arguments).type() == QDBusMessage::ReplyMessage;
}

// Returns the answer as it came, error messages included, so the tests of refusals can compare
// errorName(). The service and the path are free, because the SingleInstance object is called
// through it too.
QDBusMessage TstDbus::reply(const QString &service, const QString &path, const QString &interface,
                            const QString &method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return client_->call(message, QDBus::BlockWithGui, 10000);
}

// Runs playerctl against the private bus and returns its trimmed standard output, which is empty
// for commands that print nothing. When the program hangs, the text in parentheses comes back, so
// a comparison fails with a readable reason.
QString TstDbus::playerctl(const QStringList &arguments) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("playerctl"), QStringList{QStringLiteral("-p"), QStringLiteral("lumora")} + arguments);
    if (!process.waitForFinished(10000))
        return QStringLiteral("(playerctl did not end)");
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Asks the daemon who owns the name, not the program itself, so it works before the program is up
// and after it has ended.
bool TstDbus::mprisNameOnBus()
{
    return client_->interface()->isServiceRegistered(MprisName);
}

void TstDbus::makeWindow()
{
    windowDir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(testutil::writeFile(windowDir_->filePath(QStringLiteral("lumora.ini")), "[Setup]\ninstall=y\n"));
    QVERIFY(testutil::installSkins(windowDir_->path()));
    QVERIFY(testutil::makeLyricsDatabase(windowDir_->filePath(QStringLiteral("geci.mdb"))));
    player_ = new FakePlayer;
    main_ = std::make_unique<MainWindow>(
        StartupContext{windowDir_->path() + u'/', windowDir_->filePath(QStringLiteral("lumora")), {}}, player_);
    main_->startUp();
    for (int i = 0; i < 3; ++i)
        main_->addEntry(SongNames[i], songPath(i));
    // PlayPause on a stopped player starts with the selected row, so the tests can count on
    // SongNames[0] being played first.
    main_->findChild<PlaylistBox *>(QStringLiteral("playlistBox"))->setSelectedRow(0);
    main_->show();
    mpris_ = createMpris(main_.get());
    QVERIFY(mpris_->registerOn(QDBusConnection::sessionBus()));
    // The plain name has to be obtained, so the MPRIS object of the test before must have given it
    // up; cleanup() sees to that.
    QCOMPARE(mpris_->serviceName(), MprisName);
}

// The window has three play modes, MPRIS two properties. Sequential shows as LoopStatus "Playlist"
// without Shuffle, repeat one as "Track", and random as "Playlist" with Shuffle. Each direction is
// checked: a property set on the bus checks the menu action, and a triggered action shows on the
// bus.
void TstDbus::modesRoundTrip()
{
    makeWindow();
    auto *sequential = main_->findChild<QAction *>(QStringLiteral("sequentialAction"));
    auto *random = main_->findChild<QAction *>(QStringLiteral("randomAction"));
    auto *repeatOne = main_->findChild<QAction *>(QStringLiteral("repeatOneAction"));
    QVERIFY(sequential->isChecked());
    QCOMPARE(property(PlayerInterface, QStringLiteral("LoopStatus")).toString(), QStringLiteral("Playlist"));
    QCOMPARE(property(PlayerInterface, QStringLiteral("Shuffle")).toBool(), false);

    QVERIFY(setProperty(PlayerInterface, QStringLiteral("LoopStatus"), QStringLiteral("Track")));
    QVERIFY(repeatOne->isChecked());
    QCOMPARE(property(PlayerInterface, QStringLiteral("LoopStatus")).toString(), QStringLiteral("Track"));
    QVERIFY(setProperty(PlayerInterface, QStringLiteral("Shuffle"), true));
    QVERIFY(random->isChecked());
    QCOMPARE(property(PlayerInterface, QStringLiteral("Shuffle")).toBool(), true);
    QCOMPARE(property(PlayerInterface, QStringLiteral("LoopStatus")).toString(), QStringLiteral("Playlist"));
    // Turning Shuffle off leads to the sequential mode, not back to repeat one, which was chosen
    // before random.
    QVERIFY(setProperty(PlayerInterface, QStringLiteral("Shuffle"), false));
    QVERIFY(sequential->isChecked());

    // The menu's choice is seen on the bus, and signalled.
    ChangeSpy spy;
    QVERIFY(client_->connect(MprisName, MprisPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                             QStringLiteral("PropertiesChanged"), &spy,
                             SLOT(changed(QString, QVariantMap, QStringList))));
    repeatOne->trigger();
    QCOMPARE(property(PlayerInterface, QStringLiteral("LoopStatus")).toString(), QStringLiteral("Track"));
    QTRY_VERIFY(!spy.changes.isEmpty());
    QCOMPARE(spy.changes.constLast().value(QStringLiteral("LoopStatus")).toString(), QStringLiteral("Track"));
    random->trigger();
    // The last recorded change is still the one of repeat one until the new signal arrives, so the
    // wait is for a change that has Shuffle in it. Going from repeat one to random alters both
    // properties, and both come in the same signal.
    QTRY_VERIFY(spy.changes.constLast().contains(QStringLiteral("Shuffle")));
    QCOMPARE(spy.changes.constLast().value(QStringLiteral("Shuffle")).toBool(), true);
    QCOMPARE(spy.changes.constLast().value(QStringLiteral("LoopStatus")).toString(), QStringLiteral("Playlist"));
}

// The bus counts the volume from 0.0 to 1.0, the window and the player in percent from 0 to 100:
// 0.5 set on the bus becomes 50 in both, and 30 set in the window reads as 0.3.
void TstDbus::volumeBothWays()
{
    makeWindow();
    QCOMPARE(property(PlayerInterface, QStringLiteral("Volume")).toDouble(), 1.0);
    QVERIFY(setProperty(PlayerInterface, QStringLiteral("Volume"), 0.5));
    QCOMPARE(main_->volume(), 50);
    QCOMPARE(player_->volume(), 50);
    ChangeSpy spy;
    QVERIFY(client_->connect(MprisName, MprisPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                             QStringLiteral("PropertiesChanged"), &spy,
                             SLOT(changed(QString, QVariantMap, QStringList))));
    main_->setVolume(30);
    QCOMPARE(property(PlayerInterface, QStringLiteral("Volume")).toDouble(), 0.3);
    QTRY_VERIFY(!spy.changes.isEmpty());
    // Only what changed, and never the position.
    QCOMPARE(spy.changes.constLast().keys(), QStringList{QStringLiteral("Volume")});
    QCOMPARE(spy.changes.constLast().value(QStringLiteral("Volume")).toDouble(), 0.3);
    QVERIFY(setProperty(PlayerInterface, QStringLiteral("Volume"), 7.0)); // out of range: the loudest
    QCOMPARE(main_->volume(), 100);
    // A number that is no volume at all changes nothing.
    QVERIFY(setProperty(PlayerInterface, QStringLiteral("Volume"), 0.4));
    // The volume is first put to 40, which is neither end of the range. An infinity clamped like
    // 7.0 above would show as 100 or 0, so it could not pass for "unchanged". Whether the call is
    // answered with an error is left open here, so its result is not looked at.
    for (const double wrong : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        setProperty(PlayerInterface, QStringLiteral("Volume"), wrong);
        QCOMPARE(main_->volume(), 40);
        QCOMPARE(player_->volume(), 40);
        QCOMPARE(property(PlayerInterface, QStringLiteral("Volume")).toDouble(), 0.4);
    }
}

// Follows one song through the MPRIS object: nothing loaded, playing, rows moved, lyrics arriving,
// seeks, pause and stop. The steps build on each other, since the track id and the position from
// one are used in the next.
void TstDbus::metadataOfAChineseSong()
{
    makeWindow();
    // A selected row is not yet a track: until something is played the status is Stopped and the
    // id is the NoTrack path that MPRIS sets aside for this.
    QCOMPARE(property(PlayerInterface, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
    QCOMPARE(metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
             QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"));
    // Milliseconds on the player's side, microseconds on the bus: 240000 here is expected as
    // 240000000 in mpris:length.
    player_->lengthMs = 240000;
    QVERIFY(call(PlayerInterface, QStringLiteral("PlayPause")));
    player_->reportPlaying();
    QCOMPARE(property(PlayerInterface, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
    QVariantMap data = metadata();
    QCOMPARE(data.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("后来"));
    QCOMPARE(data.value(QStringLiteral("xesam:artist")).toStringList(), QStringList{QStringLiteral("刘若英")});
    const QString url = data.value(QStringLiteral("xesam:url")).toString();
    QCOMPARE(url, QUrl::fromLocalFile(songPath(0)).toString(QUrl::FullyEncoded));
    // The address is percent-encoded UTF-8 with nothing left in plain Chinese: 刘 is the three
    // bytes E5 88 98, so it appears as %E5%88%98.
    QVERIFY2(url.contains(QStringLiteral("/%E5%88%98%E8%8B%A5%E8%8B%B1-%E5%90%8E%E6%9D%A5.mp3")), qPrintable(url));
    QCOMPARE(data.value(QStringLiteral("mpris:length")).toLongLong(), 240000000LL);
    QVERIFY(!data.contains(QStringLiteral("xesam:album")));
    const QString track = data.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path();
    QVERIFY2(track.startsWith(QStringLiteral("/org/lumora/Lumora/track/")), qPrintable(track));

    // The track id stays with the entry when rows move in front of it.
    main_->playlist()->insert(0, [] {
        PlaylistEntries e;
        e.append(QStringLiteral("新歌"), QStringLiteral("/music/new.mp3"));
        return e;
    }());
    // The playing song has moved from row 0 to row 1, so an id made from the row number would have
    // changed here.
    QCOMPARE(metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(), track);

    // Lyrics shown for the playing song come along, as the panel's lines.
    QTRY_COMPARE(main_->lyricsPanel()->lyricsRow(), main_->playlist()->currentEntry());
    ChangeSpy spy;
    QVERIFY(client_->connect(MprisName, MprisPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                             QStringLiteral("PropertiesChanged"), &spy,
                             SLOT(changed(QString, QVariantMap, QStringList))));
    main_->lyricsSource()->save(SongNames[0], QStringLiteral("[00:01.00]后来\r\n[00:02.50]我总算学会了"));
    // The panel's lines come without time tags and joined by a plain line feed: "[00:01.00]后来", CR
    // LF, "[00:02.50]我总算学会了" turns into "后来", LF, "我总算学会了".
    QCOMPARE(metadata().value(QStringLiteral("xesam:asText")).toString(), QStringLiteral("后来\n我总算学会了"));
    QTRY_VERIFY(!spy.changes.isEmpty());
    QVERIFY(spy.changes.constLast().contains(QStringLiteral("Metadata")));

    // Seeking: Seeked comes with the position report after the seek.
    QVERIFY(property(PlayerInterface, QStringLiteral("CanSeek")).toBool());
    QSignalSpy seeked(main_.get(), &MainWindow::seeked);
    QVERIFY(call(PlayerInterface, QStringLiteral("SetPosition"),
                 {QVariant::fromValue(QDBusObjectPath(track)), qlonglong(60000000)}));
    // 60000000 microseconds reach the player as 60000 milliseconds. The request alone does not
    // raise the window's seeked signal; it comes when the player reports the new position, and
    // exactly once.
    QCOMPARE(player_->calls.constLast(), QStringLiteral("seek 60000"));
    QVERIFY(seeked.isEmpty());
    player_->reportPosition(60000, 240000);
    QCOMPARE(seeked.size(), 1);
    QCOMPARE(property(PlayerInterface, QStringLiteral("Position")).toLongLong(), 60000000LL);
    // A stale track id is passed over.
    QVERIFY(call(PlayerInterface, QStringLiteral("SetPosition"),
                 {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/lumora/Lumora/track/999"))), qlonglong(0)}));
    // The call is still answered normally, but no "seek 0" has been added: the last call to the
    // player is the one from before.
    QCOMPARE(player_->calls.constLast(), QStringLiteral("seek 60000"));
    // Seek is relative, unlike SetPosition: 10000000 microseconds back from the reported 60000
    // milliseconds gives 50000.
    QVERIFY(call(PlayerInterface, QStringLiteral("Seek"), {qlonglong(-10000000)}));
    QCOMPARE(player_->calls.constLast(), QStringLiteral("seek 50000"));

    QVERIFY(call(PlayerInterface, QStringLiteral("Pause")));
    QCOMPARE(property(PlayerInterface, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));
    QVERIFY(call(PlayerInterface, QStringLiteral("Play")));
    QCOMPARE(property(PlayerInterface, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
    QVERIFY(call(PlayerInterface, QStringLiteral("Stop")));
    QCOMPARE(property(PlayerInterface, QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
}

// Checks that a cover found beside a song is stored in the cover cache and told of on the bus, and
// that a song without a cover gets no mpris:artUrl.
void TstDbus::artUrlOfTheCover()
{
    makeWindow();
    // A song with a cover beside it, and one without.
    QTemporaryDir covered;
    // The song gets a folder of its own, because a cover belongs to the folder it lies in: put
    // into songs_, it would lie beside the other songs too. The mixed case of "Cover.JPG" is part
    // of the test.
    const QString song = covered.filePath(QStringLiteral("李宗盛-山丘.mp3"));
    QVERIFY(QFile::copy(songPath(0), song));
    QImage picture(320, 320, QImage::Format_RGB32);
    picture.fill(Qt::darkRed);
    QVERIFY(picture.save(covered.filePath(QStringLiteral("Cover.JPG")), "JPEG"));
    main_->addEntry(QStringLiteral("李宗盛-山丘"), song);
    const int row = main_->playlist()->count() - 1;
    QTemporaryDir cache;
    CoverStore covers(cache.path() + u'/');
    mpris_->setCovers(&covers);

    ChangeSpy spy;
    // Connected before the song is started, so the signal about the cover cannot come too early to
    // be seen.
    QVERIFY(client_->connect(MprisName, MprisPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                             QStringLiteral("PropertiesChanged"), &spy,
                             SLOT(changed(QString, QVariantMap, QStringList))));
    main_->findChild<PlaylistBox *>(QStringLiteral("playlistBox"))->setSelectedRow(row);
    QVERIFY(call(PlayerInterface, QStringLiteral("PlayPause")));
    player_->reportPlaying();
    QCOMPARE(main_->playlist()->currentEntry(), row);
    // Found in the background, then told of.
    const auto artUrlSent = [&spy] {
        // Looks through all changes and not just the last one: the first Metadata may go out
        // before the cover is found, and other properties may change after it. The inner map is
        // taken either as a QDBusArgument or as an unpacked map. An empty string means that no
        // cover has been announced yet.
        for (const QVariantMap &change : spy.changes) {
            const QVariant value = change.value(QStringLiteral("Metadata"));
            const QVariantMap data = value.canConvert<QDBusArgument>()
                                         ? qdbus_cast<QVariantMap>(value.value<QDBusArgument>())
                                         : value.toMap();
            if (data.contains(QStringLiteral("mpris:artUrl")))
                return data.value(QStringLiteral("mpris:artUrl")).toString();
        }
        return QString();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!artUrlSent().isEmpty(), 20000);
    const QString file = covers.file(main_->playlist()->address(row));
    QVERIFY2(file.startsWith(cache.path() + QStringLiteral("/covers/")), qPrintable(file));
    QVERIFY(QFileInfo(file).isFile());
    QCOMPARE(artUrlSent(), QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded));
    QCOMPARE(metadata().value(QStringLiteral("mpris:artUrl")).toString(), artUrlSent());

    // A song without one has none.
    QVERIFY(call(PlayerInterface, QStringLiteral("Next")));
    player_->reportPlaying();
    const int next = main_->playlist()->currentEntry();
    // Which row follows is not the point here; it just has to be a different one from the song
    // with the cover.
    QVERIFY(next >= 0 && next != row);
    // Waits until the search for this song is over. Before that a missing mpris:artUrl would prove
    // nothing, as the cover might still be on its way.
    QTRY_VERIFY_WITH_TIMEOUT(covers.isKnown(main_->playlist()->address(next)), 20000);
    QVERIFY(!metadata().contains(QStringLiteral("mpris:artUrl")));
    // The metadata has to hold something, or the missing cover address above could come from an
    // empty map.
    QVERIFY(!metadata().value(QStringLiteral("xesam:url")).toString().isEmpty());
}

void TstDbus::rootProperties()
{
    makeWindow();
    QCOMPARE(property(RootInterface, QStringLiteral("Identity")).toString(), QStringLiteral("Lumora"));
    QCOMPARE(property(RootInterface, QStringLiteral("DesktopEntry")).toString(), QStringLiteral("lumora"));
    QCOMPARE(property(RootInterface, QStringLiteral("CanQuit")).toBool(), true);
    QCOMPARE(property(RootInterface, QStringLiteral("CanRaise")).toBool(), true);
    QCOMPARE(property(RootInterface, QStringLiteral("HasTrackList")).toBool(), false);
    const QStringList schemes = property(RootInterface, QStringLiteral("SupportedUriSchemes")).toStringList();
    QCOMPARE(schemes, (QStringList{QStringLiteral("file"), QStringLiteral("http"), QStringLiteral("https")}));
    const QStringList types = property(RootInterface, QStringLiteral("SupportedMimeTypes")).toStringList();
    // Asks only that these types are among those listed, so further ones can be added without
    // touching the test.
    for (const char *type :
         {"audio/mpeg", "audio/x-pn-realaudio", "application/vnd.rn-realmedia", "audio/x-mpegurl", "audio/x-scpls"})
        QVERIFY2(types.contains(QLatin1String(type)), type);
    QCOMPARE(property(PlayerInterface, QStringLiteral("Rate")).toDouble(), 1.0);
    QCOMPARE(property(PlayerInterface, QStringLiteral("CanControl")).toBool(), true);
    QCOMPARE(property(PlayerInterface, QStringLiteral("CanGoNext")).toBool(), true);
    // Hidden first, so that being visible afterwards is the work of Raise.
    main_->hide();
    QVERIFY(call(RootInterface, QStringLiteral("Raise")));
    QVERIFY(main_->isVisible());
    // An address from the web is added and played.
    QVERIFY(call(PlayerInterface, QStringLiteral("OpenUri"), {QStringLiteral("http://music.example.cn/十年.mp3")}));
    // The three songs of makeWindow() and the new one, which is in row 3 and is the current entry
    // at once.
    QCOMPARE(main_->playlist()->count(), 4);
    QCOMPARE(main_->playlist()->currentEntry(), 3);
}

void TstDbus::remoteAsksTheWindowForTheRest_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QStringList>("asked"); // what the window is asked, in order
    QTest::newRow("a file") << "open" << QUrl::fromLocalFile(QStringLiteral("/音乐/刘德华 - 冰雨.mp3")).toString()
                            << QStringList{QStringLiteral("file /音乐/刘德华 - 冰雨.mp3")};
    // The name shown is the last part of the path, decoded to 冰雨.mp3, while the address keeps its
    // percent-encoding as it was given.
    QTest::newRow("a web address") << "open"
                                   << "https://example.com/songs/%E5%86%B0%E9%9B%A8.mp3"
                                   << QStringList{"address 冰雨.mp3|https://example.com/songs/%E5%86%B0%E9%9B%A8.mp3"};
    // The path ends in a slash and so has no last part to make a name from; the address serves as
    // the name.
    QTest::newRow("a web address without a file name")
        << "open"
        << "http://example.com/" << QStringList{"address http://example.com/|http://example.com/"};
    QTest::newRow("another scheme") << "open"
                                    << "ftp://example.com/a.mp3" << QStringList{};
    QTest::newRow("half the volume") << "volume"
                                     << "0.5" << QStringList{"volume 50"};
    QTest::newRow("above the top") << "volume"
                                   << "2" << QStringList{"volume 100"};
    // Values beyond the range are moved to its nearest end: 2 asks for 100 and -1 for 0. A NaN has
    // no nearest end and asks for nothing.
    QTest::newRow("below the bottom") << "volume"
                                      << "-1" << QStringList{"volume 0"};
    QTest::newRow("no number") << "volume"
                               << "nan" << QStringList{};
    QTest::newRow("raise") << "raise"
                           << "" << QStringList{"raise"};
    QTest::newRow("quit") << "quit"
                          << "" << QStringList{"quit"};
}

// The remote control alone, around a queue and a playlist without any
// window: what belongs to a window it asks for, and reads back through the
// functions it is given.
void TstDbus::remoteAsksTheWindowForTheRest()
{
    QFETCH(QString, call);
    QFETCH(QString, argument);
    QFETCH(QStringList, asked);
    PlaylistModel list;
    list.append(SongNames[0], QStringLiteral("/music/0.mp3"));
    QItemSelectionModel selection(&list);
    FakePlayer player;
    PlayQueue queue(&list, &player, &selection);
    Mpris mpris(&queue, &list);
    // Stands for the window's own volume, which the remote control does not keep: 70 percent here
    // has to read as 0.7 below.
    mpris.volumePercent = [] { return 70; };
    QStringList seen;
    // Every kind of request goes into the same list as text, so the comparison at the end also
    // catches a request of the wrong kind or one too many.
    connect(&mpris, &Mpris::openFileRequested, this,
            [&seen](const QByteArray &path) { seen << QStringLiteral("file ") + QFile::decodeName(path); });
    connect(&mpris, &Mpris::openAddressRequested, this,
            [&seen](const QString &name, const QString &address) { seen << "address " + name + u'|' + address; });
    connect(&mpris, &Mpris::volumeRequested, this,
            [&seen](int percent) { seen << QStringLiteral("volume %1").arg(percent); });
    connect(&mpris, &Mpris::raiseRequested, this, [&seen] { seen << QStringLiteral("raise"); });
    connect(&mpris, &Mpris::quitRequested, this, [&seen] { seen << QStringLiteral("quit"); });
    QCOMPARE(mpris.volume(), 0.7);
    if (call == QLatin1String("open")) {
        mpris.openUri(argument);
    } else if (call == QLatin1String("volume")) {
        mpris.setVolume(argument.toDouble()); // "nan" reads as a NaN
    } else if (call == QLatin1String("raise")) {
        // Raise is a method of the adaptor for the root interface, which is a child object of the
        // Mpris object.
        auto *root = mpris.findChild<MprisRoot *>();
        QVERIFY(root);
        root->Raise();
    } else {
        mpris.quit();
        // Nothing may have been asked when quit() returns. The request comes from the event loop,
        // which processEvents() below runs.
        QCOMPARE(seen, QStringList{}); // the caller has its answer first
    }
    QCoreApplication::processEvents();
    QCOMPARE(seen, asked);
}

void TstDbus::openUriRefusesWhatItCannotTake_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("error");
    const QString huge =
        QStringLiteral("http://music.example.cn/") + QString(1024 * 1024, u'a') + QStringLiteral(".mp3");
    QTest::newRow("an address of a megabyte") << huge << QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
    QTest::newRow("just too long") << QStringLiteral("http://a/") + QString(MaxArgumentChars - 8, u'a')
                                   << QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
    QTest::newRow("another scheme") << QStringLiteral("ftp://music.example.cn/十年.mp3")
                                    << QStringLiteral("org.freedesktop.DBus.Error.NotSupported");
}

void TstDbus::openUriRefusesWhatItCannotTake()
{
    QFETCH(QString, uri);
    QFETCH(QString, error);
    makeWindow();
    // Called through reply() because the name of the error counts here: too long is InvalidArgs, a
    // scheme the player does not take is NotSupported.
    const QDBusMessage answer = reply(MprisName, MprisPath, PlayerInterface, QStringLiteral("OpenUri"), {uri});
    QCOMPARE(answer.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(answer.errorName(), error);
    QCOMPARE(main_->playlist()->count(), 3);
    // The longest address taken is added as ever, and said to be too long
    // for a list record.
    QString shown;
    // Must be ready before the call, since the message box waits for an answer and the test could
    // not go on past it.
    const auto box = acceptMessageBox(shown);
    const QString longest = QStringLiteral("http://a/") + QString(MaxArgumentChars - 9, u'a');
    QVERIFY(call(PlayerInterface, QStringLiteral("OpenUri"), {longest}));
    QCOMPARE(main_->playlist()->count(), 4);
    // The entry keeps the whole address; the 255 bytes in the message are the limit of a record in
    // the list file, not of the playlist in memory.
    QCOMPARE(main_->playlist()->entries().address(3), longest);
    QTRY_VERIFY(box.answered());
    QVERIFY(shown.startsWith(QStringLiteral("1 首歌曲的地址超过 255 字节")));
}

// The instance alone, without a window: what comes while the player starts
// waits (up to its bound) and is then passed on in order, as absolute paths,
// each after its caller has had the answer.
void TstDbus::commandLinesWaitForTheHandOver()
{
    // Not registered on a bus: Open() is called directly, so this shows the waiting and the order
    // alone.
    SingleInstance instance;
    QSignalSpy received(&instance, &SingleInstance::argumentsReceived);
    const QString folder = QStringLiteral("/音乐/新歌");
    // Runs one time more than the bound. The last command line is the one given up, as the names 0
    // to MaxWaitingCommandLines - 1 further down show.
    for (int i = 0; i <= MaxWaitingCommandLines; ++i)
        instance.Open({QStringLiteral("../歌%1.mp3").arg(i), QStringLiteral("http://example.com/a.mp3")}, folder);
    QCoreApplication::processEvents();
    QCOMPARE(received.count(), 0);

    instance.startHandingOver();
    QCOMPARE(received.count(), 0); // not within the call that makes it ready
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), int(MaxWaitingCommandLines), 15000);
    // "../歌0.mp3" sent from /音乐/新歌 is passed on as /音乐/歌0.mp3, because the receiver has a working
    // directory of its own. A web address is no path and stays as it is.
    for (int i = 0; i < MaxWaitingCommandLines; ++i)
        QCOMPARE(received.at(i).at(0).toStringList(),
                 (QStringList{QStringLiteral("/音乐/歌%1.mp3").arg(i), QStringLiteral("http://example.com/a.mp3")}));

    // Once handing over, no bound on how many come in a row.
    for (int i = 0; i <= MaxWaitingCommandLines; ++i)
        instance.Open({QStringLiteral("b.mp3")}, folder);
    // Even when handing over has begun, a command line is not passed on inside Open() but from the
    // event loop, so the count has not moved yet.
    QCOMPARE(received.count(), int(MaxWaitingCommandLines));
    // The waiting ones from before and MaxWaitingCommandLines + 1 new ones, none of them dropped:
    // together twice the bound and one.
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), int(2 * MaxWaitingCommandLines + 1), 15000);
    QCOMPARE(received.last().at(0).toStringList(), QStringList{QStringLiteral("/音乐/新歌/b.mp3")});
}

void TstDbus::handedOverCommandLinesAreBounded_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("workingDirectory");
    const QString web = QStringLiteral("http://music.example.cn/");
    // Fills up to one character over the bound for a single argument: the length of `web` and
    // MaxArgumentChars - web.size() + 1 add up to MaxArgumentChars + 1.
    const QString longAddress = web + QString(MaxArgumentChars - web.size() + 1, u'a');
    QStringList many;
    // The loop includes MaxArguments itself, so the list is one longer than allowed, while each
    // address in it is short.
    for (qsizetype i = 0; i <= MaxArguments; ++i)
        many << web + QString::number(i) + QStringLiteral(".mp3");
    QTest::newRow("too many arguments") << many << QStringLiteral("/");
    QTest::newRow("a long argument") << QStringList{longAddress} << QStringLiteral("/");
    QTest::newRow("a long working directory")
        << QStringList{QStringLiteral("a.mp3")} << QStringLiteral("/") + QString(MaxArgumentChars, u'a');
    // Each argument is cut to exactly MaxArgumentChars and so passes by itself. The division
    // rounds down, so one more than its result is always past the total: with bounds of 100 and 30
    // it would be 4 arguments with 120 characters.
    QTest::newRow("too long in all") << QStringList(MaxCommandLineChars / MaxArgumentChars + 1, longAddress.chopped(1))
                                     << QStringLiteral("/");
}

// Sends one command line past a bound and then one within the bounds to an instance exported on
// the bus, and watches the playlist of a window connected to it.
void TstDbus::handedOverCommandLinesAreBounded()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, workingDirectory);
    makeWindow();
    SingleInstance instance;
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString path = QString::fromLatin1(SingleInstance::ObjectPath);
    // Exported on this process's session connection and called by the connection's unique name,
    // baseService(), so the test need not own the program's well-known name.
    QVERIFY(bus.registerObject(path, &instance, QDBusConnection::ExportScriptableSlots));
    // The session connection outlives this function, the instance does not. Declared after the
    // instance, the guard runs before it is destroyed, also when a check fails and leaves early.
    const auto unregister = qScopeGuard([&bus, &path] { bus.unregisterObject(path); });
    connect(&instance, &SingleInstance::argumentsReceived, main_.get(), &MainWindow::openArguments);
    instance.startHandingOver();
    const QString interface = QString::fromLatin1(SingleInstance::ServiceName);
    const QDBusMessage refused =
        reply(bus.baseService(), path, interface, QStringLiteral("Open"), {arguments, workingDirectory});
    QCOMPARE(refused.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(refused.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
    // A command line within the bounds comes after it, and is all that is taken.
    QCOMPARE(reply(bus.baseService(), path, interface, QStringLiteral("Open"),
                   {QStringList{QFileInfo(extraSong_).fileName()}, songs_.path()})
                 .type(),
             QDBusMessage::ReplyMessage);
    // Four entries are the three of makeWindow() and this one song, so nothing of the refused
    // command line was added. The bare file name was resolved against songs_.path(), sent with it.
    QTRY_COMPARE_WITH_TIMEOUT(main_->playlist()->count(), 4, 15000);
    QCOMPARE(main_->playlist()->entries().address(3), extraSong_);
}

void TstDbus::socketPlaceIsTheUsersOwn_data()
{
    QTest::addColumn<QString>("runtime"); // XDG_RUNTIME_DIR below the test's folder, "" for none
    QTest::addColumn<int>("runtimeMode");
    QTest::addColumn<QString>("cache");    // XDG_CACHE_HOME, relative to the test's folder when it starts with "+"
    QTest::addColumn<bool>("linked");      // the socket's folder is a link to a folder of the user's
    QTest::addColumn<QString>("expected"); // below the test's folder; "" for no place
    QTest::addColumn<QString>("refusal");  // then part of the reason
    // The place in the runtime folder is named after the user's id, the one in the cache folder
    // after the machine.
    const QString host = QStringLiteral("lumora-") + QSysInfo::machineHostName();
    const QString uid = QString::number(::getuid());
    QTest::newRow("the runtime folder") << "run" << 0700 << "" << false << "run/lumora-" + uid << "";
    // The folder exists and belongs to the user, but with mode 0755 others can read and enter it.
    // It is passed over without an error, and the cache folder is used.
    QTest::newRow("a runtime folder others may enter")
        << "run" << 0755 << "+cache" << false << "cache/lumora/instance/" + host << "";
    QTest::newRow("no runtime folder: the cache folder")
        << "" << 0 << "+cache" << false << "cache/lumora/instance/" + host << "";
    // Without the "+" the test function sets XDG_CACHE_HOME to the bare word "cache". A relative
    // path there does not count, so the place is found below HOME as if the variable were not set.
    QTest::newRow("a relative cache folder is passed over")
        << "" << 0 << "cache" << false << "home/.cache/lumora/instance/" + host << "";
    QTest::newRow("no cache folder: the one in the home")
        << "" << 0 << "" << false << "home/.cache/lumora/instance/" + host << "";
    QTest::newRow("a link in the folder's place") << "" << 0 << "+cache" << true << ""
                                                  << "no folder of this user's";
    // A local socket's path takes 107 bytes: a longer one is refused, not cut.
    QTest::newRow("a cache folder too deep") << "" << 0 << "+" + QString(100, u'c') << false << ""
                                             << "107 bytes";
}

// Calls instanceSocketPath() under a prepared environment and checks the place, or the reason for
// having none, and then the rights of the folder the socket goes in.
void TstDbus::socketPlaceIsTheUsersOwn()
{
    QFETCH(QString, runtime);
    QFETCH(int, runtimeMode);
    QFETCH(QString, cache);
    QFETCH(bool, linked);
    QFETCH(QString, expected);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    const QString base = dir.path() + u'/';
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    const QByteArray oldHome = qgetenv("HOME");
    // Set up before the first variable is changed, so a failing check restores them too. qgetenv()
    // gives a null array for a variable that is not set; such a one is unset again instead of
    // being left behind empty.
    const auto restore = qScopeGuard([&] {
        for (const auto &[name, value] : {std::pair{"XDG_RUNTIME_DIR", oldRuntime},
                                          std::pair{"XDG_CACHE_HOME", oldCache}, std::pair{"HOME", oldHome}}) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    });
    qputenv("HOME", QFile::encodeName(base + QStringLiteral("home")));
    if (runtime.isEmpty()) {
        qunsetenv("XDG_RUNTIME_DIR");
    } else {
        QVERIFY(QDir().mkpath(base + runtime));
        // Done by a separate chmod(), because the mode a new folder gets also depends on the
        // umask, and the rows need exactly 0700 or 0755.
        QVERIFY(::chmod(QFile::encodeName(base + runtime).constData(), runtimeMode) == 0);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(base + runtime));
    }
    if (cache.isEmpty())
        qunsetenv("XDG_CACHE_HOME");
    else
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.startsWith(u'+') ? base + cache.mid(1) : cache));
    if (linked) {
        // The target is a real folder of the same user. What has to be refused is the link
        // standing where the folder "instance" belongs.
        QVERIFY(QDir().mkpath(base + QStringLiteral("elsewhere")));
        QVERIFY(QDir().mkpath(base + QStringLiteral("cache/lumora")));
        QVERIFY(QFile::link(base + QStringLiteral("elsewhere"), base + QStringLiteral("cache/lumora/instance")));
    }

    QString problem;
    const QString socket = instanceSocketPath(&problem);
    if (expected.isEmpty()) {
        QCOMPARE(socket, QString());
        QVERIFY2(problem.contains(refusal), qPrintable(problem));
        return;
    }
    QCOMPARE(socket, base + expected);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    struct stat info = {};
    // lstat() does not follow a link, so a link in the folder's place would fail the check for a
    // directory.
    QVERIFY(::lstat(QFile::encodeName(QFileInfo(socket).path()).constData(), &info) == 0);
    QVERIFY(S_ISDIR(info.st_mode));
    QCOMPARE(info.st_uid, ::getuid());
    // No right for the group or for others: 0700 & 077 is 0, while 0755 & 077 would leave 055.
    QCOMPARE(info.st_mode & 077, 0u);
}

// Starts the real program for this and the three tests that follow, and drives it with playerctl
// alone. It is left playing the first song, which nextAndPrevious() takes as its starting point.
void TstDbus::playPauseAndMetadataWithPlayerctl()
{
    QVERIFY(QStandardPaths::findExecutable(QStringLiteral("playerctl")).size() > 0);
    program_ = std::make_unique<QProcess>();
    program_->setProcessEnvironment(programEnvironment(programFolder_, true));
    program_->setWorkingDirectory(programDir_.path());
    program_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program_->start(programFolder_ + QStringLiteral("lumora"), {programFolder_ + QStringLiteral("songs.lpl")});
    QVERIFY(program_->waitForStarted());
    // The program needs time to come up, and before its name is on the bus playerctl would find no
    // player.
    QTRY_VERIFY_WITH_TIMEOUT(mprisNameOnBus(), 20000);
    QCOMPARE(playerctl({QStringLiteral("status")}), QStringLiteral("Stopped"));

    // The command prints nothing when it works. Its effect comes later, when the song is really
    // playing, so the status is asked again and again.
    QCOMPARE(playerctl({QStringLiteral("play-pause")}), QString());
    QTRY_COMPARE_WITH_TIMEOUT(playerctl({QStringLiteral("status")}), QStringLiteral("Playing"), 15000);
    QCOMPARE(playerctl({QStringLiteral("metadata"), QStringLiteral("--format"),
                        QStringLiteral("{{xesam:title}}|{{xesam:artist}}|{{xesam:url}}")}),
             QStringLiteral("后来|刘若英|") + QUrl::fromLocalFile(songPath(0)).toString(QUrl::FullyEncoded));
    // Tried repeatedly because the length need not be known when playing begins. In microseconds
    // 60 seconds are 60000000; the bound leaves a second for the rounding of an MP3 file's length.
    QTRY_VERIFY_WITH_TIMEOUT(
        playerctl({QStringLiteral("metadata"), QStringLiteral("mpris:length")}).toLongLong() > 59000000, 10000);

    playerctl({QStringLiteral("play-pause")});
    QTRY_COMPARE_WITH_TIMEOUT(playerctl({QStringLiteral("status")}), QStringLiteral("Paused"), 10000);
    playerctl({QStringLiteral("play-pause")});
    QTRY_COMPARE_WITH_TIMEOUT(playerctl({QStringLiteral("status")}), QStringLiteral("Playing"), 10000);
}

// Goes on with the program left running by the test before, still on its first song. Each step
// waits for the new title, since the next command has to find the change done: 后来, 吻别, 红豆 and back
// to 吻别.
void TstDbus::nextAndPrevious()
{
    QVERIFY(program_ && program_->state() == QProcess::Running);
    const auto title = [this] { return metadata().value(QStringLiteral("xesam:title")).toString(); };
    QCOMPARE(title(), QStringLiteral("后来"));
    QVERIFY(call(PlayerInterface, QStringLiteral("Next")));
    QTRY_COMPARE_WITH_TIMEOUT(title(), QStringLiteral("吻别"), 10000);
    QVERIFY(call(PlayerInterface, QStringLiteral("Next")));
    QTRY_COMPARE_WITH_TIMEOUT(title(), QStringLiteral("红豆"), 10000);
    QVERIFY(call(PlayerInterface, QStringLiteral("Previous")));
    QTRY_COMPARE_WITH_TIMEOUT(title(), QStringLiteral("吻别"), 10000);
    // The title can already be the new one while the song is still being opened, so playing is
    // waited for separately.
    QTRY_COMPARE_WITH_TIMEOUT(property(PlayerInterface, QStringLiteral("PlaybackStatus")).toString(),
                              QStringLiteral("Playing"), 10000);
    QCOMPARE(metadata().value(QStringLiteral("xesam:artist")).toStringList(), QStringList{QStringLiteral("张学友")});
}

// A second program with a folder and a home of its own but on the same bus has to pass its
// argument on and end, without becoming a player.
void TstDbus::secondLaunchHandsOverOnTheBus()
{
    QVERIFY(program_ && program_->state() == QProcess::Running);
    // The second launch from a folder of its own, with a relative path.
    QTemporaryDir second;
    const QString pf = makeProgramFolder(second, false);
    QVERIFY(!pf.isEmpty());
    QProcess launch;
    launch.setProcessEnvironment(programEnvironment(pf, true));
    // Neither program's folder holds the song, so the bare file name is found only when it is
    // resolved against the second launch's working directory.
    launch.setWorkingDirectory(songs_.path());
    launch.setProcessChannelMode(QProcess::ForwardedChannels);
    launch.start(pf + QStringLiteral("lumora"), {QFileInfo(extraSong_).fileName()});
    // A program that became a player would keep running, so ending in time and with exit code 0 is
    // the sign of the hand-over.
    QVERIFY(launch.waitForFinished(15000));
    QCOMPARE(launch.exitStatus(), QProcess::NormalExit);
    QCOMPARE(launch.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(pf + QStringLiteral("lumora.ini"))); // no settings touched
    // The first instance adds it and plays it.
    QTRY_COMPARE_WITH_TIMEOUT(metadata().value(QStringLiteral("xesam:url")).toString(),
                              QUrl::fromLocalFile(extraSong_).toString(QUrl::FullyEncoded), 15000);
    QCOMPARE(metadata().value(QStringLiteral("xesam:title")).toString(), QStringLiteral("十年"));
    QVERIFY(program_->state() == QProcess::Running);
}

// Ends the shared program by the bus and reads what it left on disk. The fourth entry expected in
// the list comes from secondLaunchHandsOverOnTheBus().
void TstDbus::quitSavesAndEnds()
{
    QVERIFY(program_ && program_->state() == QProcess::Running);
    const QByteArray before = testutil::readFile(programFolder_ + QStringLiteral("songs.lpl"));
    // Counts as successful only with an answer, so the program must reply before it goes down.
    QVERIFY(call(RootInterface, QStringLiteral("Quit")));
    QVERIFY(program_->waitForFinished(15000));
    QCOMPARE(program_->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program_->exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!mprisNameOnBus(), 5000);
    const QByteArray settings = testutil::readFile(programFolder_ + QStringLiteral("lumora.ini"));
    // The line feed in front ties the key to the start of a line, so it cannot be matched inside a
    // longer key.
    QVERIFY2(settings.contains("\nlbfile="), settings.constData());
    QVERIFY2(settings.contains("\nlastindex="), settings.constData());
    QVERIFY(testutil::readFile(programFolder_ + QStringLiteral("songs.lpl")) != before); // written anew
    PlaylistEntries saved;
    readListFile(programFolder_ + QStringLiteral("songs.lpl"), saved);
    QCOMPARE(saved.size(), 4); // the three and the one handed over
    QCOMPARE(saved.address(3), extraSong_);
}

// The same hand-over without any bus. With nothing to ask about the first program, its state is
// read from outside: the socket file, its signal handling, and the list file it saves at the end.
void TstDbus::socketFallbackHandsOver()
{
    QTemporaryDir first;
    const QString pf = makeProgramFolder(first, true);
    QVERIFY(!pf.isEmpty());
    QProcess lumora;
    lumora.setProcessEnvironment(programEnvironment(pf, false));
    lumora.setWorkingDirectory(first.path());
    lumora.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    lumora.start(pf + QStringLiteral("lumora"), {pf + QStringLiteral("songs.lpl")});
    QVERIFY(lumora.waitForStarted());
    const QString socket = runtime_.filePath(QStringLiteral("lumora-%1").arg(::getuid()));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 15000);
    // Until the program handles SIGTERM, the signal sent further down would end it on the spot,
    // without the save this test looks at.
    QTRY_VERIFY_WITH_TIMEOUT(testutil::catches(lumora.processId(), SIGTERM), 15000);

    QTemporaryDir second;
    const QString pf2 = makeProgramFolder(second, false);
    QProcess launch;
    launch.setProcessEnvironment(programEnvironment(pf2, false));
    launch.setWorkingDirectory(songs_.path());
    launch.setProcessChannelMode(QProcess::ForwardedChannels);
    launch.start(pf2 + QStringLiteral("lumora"), {QFileInfo(extraSong_).fileName()});
    QVERIFY(launch.waitForFinished(15000));
    QCOMPARE(launch.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(pf2 + QStringLiteral("lumora.ini")));
    QVERIFY(lumora.state() == QProcess::Running);

    // A fixed wait, because without a bus nothing tells when the entry is in the list, and the
    // list file is not looked at until the program has ended.
    QTest::qWait(3000); // the song is read and added
    // The signal has to lead to an orderly end: exit code 0 and a saved list with the handed-over
    // song in row 3.
    QVERIFY(::kill(static_cast<pid_t>(lumora.processId()), SIGTERM) == 0);
    QVERIFY(lumora.waitForFinished(15000));
    QCOMPARE(lumora.exitCode(), 0);
    PlaylistEntries saved;
    readListFile(pf + QStringLiteral("songs.lpl"), saved);
    QCOMPARE(saved.size(), 4);
    QCOMPARE(saved.address(3), extraSong_);
}

// A socket file outlives a program that was killed. The next launch finds the file but nobody
// behind it, and has to become the player itself instead of waiting or giving up.
void TstDbus::staleSocketDoesNotBlock()
{
    QTemporaryDir first;
    const QString pf = makeProgramFolder(first, true);
    QVERIFY(!pf.isEmpty());
    const QString socket = runtime_.filePath(QStringLiteral("lumora-%1").arg(::getuid()));
    {
        QProcess killed;
        killed.setProcessEnvironment(programEnvironment(pf, false));
        killed.setWorkingDirectory(first.path());
        killed.start(pf + QStringLiteral("lumora"), {pf + QStringLiteral("songs.lpl")});
        QVERIFY(killed.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 15000);
        killed.kill(); // SIGKILL: the socket file stays behind
        QVERIFY(killed.waitForFinished());
    }
    QVERIFY(QFileInfo::exists(socket));
    QLocalSocket probe;
    probe.connectToServer(socket);
    // First makes sure of the situation: the file is there, yet a connection to it fails.
    QVERIFY(!probe.waitForConnected(1000)); // nobody listens

    QProcess lumora;
    lumora.setProcessEnvironment(programEnvironment(pf, false));
    lumora.setWorkingDirectory(first.path());
    lumora.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    lumora.start(pf + QStringLiteral("lumora"), {pf + QStringLiteral("songs.lpl")});
    QVERIFY(lumora.waitForStarted());
    // The program runs on and handles signals, so it has got past the point where a hand-over
    // would have ended it.
    QTRY_VERIFY_WITH_TIMEOUT(testutil::catches(lumora.processId(), SIGTERM), 15000);
    QVERIFY(lumora.state() == QProcess::Running); // a first instance, not a hand-over
    QLocalSocket again;
    again.connectToServer(socket);
    QVERIFY(again.waitForConnected(5000)); // it listens in the dead one's place
    // The connection was just a trial; it is closed at once without sending a command line.
    again.abort();
    QVERIFY(::kill(static_cast<pid_t>(lumora.processId()), SIGTERM) == 0);
    QVERIFY(lumora.waitForFinished(15000));
    QCOMPARE(lumora.exitCode(), 0);
    QVERIFY(testutil::readFile(pf + QStringLiteral("lumora.ini")).contains("\nlbfile="));
}

void TstDbus::foreignSocketFolderInTmpKeepsOnePlayer_data()
{
    QTest::addColumn<QString>("make"); // what the other user runs; %1 is the name taken, %2 a name of theirs
    // Each row puts another kind of thing in the place of the name, open to everybody, as a
    // foreign user could make it in /tmp.
    QTest::newRow("a folder of theirs") << "mkdir -m 0777 %1";
    QTest::newRow("a link to a folder of theirs") << "mkdir -m 0777 %2 && ln -s %2 %1";
    QTest::newRow("a FIFO of theirs") << "mkfifo -m 0666 %1";
}

// Whatever another user has put at that name in /tmp, two launches of one user must still find
// each other, and the foreign entry must stay as it is.
void TstDbus::foreignSocketFolderInTmpKeepsOnePlayer()
{
    QFETCH(QString, make);
    // Another local user takes the name in /tmp that a player without a
    // runtime folder once used: here only root can act as another user.
    if (::geteuid() != 0)
        QSKIP("acting as a second local user (nobody) needs root");
    const QString taken = QStringLiteral("/tmp/lumora-%1").arg(::getuid());
    const QString theirs = QStringLiteral("/tmp/lumora-theirs-%1").arg(::getpid());
    // isDir() follows links, so a link to a folder is told apart by isSymLink() and removed as a
    // link; removeRecursively() on it would empty the folder it points to.
    const auto removeTaken = [&taken, &theirs] {
        for (const QString &path : {taken, theirs}) {
            const QFileInfo info(path);
            if (info.isDir() && !info.isSymLink())
                QDir(path).removeRecursively();
            else
                QFile::remove(path);
        }
    };
    // Clears what an earlier run that broke off may have left, since mkdir and mkfifo fail on an
    // existing name. The guard below does the same on every way out.
    removeTaken();
    const auto cleanUp = qScopeGuard(removeTaken);
    QProcess other;
    // Runs the row's command in a shell as user and group 65534 without further groups, so that
    // what it makes really belongs to somebody else.
    other.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                 QStringLiteral("sh"), QStringLiteral("-c"), make.arg(taken, theirs)});
    QVERIFY(other.waitForFinished(10000));
    QCOMPARE(other.exitCode(), 0);
    struct stat info = {};
    // lstat() looks at the name itself, so in the row with the link it is the link's owner that is
    // checked.
    QVERIFY(::lstat(QFile::encodeName(taken).constData(), &info) == 0 && info.st_uid == 65534);

    QTemporaryDir first;
    const QString pf = makeProgramFolder(first, true);
    QVERIFY(!pf.isEmpty());
    // Both launches are the same user's, with one home and no runtime folder.
    QProcessEnvironment env = programEnvironment(pf, false);
    // Without these two the place for the socket comes from HOME. Both launches are given this
    // same environment, whose home lies in the first program's folder; with a home each they would
    // look in different places and not meet.
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.remove(QStringLiteral("XDG_CACHE_HOME"));
    QProcess lumora;
    lumora.setProcessEnvironment(env);
    lumora.setWorkingDirectory(first.path());
    lumora.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcess launch;
    // Kills whichever of the two still runs when a check leaves the function early. Declared after
    // both processes, it runs before they are destroyed.
    const auto stop = qScopeGuard([&lumora, &launch] {
        for (QProcess *program : {&lumora, &launch}) {
            if (program->state() != QProcess::NotRunning) {
                program->kill();
                program->waitForFinished();
            }
        }
    });
    lumora.start(pf + QStringLiteral("lumora"), {pf + QStringLiteral("songs.lpl")});
    QVERIFY(lumora.waitForStarted());
    // Its single instance is settled before it handles signals.
    QTRY_VERIFY_WITH_TIMEOUT(testutil::catches(lumora.processId(), SIGTERM), 15000);

    QTemporaryDir second;
    const QString pf2 = makeProgramFolder(second, false);
    QVERIFY(!pf2.isEmpty());
    launch.setProcessEnvironment(env);
    launch.setWorkingDirectory(songs_.path());
    launch.setProcessChannelMode(QProcess::ForwardedChannels);
    // The launch runs from the second folder but with the home of the first, so it looks for the
    // socket where the first program listens.
    launch.start(pf2 + QStringLiteral("lumora"), {QFileInfo(extraSong_).fileName()});
    // Handed over: it ends at once, without settings of its own.
    QVERIFY2(launch.waitForFinished(15000), "the second launch became a second player");
    QCOMPARE(launch.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(pf2 + QStringLiteral("lumora.ini")));
    QVERIFY(lumora.state() == QProcess::Running);
    // Shows where the two met: below the shared home, under the machine's name, and not in /tmp.
    QVERIFY(
        QFileInfo::exists(pf + QStringLiteral("home/.cache/lumora/instance/lumora-") + QSysInfo::machineHostName()));
    // The other user's name is left as it was.
    QVERIFY(::lstat(QFile::encodeName(taken).constData(), &info) == 0 && info.st_uid == 65534);

    QVERIFY(::kill(static_cast<pid_t>(lumora.processId()), SIGTERM) == 0);
    QVERIFY(lumora.waitForFinished(15000));
    QCOMPARE(lumora.exitCode(), 0);
}

// The generated .moc file is included at the end because ChangeSpy and TstDbus are Q_OBJECT
// classes defined in a .cpp file, where their meta-object code must see the full classes.
QTEST_MAIN(TstDbus)
#include "tst_dbus.moc"
