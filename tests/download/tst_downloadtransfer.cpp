/*
 * Runs DownloadTransfer against scripted HTTP servers and checks the order of its reports and the
 * files it leaves, then checks the file name, percent, elapsed time and speed functions with plain
 * values. A typical transfer case takes the fresh folder from init(), connects a Recorder, starts
 * the transfer and compares the recorded words with an expected list. The server picks its answer
 * by request path, so the URL chooses the behaviour under test. Workers run in other threads and
 * report to the test's thread, so cases that delete a transfer wait for the workers before looking
 * at the folder.
 */
#include "download/DownloadLabels.h"
#include "download/DownloadTransfer.h"
#include "support/ScriptedHttpServer.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/socket.h>

using namespace lumora;
using testutil::ScriptedHttpServer;
using testutil::ThreadedHttpServer;
using namespace std::chrono_literals;

namespace {

QByteArray songBytes(int size)
{
    return testutil::patternBytes(size);
}

const QByteArray Song = songBytes(300 * 1024);
const QByteArray ErrorPage = "<html><body>404 Not Found</body></html>";

// Every report of a transfer as one word, progress reports merged into one.
// Given a folder, it also notes the files in it as the end is reported: what
// whoever takes that end finds there.
class Recorder
{
public:
    // The lambdas are connected without a context object, so they stay connected until the
    // transfer is destroyed; the Recorder has to outlive the last report.
    explicit Recorder(DownloadTransfer &t, const QString &folder = {})
    {
        QObject::connect(&t, &DownloadTransfer::connected, [this] { add(QStringLiteral("connect")); });
        QObject::connect(&t, &DownloadTransfer::connectionFailed, [this] { add(QStringLiteral("connfail")); });
        QObject::connect(&t, &DownloadTransfer::statusReport, [this](int code) {
            lastCode = code;
            add(QStringLiteral("progress"));
        });
        QObject::connect(&t, &DownloadTransfer::packetReceived, [this](qint64 received, qint64 total) {
            // The count covers the whole transfer so far and may repeat but not fall. On failure
            // the macro returns from this lambda alone, and the test is still marked as failed.
            QVERIFY(received >= lastReceived);
            lastReceived = received;
            lastTotal = total;
            add(QStringLiteral("progress"));
        });
        QObject::connect(&t, &DownloadTransfer::succeeded, [this] { add(QStringLiteral("success")); });
        QObject::connect(&t, &DownloadTransfer::serverError,
                         [this](int code) { add(QStringLiteral("failure %1").arg(code)); });
        QObject::connect(&t, &DownloadTransfer::disconnected, [this] { add(QStringLiteral("disconnect")); });
        QObject::connect(&t, &DownloadTransfer::finished, [this, folder](const QString &error, bool wrote) {
            wroteTarget = wrote;
            // Without a folder filesAtEnd stays empty, which looks the same as an empty folder, so
            // it means something only in tests that pass one.
            if (!folder.isEmpty())
                filesAtEnd = QDir(folder).entryList(QDir::Files | QDir::Hidden);
            // An empty error text means the transfer ended in an orderly way, not that a song was
            // saved: a 404 also ends in return.
            add(error.isEmpty() ? QStringLiteral("return") : QStringLiteral("error"));
        });
    }

    void add(const QString &event)
    {
        // Merges neighbouring progress words only. A second connect or disconnect in a row is
        // kept, so the comparison with the expected list would fail on it.
        if (events.isEmpty() || events.last() != event || event != QLatin1String("progress"))
            events << event;
    }

