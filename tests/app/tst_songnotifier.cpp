// Song notifications against a notification service of the test's own on a
// private dbus-daemon, which records what Notify is given.
#include "app/SongNotifier.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>

using namespace lumora;

namespace {

// Runs a private dbus-daemon as this process's session bus and checks what one shared SongNotifier
// sends to a recording server object. That object sits in the same process but on a second, named
// connection, so each call makes a real trip over the bus and arrives only while the event loop
// runs. The test functions build on each other: the first one starts the server, and the later
// ones use its growing record and the id it answered last. Silence is proved by sending one more
// song afterwards and counting what arrived.
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString ServicePath = QStringLiteral("/org/freedesktop/Notifications");

// One recorded Notify call. An empty one, with replacesId 0, also stands for a call that never
// came, so a check of replacesId against 0 needs a check of the summary beside it.
struct Notification
{
    QString appName;
    uint replacesId;
    QString appIcon;
    QString summary;
    QString body;
    QVariantMap hints;
    int timeout;
};

// org.freedesktop.Notifications, as a server offers it: each Notify is
// recorded and answered with a new id, so that the id the next one replaces
// can only be the one the last answer gave.
class NotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QList<Notification> received;
    // The id given out last. It is raised before it is returned, so the first answer is 42.
    uint nextId = 41;

public slots:
    // QtDBus matches a call to this slot by its parameter types, so the unused action list has to
    // stay in the signature.
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &, const QVariantMap &hints, int timeout)
    {
        received.append({appName, replacesId, appIcon, summary, body, hints, timeout});
        return ++nextId;
    }
    // With body-markup announced, a plain & or < in a body has to arrive escaped.
    QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("body-markup")}; }
};

} // namespace

class TstSongNotifier : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    // Qt Test runs these slots in the order of declaration. The first needs a bus without a
    // service and leaves the server running for those after it, so a later one cannot run alone.
    void silentWithoutAService();
    void tellsTheServiceItStartedLater();
    void textsAreEscapedAndBounded_data();
    void textsAreEscapedAndBounded();
    void silentWhileAWindowIsActive();
    void silentWhenSwitchedOff();
    void serviceGoneIsSeen();

private:
    bool startServer();
    void stopServer();
    // Sends one notification that must arrive, and returns it.
    Notification sentAndReceived(SongNotifier &notifier, const QString &title, const QString &artist,
                                 const QString &cover = {});

    QProcess daemon_;
    QString address_;
    // Null while no server runs, which stopServer() relies on.
    std::unique_ptr<QDBusConnection> serverBus_;
    // Lives through a server restart: the record and the ids go on, so tests count from a size
    // taken beforehand.
    NotificationServer server_;
    // A pointer, because the notifier may only be made once the bus address is in the environment.
    std::unique_ptr<SongNotifier> notifier_;
    QTemporaryDir dir_;
};

void TstSongNotifier::initTestCase()
{
    // Without forking, the daemon stays the child process that cleanupTestCase() kills. It prints
    // its address as one line on standard output.
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--print-address"), QStringLiteral("--nofork")});
    QVERIFY2(daemon_.waitForStarted(), "dbus-daemon");
    QTRY_VERIFY_WITH_TIMEOUT(daemon_.canReadLine(), 10000);
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    QVERIFY(!address_.isEmpty());
    // Has to come before the first sessionBus() call, since Qt opens that connection once and then
    // keeps it.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    // The one notifier the tests share, made before any service runs.
    notifier_ = std::make_unique<SongNotifier>();
}

void TstSongNotifier::cleanupTestCase()
{
    notifier_.reset();
    stopServer();
    daemon_.kill();
    daemon_.waitForFinished();
}

// Connects under the name "server", apart from the session bus connection the test process also
// holds. The object is registered before the service name, so whoever sees the name appear finds
// the object behind it.
bool TstSongNotifier::startServer()
{
    serverBus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, QStringLiteral("server")));
    return serverBus_->isConnected() &&
           serverBus_->registerObject(ServicePath, &server_, QDBusConnection::ExportAllSlots) &&
           serverBus_->registerService(Service);
}

void TstSongNotifier::stopServer()
{
    if (!serverBus_)
        return;
    serverBus_->unregisterService(Service);
    serverBus_->unregisterObject(ServicePath);
    // The handle goes first: Qt closes a named connection only when no QDBusConnection refers to
    // it any more. The next startServer() then opens a new one under the same name.
    serverBus_.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("server"));
}

// Waits for the record to grow past its size before the call, running the event loop that delivers
// it. After ten seconds without a call it returns an empty Notification, which fails the caller's
// comparison of the summary.
Notification TstSongNotifier::sentAndReceived(SongNotifier &notifier, const QString &title, const QString &artist,
                                              const QString &cover)
{
    const qsizetype before = server_.received.size();
    notifier.songStarted(title, artist, cover);
    if (!QTest::qWaitFor([&] { return server_.received.size() > before; }, 10000))
        return {};
    return server_.received.constLast();
}

void TstSongNotifier::silentWithoutAService()
{
    QVERIFY(!notifier_->isAvailable());
    notifier_->songStarted(QStringLiteral("后来"), QStringLiteral("刘若英"), {});
    // Nothing was queued for a service to find once it starts.
    QVERIFY(startServer());
    QTRY_VERIFY_WITH_TIMEOUT(notifier_->isAvailable(), 10000);
    const Notification next = sentAndReceived(*notifier_, QStringLiteral("红豆"), QStringLiteral("王菲"));
    QCOMPARE(next.summary, QStringLiteral("红豆"));
    // A count of one shows that the song started without a service was dropped, not delivered
    // late.
    QCOMPARE(server_.received.size(), 1);
    QCOMPARE(next.replacesId, 0u);
}