    QStringList events;
    qint64 lastReceived = 0;
    qint64 lastTotal = -1;
    int lastCode = -1;
    bool wroteTarget = false;
    QStringList filesAtEnd;
};

// Answers by path, as the cases below need.
void serve(QTcpSocket *socket, const QByteArray &request)
{
    // The request line splits at spaces, so GET /len.mp3 HTTP/1.0 gives /len.mp3. A request
    // without a second word gives an empty path and falls through to the 404 answer.
    const QByteArray path = request.split(' ').value(1);
    if (path == "/len.mp3") {
        ScriptedHttpServer::answer(socket, "HTTP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(Song.size()) +
                                               "\r\n\r\n" + Song);
    } else if (path == "/nolen.mp3" || path == "/get?id=1") {
        // Without a Content-Length the body ends where the connection ends. It is sent in pieces
        // of 1000 and 306200 bytes, so it does not come as one block.
        ScriptedHttpServer::trickle(socket, {"HTTP/1.0 200 OK\r\n\r\n", Song.left(1000), Song.mid(1000)}, 20);
    } else if (path == "/moved.mp3") {
        // The redirect has a body of its own, 9 bytes long, which must not end up in the saved
        // song.
        ScriptedHttpServer::answer(socket,
                                   "HTTP/1.0 302 Found\r\nLocation: /len.mp3\r\nContent-Length: 9\r\n\r\nredirect!");
    } else if (path == "/early.mp3") {
        ScriptedHttpServer::answer(socket, "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n" + Song.left(400));
    } else if (path == "/old.mp3") {
        ScriptedHttpServer::answer(socket, Song.left(5000)); // no status line at all
    } else if (path == "/silent.mp3") {
        socket->disconnectFromHost();
    } else if (path == "/stall.mp3") {
        // The socket stays open, so the server does not end this transfer; that takes its own time
        // limit, an abort or its deletion.
        socket->write("HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n" + Song.left(500)); // then nothing
    } else {
        ScriptedHttpServer::answer(socket, "HTTP/1.0 404 Not Found\r\nContent-Length: " +
                                               QByteArray::number(ErrorPage.size()) + "\r\n\r\n" + ErrorPage);
    }
}

} // namespace

// A slot with a _data partner runs once per row. server_ lives as long as the test object, so its
// connection count keeps growing and is compared with a count taken beforehand, while dir_ is
// replaced before each run.
class TstDownloadTransfer : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void fileNames_data();
    void fileNames();
    void transfers_data();
    void transfers();
    void refusedNamesConnectNowhere_data();
    void refusedNamesConnectNowhere();
    void unreachableServer();
    void uncreatableFile();
    void targetTakenByAFolder();
    void failureKeepsEarlierDownload_data();
    void failureKeepsEarlierDownload();
    void abortMidTransfer();
    void stallEndsTransfer();
    void deletingStopsTransfer();
    void stoppedBeforeItsEndIsReportedLeavesNothing_data();
    void stoppedBeforeItsEndIsReportedLeavesNothing();
    void deletingDoesNotWaitForAStalledWrite();
    void resetMidBodyIsAnError();
    void httpsIsTriedLikeHttp();

    void percent_data();
    void percent();
    void elapsed_data();
    void elapsed();
    void speed_data();
    void speed();

private:
    QString folder() const { return dir_->path() + QStringLiteral("/downfile/"); }
    QStringList run(DownloadTransfer &t, Recorder &r, const QString &url, const QString &name);

    std::unique_ptr<QTemporaryDir> dir_;
    ScriptedHttpServer server_{&serve};
};

// Qt Test calls this before every test function and every data row. Replacing dir_ destroys the
// previous QTemporaryDir, which removes its folder from disk, so files from one row cannot be seen
// by the next.
void TstDownloadTransfer::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("downfile")));
}

// Starts a transfer and lets the event loop run until it ends, then returns what the Recorder
// noted. QSignalSpy::wait() counts only signals that arrive while it waits, so finished must come
// after get() has returned, even for a refused name. On failure, busy or no end is returned
// instead, and the caller's comparison shows which step went wrong.
QStringList TstDownloadTransfer::run(DownloadTransfer &t, Recorder &r, const QString &url, const QString &name)
{
    QSignalSpy returned(&t, &DownloadTransfer::finished);
    if (!t.get(url, folder(), name))
        return {QStringLiteral("busy")};
    if (!returned.wait(20000))
        return {QStringLiteral("no end")};
    return r.events;
}

// The name is what follows the last slash, query included, or the whole text if there is no slash.
// Backslashes do not split it, so such a name stays whole and is refused.
void TstDownloadTransfer::fileNames_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    QTest::newRow("path") << "http://h/music/a/song.mp3"
                          << "song.mp3" << true;
    QTest::newRow("query kept") << "http://h/get?id=1"
                                << "get?id=1" << true;
    QTest::newRow("chinese") << QStringLiteral("http://h/歌/忘情水.mp3") << QStringLiteral("忘情水.mp3") << true;
    QTest::newRow("ends with slash") << "http://h/music/"
                                     << "" << false;
    QTest::newRow("dot") << "http://h/a/."
                         << "." << false;
    QTest::newRow("dot dot") << "http://h/a/.."
                             << ".." << false;
    QTest::newRow("backslash") << "http://h/a/..\\..\\x.mp3"
                               << "..\\..\\x.mp3" << false;
    QTest::newRow("no slash") << "song.mp3"
                              << "song.mp3" << true;
    QTest::newRow("the download list") << "http://h/a/filelist"
                                       << "filelist" << false;
    // The reserved name is matched whole and without regard to case: FileList is refused,
    // filelist.mp3 is allowed.
    QTest::newRow("the download list in capitals") << "http://h/a/FileList"
                                                   << "FileList" << false;
    QTest::newRow("longer than the list's name") << "http://h/a/filelist.mp3"
                                                 << "filelist.mp3" << true;
}

void TstDownloadTransfer::fileNames()
{
    QFETCH(QString, url);
    QFETCH(QString, name);
    QFETCH(bool, safe);
    QCOMPARE(downloadFileName(url), name);
    QCOMPARE(isSafeDownloadName(name), safe);
}

// A null saved means that no file may exist afterwards. For rows that save one, total is the last
// total reported, with 0 for an answer without a length.
void TstDownloadTransfer::transfers_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QByteArray>("saved");
    QTest::addColumn<qint64>("total");

    const QStringList ok{"connect", "progress", "success", "disconnect", "return"};
    QTest::newRow("with length") << "/len.mp3" << ok << Song << qint64(Song.size());
    QTest::newRow("without length") << "/nolen.mp3" << ok << Song << qint64(0);
    QTest::newRow("query in name") << "/get?id=1" << ok << Song << qint64(0);
    QTest::newRow("redirect") << "/moved.mp3" << ok << Song << qint64(Song.size());
    // 400 of 100000 bytes still count as success: the connection closes cleanly, so the transfer
    // keeps what came, while the total stays the announced one.
    QTest::newRow("early close") << "/early.mp3" << ok << Song.left(400) << qint64(100000);
    QTest::newRow("no status line") << "/old.mp3" << ok << Song.left(5000) << qint64(0);
    // The error page is never saved.
    QTest::newRow("404 page") << "/nothere.mp3"
                              << QStringList{"connect", "progress", "failure 404", "disconnect", "return"}
                              << QByteArray() << qint64(ErrorPage.size());
    QTest::newRow("closed without answer")
        << "/silent.mp3" << QStringList{"connect", "disconnect", "error"} << QByteArray() << qint64(-1);
}

void TstDownloadTransfer::transfers()
{
    QFETCH(QString, path);
    QFETCH(QStringList, events);
    QFETCH(QByteArray, saved);
    QFETCH(qint64, total);

    DownloadTransfer t;
    Recorder r(t);
    const QString name = downloadFileName(path);
    QCOMPARE(run(t, r, QString::fromLatin1(server_.origin()) + path, name), events);
    const QString target = folder() + name;
    QCOMPARE(t.target(), target);
    QCOMPARE(QFile::exists(target), !saved.isNull());
    if (!saved.isNull()) {
        QCOMPARE(testutil::readFile(target), saved);
        QCOMPARE(r.lastReceived, qint64(saved.size()));
        QCOMPARE(r.lastTotal, total);
    }
    QVERIFY(!t.isRunning());
    // Nothing but the song is left in the folder.
    QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), saved.isNull() ? 0 : 1);
}

// The target already exists in every row. The complete song may take its place; the three failures
// must leave the old text untouched.
void TstDownloadTransfer::failureKeepsEarlierDownload_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("404 page") << "/nothere.mp3" << QByteArray("an earlier download");
    QTest::newRow("closed without answer") << "/silent.mp3" << QByteArray("an earlier download");
    QTest::newRow("stalled") << "/stall.mp3" << QByteArray("an earlier download");
    QTest::newRow("success replaces it") << "/len.mp3" << Song;
}

void TstDownloadTransfer::failureKeepsEarlierDownload()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, after);
    const QString target = folder() + QStringLiteral("song.mp3");
    QVERIFY(testutil::writeFile(target, "an earlier download"));
    // The short limit ends the stalled row long before the 20 seconds that run() allows.
    DownloadTransfer t(std::chrono::milliseconds(700));
    Recorder r(t);
    run(t, r, QString::fromLatin1(server_.origin()) + path, QStringLiteral("song.mp3"));
    QCOMPARE(r.wroteTarget, after == Song);
    QCOMPARE(testutil::readFile(target), after);
    QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("song.mp3")});
}