void TstSongNotifier::tellsTheServiceItStartedLater()
{
    QVERIFY(notifier_->isAvailable());
    const QString cover = dir_.filePath(QStringLiteral("封面 1.png"));
    QFile file(cover);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("png") == 3);
    file.close();

    // After the single notification of the test before, this is 42: the first one here replaces 42
    // and is answered 43, the second replaces 43, the third 44.
    const uint lastId = server_.nextId; // the answer to the last one
    const Notification first = sentAndReceived(*notifier_, QStringLiteral("后来"), QStringLiteral("刘若英"), cover);
    QCOMPARE(first.appName, QStringLiteral("Lumora"));
    QCOMPARE(first.appIcon, QStringLiteral("lumora"));
    QCOMPARE(first.summary, QStringLiteral("后来"));
    QCOMPARE(first.body, QStringLiteral("刘若英"));
    QCOMPARE(first.replacesId, lastId);
    QCOMPARE(first.timeout, -1);
    // The space and the Chinese characters in the file name show that the hint is a
    // percent-encoded URL, with %20 for the space, and not a bare path.
    QCOMPARE(first.hints.value(QStringLiteral("image-path")).toString(),
             QUrl::fromLocalFile(cover).toString(QUrl::FullyEncoded));

    // The next replaces it; a missing cover file is no image.
    const Notification second =
        sentAndReceived(*notifier_, QStringLiteral("吻别"), QStringLiteral("张学友"), dir_.filePath("gone.png"));
    QCOMPARE(second.summary, QStringLiteral("吻别"));
    QCOMPARE(second.replacesId, lastId + 1);
    QVERIFY(!second.hints.contains(QStringLiteral("image-path")));
    const Notification third = sentAndReceived(*notifier_, QStringLiteral("红豆"), QStringLiteral("王菲"));
    QCOMPARE(third.replacesId, lastId + 2);
}

void TstSongNotifier::textsAreEscapedAndBounded_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    // Only the body is escaped; the summary is plain text and keeps its tags as typed.
    QTest::newRow("markup in the artist") << "<b>歌</b>"
                                          << "A & B <i>x</i>"
                                          << "<b>歌</b>"
                                          << "A &amp; B &lt;i&gt;x&lt;/i&gt;";
    // A character that needs no escaping, so the cut falls at exactly MaxTextChars in both summary
    // and body.
    const QString longText(100000, u'长');
    QTest::newRow("long texts") << longText << longText << longText.left(SongNotifier::MaxTextChars)
                                << longText.left(SongNotifier::MaxTextChars);
    QTest::newRow("empty artist") << "无名"
                                  << ""
                                  << "无名"
                                  << "";
}

void TstSongNotifier::textsAreEscapedAndBounded()
{
    QFETCH(QString, title);
    QFETCH(QString, artist);
    QFETCH(QString, summary);
    QFETCH(QString, body);
    const Notification sent = sentAndReceived(*notifier_, title, artist);
    QCOMPARE(sent.summary, summary);
    QCOMPARE(sent.body, body);
}

void TstSongNotifier::silentWhileAWindowIsActive()
{
    QWidget window;
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(QApplication::activeWindow());
    const qsizetype before = server_.received.size();
    notifier_->songStarted(QStringLiteral("看见了"), QStringLiteral("某人"), {});
    window.hide();
    // The next song would be held back too if the window still counted as active.
    QTRY_VERIFY(!QApplication::activeWindow());
    // Calls arrive in order: the one after it is the only one.
    const Notification after = sentAndReceived(*notifier_, QStringLiteral("没看见"), QStringLiteral("某人"));
    QCOMPARE(after.summary, QStringLiteral("没看见"));
    QCOMPARE(server_.received.size(), before + 1);
}

void TstSongNotifier::silentWhenSwitchedOff()
{
    notifier_->setEnabled(false);
    QVERIFY(!notifier_->isEnabled());
    const qsizetype before = server_.received.size();
    notifier_->songStarted(QStringLiteral("关了"), QStringLiteral("某人"), {});
    notifier_->setEnabled(true);
    // Had the song from the switched-off time been kept back and sent now, the count below would
    // be one too high.
    const Notification after = sentAndReceived(*notifier_, QStringLiteral("开了"), QStringLiteral("某人"));
    QCOMPARE(after.summary, QStringLiteral("开了"));
    QCOMPARE(server_.received.size(), before + 1);
}

void TstSongNotifier::serviceGoneIsSeen()
{
    stopServer();
    // The loss of the name reaches the notifier through the event loop, so this waits instead of
    // checking at once.
    QTRY_VERIFY_WITH_TIMEOUT(!notifier_->isAvailable(), 10000);
    notifier_->songStarted(QStringLiteral("无人"), QStringLiteral("某人"), {});
    // A new server: its first notification replaces nothing of the old one.
    QVERIFY(startServer());
    QTRY_VERIFY_WITH_TIMEOUT(notifier_->isAvailable(), 10000);
    const qsizetype before = server_.received.size();
    const Notification next = sentAndReceived(*notifier_, QStringLiteral("新的"), QStringLiteral("某人"));
    QCOMPARE(next.summary, QStringLiteral("新的"));
    // The server object still counts on from its old ids, so a 0 here shows that the notifier
    // itself forgot the last id when the service went away.
    QCOMPARE(next.replacesId, 0u);
    QCOMPARE(server_.received.size(), before + 1);
}

// The window test needs the application object with widget support that this macro creates.
QTEST_MAIN(TstSongNotifier)
#include "tst_songnotifier.moc"