void TstDownloadTransfer::refusedNamesConnectNowhere_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << "";
    QTest::newRow("dot") << ".";
    QTest::newRow("dot dot") << "..";
    // Appended to the folder, this names a file beside downfile in the temporary directory, the
    // path checked at the end of the test.
    QTest::newRow("slash") << "../lumora";
    QTest::newRow("backslash") << "a\\b";
    QTest::newRow("the download list") << "FILELIST";
}

void TstDownloadTransfer::refusedNamesConnectNowhere()
{
    QFETCH(QString, name);
    DownloadTransfer t;
    Recorder r(t);
    const int before = server_.connections;
    // The refusal still ends like every transfer, so whoever waits is released.
    QCOMPARE(run(t, r, QString::fromLatin1(server_.origin()) + QStringLiteral("/len.mp3"), name),
             (QStringList{"disconnect", "error"}));
    QCOMPARE(server_.connections, before);
    QCOMPARE(QDir(folder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    QVERIFY(!QFile::exists(dir_->path() + QStringLiteral("/lumora")));
}

void TstDownloadTransfer::unreachableServer()
{
    const testutil::ClosedPort closed;
    QVERIFY(closed.port() != 0);
    DownloadTransfer t;
    Recorder r(t);
    // connfail takes the place of connect, and the closing pair of disconnect and error follows
    // even though no connection was made.
    QCOMPARE(run(t, r, QStringLiteral("http://127.0.0.1:%1/a.mp3").arg(closed.port()), QStringLiteral("a.mp3")),
             (QStringList{"connfail", "disconnect", "error"}));
    QVERIFY(!QFile::exists(folder() + QStringLiteral("a.mp3")));
}

void TstDownloadTransfer::uncreatableFile()
{
    QVERIFY(QDir(folder()).removeRecursively()); // the download folder is missing
    DownloadTransfer t;
    Recorder r(t);
    const QStringList events =
        run(t, r, QString::fromLatin1(server_.origin()) + QStringLiteral("/len.mp3"), QStringLiteral("len.mp3"));
    // The server is reached before the missing folder shows up as a failure. What comes between
    // the first word and the last two is left open, except that success must not appear.
    QCOMPARE(events.first(), QStringLiteral("connect"));
    QVERIFY2(!events.contains(QStringLiteral("success")), qPrintable(events.join(u',')));
    QCOMPARE(events.mid(events.size() - 2), (QStringList{"disconnect", "error"}));
    QVERIFY(!r.wroteTarget);
}

void TstDownloadTransfer::targetTakenByAFolder()
{
    // The whole song arrives, but it cannot take the target's place.
    QVERIFY(QDir(folder()).mkpath(QStringLiteral("song.mp3/inside")));
    DownloadTransfer t;
    Recorder r(t, folder());
    const QStringList events =
        run(t, r, QString::fromLatin1(server_.origin()) + QStringLiteral("/len.mp3"), QStringLiteral("song.mp3"));
    QVERIFY2(!events.contains(QStringLiteral("success")), qPrintable(events.join(u',')));
    QCOMPARE(events.mid(events.size() - 2), (QStringList{"disconnect", "error"}));
    QVERIFY(!r.wroteTarget);
    QVERIFY(QFileInfo(folder() + QStringLiteral("song.mp3/inside")).isDir());
    // The part file is gone by the time the end is reported, not some time later.
    QCOMPARE(r.filesAtEnd, QStringList());
    QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TstDownloadTransfer::abortMidTransfer()
{
    // Announces 1000000 bytes but has 200 pieces of 1000 to send, 200000 in all, so the transfer
    // cannot be complete when the abort comes.
    ScriptedHttpServer slow([](QTcpSocket *socket, const QByteArray &) {
        QList<QByteArray> pieces{"HTTP/1.0 200 OK\r\nContent-Length: 1000000\r\n\r\n"};
        for (int i = 0; i < 200; ++i)
            pieces << Song.mid(i * 1000, 1000);
        ScriptedHttpServer::trickle(socket, pieces, 50);
    });
    DownloadTransfer t;
    Recorder r(t);
    QSignalSpy packets(&t, &DownloadTransfer::packetReceived);
    QSignalSpy returned(&t, &DownloadTransfer::finished);
    QVERIFY(t.get(QString::fromLatin1(slow.origin()) + QStringLiteral("/a.mp3"), folder(), QStringLiteral("a.mp3")));
    // Waits for a packet report, so that the abort hits a transfer in progress and not one still
    // connecting.
    QVERIFY(packets.wait(10000));
    t.abort();
    QVERIFY(returned.wait(10000));
    QCOMPARE(r.events, (QStringList{"connect", "progress", "disconnect", "error"}));
    QVERIFY(!r.wroteTarget);
    // Nothing half-done is left behind.
    QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList());

    // The same object starts afresh.
    Recorder again(t);
    QCOMPARE(run(t, again, QString::fromLatin1(server_.origin()) + QStringLiteral("/len.mp3"), QStringLiteral("a.mp3")),
             (QStringList{"connect", "progress", "success", "disconnect", "return"}));
    QCOMPARE(testutil::readFile(folder() + QStringLiteral("a.mp3")), Song);
}

void TstDownloadTransfer::stallEndsTransfer()
{
    // The server sends 500 bytes and then falls silent without closing. The limit of 700 ms has to
    // turn that into an error, and the bytes already received must not stay on disk.
    DownloadTransfer t(std::chrono::milliseconds(700));
    Recorder r(t);
    QCOMPARE(run(t, r, QString::fromLatin1(server_.origin()) + QStringLiteral("/stall.mp3"), QStringLiteral("s.mp3")),
             (QStringList{"connect", "progress", "disconnect", "error"}));
    QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TstDownloadTransfer::deletingStopsTransfer()
{
    auto t = std::make_unique<DownloadTransfer>();
    QSignalSpy packets(t.get(), &DownloadTransfer::connected);
    QVERIFY(t->get(QString::fromLatin1(server_.origin()) + QStringLiteral("/stall.mp3"), folder(),
                   QStringLiteral("s.mp3")));
    QVERIFY(packets.wait(10000));
    t.reset(); // nothing is reported to the gone object; the worker ends on its own
    // Static, since the object is gone. The folder is read after this because the worker may still
    // be busy with its file when reset() returns.
    QVERIFY(DownloadTransfer::waitForWorkers(10s));
    QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TstDownloadTransfer::stoppedBeforeItsEndIsReportedLeavesNothing_data()
{
    QTest::addColumn<bool>("deleted");
    QTest::newRow("aborted") << false;
    QTest::newRow("deleted") << true;
}

void TstDownloadTransfer::stoppedBeforeItsEndIsReportedLeavesNothing()
{
    // The whole song is in and the worker is done, but its reports still wait
    // for this thread: nobody has recorded the download yet. Stopped now, it
    // must neither take the earlier download's place nor leave its file.
    QFETCH(bool, deleted);
    // This thread blocks in waitForWorkers() below and runs no event loop meanwhile, so the server
    // has to answer from a thread of its own.
    ThreadedHttpServer server(&serve);
    const QString target = folder() + QStringLiteral("song.mp3");
    QVERIFY(testutil::writeFile(target, "an earlier download"));
    auto t = std::make_unique<DownloadTransfer>();
    Recorder r(*t, folder());
    QSignalSpy returned(t.get(), &DownloadTransfer::finished);
    QVERIFY(t->get(QString::fromLatin1(server.origin()) + QStringLiteral("/len.mp3"), folder(),
                   QStringLiteral("song.mp3")));
    QVERIFY(DownloadTransfer::waitForWorkers(10s)); // this thread is blocked meanwhile: nothing is delivered
    QCOMPARE(r.events, QStringList());
    if (deleted) {
        t.reset();
    } else {
        // The stop must win over a result that is already complete: the waiting success is not
        // passed on, and the end is an error.
        t->abort();
        QVERIFY(returned.wait(10000));
        QVERIFY2(!r.events.contains(QStringLiteral("success")), qPrintable(r.events.join(u',')));
        QCOMPARE(r.events.mid(r.events.size() - 2), (QStringList{"disconnect", "error"}));
        QVERIFY(!r.wroteTarget);
        QCOMPARE(r.filesAtEnd, QStringList{QStringLiteral("song.mp3")});
    }
    QVERIFY(DownloadTransfer::waitForWorkers(10s));
    QCOMPARE(testutil::readFile(target), QByteArray("an earlier download"));
    QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("song.mp3")});
}

void TstDownloadTransfer::deletingDoesNotWaitForAStalledWrite()
{
    // A write that a slow disk holds (the last of a 2 GB song, say) is held
    // here by the write hook until the test lets it go.
    struct Gate
    {
        // entered tells the test that the worker is inside its write, and open lets that write go
        // on. held marks that the write to be stopped has been taken, and heldUntilOpened turns
        // false if the wait for open ran out.
        QSemaphore entered;
        QSemaphore open;
        std::atomic<bool> held{false};
        std::atomic<bool> heldUntilOpened{true};
    };
    // Shared ownership, because the worker can still be inside the hook, using the gate, after the
    // transfer is gone.
    const auto gate = std::make_shared<Gate>();
    const QString target = folder() + QStringLiteral("song.mp3");
    QVERIFY(testutil::writeFile(target, "an earlier download"));
    auto t = std::make_unique<DownloadTransfer>();
    t->setWriteHook([gate] {
        // exchange returns the old value, so the first write gets false and goes on to wait, while
        // later writes get true and return at once.
        if (gate->held.exchange(true))
            return;
        gate->entered.release();
        // The bound only keeps a transfer that waits for its worker from hanging the test.
        if (!gate->open.tryAcquire(1, 5000))
            gate->heldUntilOpened = false;
    });
    QVERIFY(t->get(QString::fromLatin1(server_.origin()) + QStringLiteral("/len.mp3"), folder(),
                   QStringLiteral("song.mp3")));
    QTRY_VERIFY_WITH_TIMEOUT(gate->entered.available() == 1, 10000);

    t.reset(); // returns with the worker still in its write
    // This wait of 50 ms must run out, which shows that the deletion returned while the worker was
    // still blocked.
    QVERIFY2(!DownloadTransfer::waitForWorkers(50ms), "the worker should still be held in its write");
    gate->open.release();
    QVERIFY(DownloadTransfer::waitForWorkers(10s));
    // Had reset() waited for the worker, open would not have been released in time: the hook would
    // give up after 5000 ms and set the flag to false.
    QVERIFY2(gate->heldUntilOpened, "deleting the transfer waited for its worker");
    QCOMPARE(testutil::readFile(target), QByteArray("an earlier download"));
    QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("song.mp3")});
}

void TstDownloadTransfer::resetMidBodyIsAnError()
{
    // The server's side ends with a reset instead of a close: a broken transfer, not a short answer.
    ScriptedHttpServer resetting([](QTcpSocket *socket, const QByteArray &) {
        socket->write("HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n" + Song.left(1000));
        QPointer<QTcpSocket> s(socket);
        // The delay gives the header and 1000 bytes time to arrive before the reset. With the
        // socket as context, the timer does not fire once the socket is gone.
        QTimer::singleShot(200, socket, [s] {
            // Linger switched on with a time of 0 makes closing the socket send a reset in place
            // of the normal end of stream. It has to be set before abort(), which closes the
            // descriptor.
            const linger hard{1, 0};
            setsockopt(int(s->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            s->abort();
        });
    });
    DownloadTransfer t;
    Recorder r(t);
    const QStringList events =
        run(t, r, QString::fromLatin1(resetting.origin()) + QStringLiteral("/r.mp3"), QStringLiteral("r.mp3"));
    // In /early.mp3 a short body with a clean close counts as success; here a short body with a
    // reset must end in an error and leave no file.
    QCOMPARE(events.first(), QStringLiteral("connect"));
    QCOMPARE(events.mid(events.size() - 2), (QStringList{"disconnect", "error"}));
    QVERIFY(!events.contains(QStringLiteral("success")));
    QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TstDownloadTransfer::httpsIsTriedLikeHttp()
{
    // A plain server cannot answer the TLS greeting, but it is reached: https is not refused.
    DownloadTransfer t(std::chrono::milliseconds(1000));
    Recorder r(t);
    const int before = server_.connections;
    const QString url = QStringLiteral("https://127.0.0.1:%1/len.mp3").arg(server_.port());
    const QStringList events = run(t, r, url, QStringLiteral("len.mp3"));
    // One more connection shows that the server was reached, and that the failed greeting was not
    // followed by a second attempt.
    QCOMPARE(server_.connections, before + 1);
    QCOMPARE(events.mid(events.size() - 2), (QStringList{"disconnect", "error"}));
    QVERIFY(!QFile::exists(folder() + QStringLiteral("len.mp3")));
}

void TstDownloadTransfer::percent_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("percent");
    QTest::newRow("quarter") << qint64(1000000) << qint64(4000000) << 25;
    // Percentages are cut, not rounded: 99.99 and more gives 99, so a transfer that still lacks
    // one byte does not read as complete.
    QTest::newRow("truncated") << qint64(29999999) << qint64(30000000) << 99;
    // 2147483647 is the largest signed 32-bit value, and a count of this size times 100 no longer
    // fits in 32 bits, so the calculation needs a wider type.
    QTest::newRow("largest total") << qint64(2147483646) << qint64(2147483647) << 99;
    QTest::newRow("largest total half") << qint64(1073741824) << qint64(2147483647) << 50;
    QTest::newRow("beyond 32 bits") << qint64(6) * 1024 * 1024 * 1024 << qint64(8) * 1024 * 1024 * 1024 << 75;
    QTest::newRow("complete") << qint64(500) << qint64(500) << 100;
    // More bytes than announced are capped at 100, and a total of 0, meaning no length was given,
    // yields 0 instead of a division by zero.
    QTest::newRow("above total") << qint64(900) << qint64(500) << 100;
    QTest::newRow("nothing yet") << qint64(0) << qint64(500) << 0;
    QTest::newRow("no total") << qint64(500) << qint64(0) << 0;
}

void TstDownloadTransfer::percent()
{
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(int, percent);
    QCOMPARE(downloadPercent(received, total), percent);
}

void TstDownloadTransfer::elapsed_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("text");
    const QDate day(2026, 12, 15);
    const QDateTime start(day, QTime(10, 0, 0));
    QTest::newRow("zero") << start << start << "00:00:00";
    QTest::newRow("seconds cut") << start << start.addMSecs(5999) << "00:00:05";
    QTest::newRow("hours") << start << start.addSecs(3 * 3600 + 25 * 60 + 7) << "03:25:07";
    // Full dates make this a plain difference of 5 seconds, unlike the speed rows below, which
    // have times of day only.
    QTest::newRow("across midnight") << QDateTime(day, QTime(23, 59, 58)) << QDateTime(day.addDays(1), QTime(0, 0, 3))
                                     << "00:00:05";
    // 90001 seconds less a day of 86400 leave 3601, shown as 01:00:01; the day itself is dropped.
    QTest::newRow("wraps at a day") << start << start.addSecs(25 * 3600 + 1) << "01:00:01";
}

void TstDownloadTransfer::elapsed()
{
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, now);
    QFETCH(QString, text);
    QCOMPARE(elapsedText(start, now), text);
}

void TstDownloadTransfer::speed_data()
{
    QTest::addColumn<QTime>("start");
    QTest::addColumn<QTime>("now");
    QTest::addColumn<qint64>("received");
    QTest::addColumn<QString>("text");
    // Both times lie in the same second, so the difference is 0 and is counted as 1: 1536 / 1024 /
    // 1 = 1.50.
    QTest::newRow("first second") << QTime(10, 0, 0, 100) << QTime(10, 0, 0, 900) << qint64(1536) << "1.50KB/S";
    QTest::newRow("eight seconds") << QTime(10, 0, 0) << QTime(10, 0, 8) << qint64(10485760) << "1280.00KB/S";
    // Just 1001 ms pass, but the whole seconds 0 and 2 differ by 2, so 2048 bytes give 2 KB / 2 =
    // 1.00.
    QTest::newRow("milliseconds ignored") << QTime(10, 0, 0, 999) << QTime(10, 0, 2, 0) << qint64(2048) << "1.00KB/S";
    // Without a date the difference is negative and is counted as 1 second: 3072 / 1024 / 1 =
    // 3.00.
    QTest::newRow("across midnight") << QTime(23, 59, 58) << QTime(0, 0, 3) << qint64(3072) << "3.00KB/S";
    QTest::newRow("across an hour") << QTime(9, 59, 59) << QTime(10, 0, 1) << qint64(1024) << "0.50KB/S";
    QTest::newRow("nothing") << QTime(10, 0, 0) << QTime(10, 0, 4) << qint64(0) << "0.00KB/S";
}

void TstDownloadTransfer::speed()
{
    QFETCH(QTime, start);
    QFETCH(QTime, now);
    QFETCH(qint64, received);
    QFETCH(QString, text);
    QCOMPARE(speedText(received, speedSeconds(start, now)), text);
}

// The guiless main makes a QCoreApplication, which gives spies and sockets their event loop
// without needing a display.
QTEST_GUILESS_MAIN(TstDownloadTransfer)
#include "tst_downloadtransfer.moc"
