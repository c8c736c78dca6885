/*
 * Runs DownloadDialog from address to playlist against a scripted local HTTP server, with a real
 * MainWindow and a fake player behind it. Each test gets a new program folder, server and main
 * window; open() makes a dialog wired to the playlist, and the tests watch its labels, its
 * transfer's signals and the files in "downfile". The path in the address picks the server's
 * behaviour: a stated length, no length, a slow endless-looking song, or a 404 page. Since a
 * dialog deletes itself when it closes, tests hold it by QPointer and copy what they need
 * beforehand.
 */
#include "download/DownloadTransfer.h"
#include "playlist/PlaylistModel.h"
#include "skin/SkinFrame.h"
#include "support/FakePlayer.h"
#include "support/ScriptedHttpServer.h"
#include "support/TestUtil.h"
#include "text/Gbk.h"
#include "ui/DownloadDialog.h"
#include "ui/MainWindow.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace lumora;
using testutil::ScriptedHttpServer;
using testutil::ThreadedHttpServer;
using namespace std::chrono_literals;

namespace {

QByteArray songBytes(int size)
{
    return testutil::patternBytes(size);
}

const QByteArray Song = songBytes(40000);
const QString Name = QStringLiteral("刘德华-忘情水");

// The song in ten pieces, 30 ms apart, so the dialog sees it arrive.
void serve(QTcpSocket *socket, const QByteArray &request)
{
    // The second word of the request line is the path: "GET /len/song.mp3 HTTP/1.0" gives
    // "/len/song.mp3".
    const QByteArray path = request.split(' ').value(1);
    QByteArray head = "HTTP/1.0 200 OK\r\n";
    if (path.startsWith("/len/"))
        head += "Content-Length: " + QByteArray::number(Song.size()) + "\r\n";
    else if (path.startsWith("/slow/"))
        head += "Content-Length: 10000000\r\n";
    else if (!path.startsWith("/nolen/")) {
        // Any other path gets a 404 whose page comes in two parts, 1000 and 2000 bytes, so there
        // is a body that could wrongly be saved as a song.
        const QByteArray page(3000, 'e');
        ScriptedHttpServer::trickle(
            socket, {"HTTP/1.0 404 Not Found\r\nContent-Length: 3000\r\n\r\n", page.left(1000), page.mid(1000)}, 30);
        return;
    }
    QList<QByteArray> pieces{head + "\r\n"};
    // A slow reply promises 10000000 bytes but sends at most 400 * 4000 = 1600000, over about 12
    // seconds. It can never complete, so tests can stop or close it midway.
    const int count = path.startsWith("/slow/") ? 400 : 10;
    // The offset wraps around the 40000 bytes: piece 9 starts at 36000, piece 10 at 0 again. Ten
    // pieces therefore make exactly one whole song.
    for (int i = 0; i < count; ++i)
        pieces << Song.mid(i * 4000 % Song.size(), 4000);
    ScriptedHttpServer::trickle(socket, pieces, 30);
}

} // namespace

class TstDownloadDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void opensReady();
    void successListsAndPlays_data();
    void successListsAndPlays();
    void notFoundSavesNothing();
    void stopThenStartAgain();
    void quitWhileRunning();
    void closedRightAfterTheLastByte_data();
    void closedRightAfterTheLastByte();
    void refusedStartsLeaveButtonsUsable_data();
    void refusedStartsLeaveButtonsUsable();
    void failuresKeepEarlierDownload();
    void twoDialogsAtOnce();

private:
    // The program folder with a trailing slash, so that relative names can be appended directly.
    QString pf() const { return dir_->path() + u'/'; }
    QString url(const QString &path) const { return QString::fromLatin1(server_->origin()) + path; }
    DownloadDialog *open(const QString &url);
    // Finds a part of the dialog by object name. The helpers below use the result unchecked, so
    // renaming a widget in the dialog crashes these tests instead of failing them.
    template <typename T = QWidget> static T *child(DownloadDialog *d, const char *name)
    {
        return d->findChild<T *>(QLatin1String(name));
    }
    static QString status(DownloadDialog *d) { return child<QLabel>(d, "statusLabel")->text(); }
    static QString text(DownloadDialog *d, const char *name) { return child<QLabel>(d, name)->text(); }
    static bool startEnabled(DownloadDialog *d) { return child<QPushButton>(d, "startButton")->isEnabled(); }
    static bool stopEnabled(DownloadDialog *d) { return child<QPushButton>(d, "stopButton")->isEnabled(); }
    // The status after each report of the dialog's transfer, repeats merged.
    static QStringList *recordStatuses(DownloadDialog *d);

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<ScriptedHttpServer> server_;
    std::unique_ptr<MainWindow> main_;
    FakePlayer *player_ = nullptr;
    // Each dialog made by open(). One that has closed and deleted itself reads as null here, so
    // cleanup() can delete every entry without a double delete.
    QList<QPointer<DownloadDialog>> dialogs_;
};

void TstDownloadDialog::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(testutil::writeFile(pf() + QStringLiteral("lumora.ini"), "[Setup]\ninstall=y\n"));
    QVERIFY(testutil::installSkins(dir_->path()));
    QVERIFY(testutil::makeLyricsDatabase(pf() + QStringLiteral("geci.mdb")));
    // Downloads are saved in this folder. One row of the refused starts removes it again to see a
    // start fail.
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("downfile")));
    server_ = std::make_unique<ScriptedHttpServer>(&serve);
    player_ = new FakePlayer;
    main_ = std::make_unique<MainWindow>(StartupContext{pf(), pf() + QStringLiteral("lumora"), {}}, player_);
    main_->startUp();
}

void TstDownloadDialog::cleanup()
{
    // Dialogs go first, while the main window they are connected to, the server they read from and
    // the folder they write in still exist. Resetting dir_ last removes the files.
    for (const QPointer<DownloadDialog> &d : std::as_const(dialogs_))
        delete d.data();
    dialogs_.clear();
    main_.reset();
    server_.reset();
    dir_.reset();
}

DownloadDialog *TstDownloadDialog::open(const QString &address)
{
    // The dialog takes address and name as GBK bytes. It has no parent, so either its own closing
    // or cleanup() has to delete it.
    auto *d = new DownloadDialog(pf(), lumora::text::toGbk(address), lumora::text::toGbk(Name));
    // As the search window hands the song on.
    QObject::connect(d, &DownloadDialog::playRequested, main_.get(),
                     qOverload<const QByteArray &, const QByteArray &>(&MainWindow::addAndPlay));
    dialogs_ << d;
    d->show();
    return d;
}

// Returns a list that keeps growing as the transfer reports. It belongs to the status label and
// dies with the dialog, so a test must copy it before the dialog closes.
QStringList *TstDownloadDialog::recordStatuses(DownloadDialog *d)
{
    auto *seen = new QStringList;
    auto *t = d->findChild<DownloadTransfer *>(QStringLiteral("transfer"));
    QLabel *label = child<QLabel>(d, "statusLabel");
    // Nothing is noted until the first signal, so the ready text and the "正在连接" set directly by a
    // start are not in the list.
    auto note = [seen, label] {
        if (seen->isEmpty() || seen->last() != label->text())
            *seen << label->text();
    };
    // Connected after the dialog's own handlers, so each sees what they did.
    QObject::connect(t, &DownloadTransfer::connected, label, note);
    QObject::connect(t, &DownloadTransfer::statusReport, label, note);
    QObject::connect(t, &DownloadTransfer::packetReceived, label, note);
    QObject::connect(t, &DownloadTransfer::connectionFailed, label, note);
    // The succeeded and serverError signals are left out on purpose of the list: tests hook those
    // themselves to copy what was seen up to then.
    QObject::connect(t, &DownloadTransfer::finished, label, note);
    QObject::connect(label, &QObject::destroyed, [seen] { delete seen; });
    return seen;
}

void TstDownloadDialog::opensReady()
{
    const QString address = url(QStringLiteral("/len/song.mp3"));
    DownloadDialog *d = open(address);
    QVERIFY(QTest::qWaitForWindowExposed(d));
    // A long address shows its start, the host.
    DownloadDialog *longer = open(url(QStringLiteral("/len/") + QString(300, u'a') + QStringLiteral(".mp3")));
    QCOMPARE(child<QLineEdit>(longer, "addressEdit")->cursorPosition(), 0);
    // Its entry in dialogs_ turns null, which cleanup() tolerates.
    delete longer;
    QCOMPARE(d->windowTitle(), QStringLiteral("歌曲下载"));
    QVERIFY(d->isWindow());
    QCOMPARE(d->parentWidget(), nullptr);
    QVERIFY(d->testAttribute(Qt::WA_DeleteOnClose));
    auto *frame = d->findChild<SkinFrame *>();
    QVERIFY(frame);
    QCOMPARE(frame->buttons(),
             SkinFrame::SystemMenu | SkinFrame::MinimizeButton | SkinFrame::RollUpButton | SkinFrame::TrayButton);
    QCOMPARE(frame->client()->size(), QSize(378, 227));

    QCOMPARE(status(d), QStringLiteral("请按开始下载"));
    QCOMPARE(child<QLabel>(d, "statusLabel")->font().pixelSize(), 16);
    QCOMPARE(child<QPushButton>(d, "startButton")->text(), QStringLiteral("开始下载"));
    QCOMPARE(child<QPushButton>(d, "stopButton")->text(), QStringLiteral("中止"));
    QCOMPARE(child<QPushButton>(d, "closeWindowButton")->text(), QStringLiteral("关闭"));
    QCOMPARE(child<QPushButton>(d, "startButton")->geometry(), QRect(8, 8, 57, 25));
    QCOMPARE(child<QProgressBar>(d, "progressBar")->geometry(), QRect(16, 160, 337, 25));
    QCOMPARE(text(d, "addressCaption"), QStringLiteral("地  址"));
    QCOMPARE(text(d, "sizeCaption"), QStringLiteral("文件大小:"));
    QCOMPARE(text(d, "sizeCaption"), QStringLiteral("文件大小:"));
    QCOMPARE(child<QLabel>(d, "sizeCaption")->font().family(), QStringLiteral("宋体"));
    QCOMPARE(child<QLabel>(d, "sizeLabel")->font().family(), QStringLiteral("Arial"));
    QVERIFY(startEnabled(d));
    // Stop is enabled even before a start; stopThenStartAgain() checks that pressing it then does
    // no harm.
    QVERIFY(stopEnabled(d));
    for (const char *name : {"sizeLabel", "receivedLabel", "speedLabel", "elapsedLabel"})
        QCOMPARE(text(d, name), QString());
    QCOMPARE(child<QProgressBar>(d, "progressBar")->value(), 0);
    QCOMPARE(child<QLineEdit>(d, "nameEdit")->text(), Name);
    QCOMPARE(child<QLineEdit>(d, "addressEdit")->text(), address);
    QVERIFY(child<QLineEdit>(d, "addressEdit")->isReadOnly());
    // The file name is the last part of the address, not the song's name in the name field.
    QCOMPARE(d->targetPath(), pf() + QStringLiteral("downfile/song.mp3"));
    QVERIFY(server_->requests.isEmpty()); // nothing is fetched before the start
}

void TstDownloadDialog::successListsAndPlays_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<bool>("labelsMove");
    // The statuses are those seen before success; the success text itself is checked separately.
    QTest::newRow("with length") << "/len/song.mp3" << QStringList{"连接成功", "正在下载"} << true;
    // Without a stated length there is no total to measure against, so the status stays at
    // connected and the value labels stay empty.
    QTest::newRow("without length") << "/nolen/song.mp3" << QStringList{"连接成功"} << false;
}

void TstDownloadDialog::successListsAndPlays()
{
    QFETCH(QString, path);
    QFETCH(QStringList, statuses);
    QFETCH(bool, labelsMove);

    const QString address = url(path);
    QPointer<DownloadDialog> d = open(address);
    QStringList *seen = recordStatuses(d);
    QStringList events;
    // The playlist count is logged inside the handler, so "playlist 0" proves that downloaded is
    // emitted before the song is added.
    connect(d, &DownloadDialog::downloaded, this,
            [&](const QByteArray &name, const QString &saved, const QByteArray &from) {
                events << QStringLiteral("listed %1|%2|%3")
                              .arg(lumora::text::fromGbk(name), saved, lumora::text::fromGbk(from));
                events << QStringLiteral("playlist %1").arg(main_->playlist()->count());
            });
    QList<qint64> progress;
    auto *t = d->findChild<DownloadTransfer *>(QStringLiteral("transfer"));
    // Connected after the dialog's own handler, and Qt calls handlers in connection order, so the
    // labels already show this packet.
    connect(t, &DownloadTransfer::packetReceived, d, [&, d] {
        progress << text(d, "receivedLabel").toLongLong();
        if (labelsMove) {
            QCOMPARE(text(d, "sizeLabel"), QString::number(Song.size()));
            // Whole percent, rounded down: 12000 of 40000 bytes gives 30.
            QCOMPARE(child<QProgressBar>(d, "progressBar")->value(), int(progress.last() * 100 / Song.size()));
            QVERIFY(text(d, "speedLabel").endsWith(QLatin1String("KB/S")));
            QCOMPARE(text(d, "elapsedLabel").size(), 8);
        } else {
            for (const char *name : {"sizeLabel", "receivedLabel", "speedLabel", "elapsedLabel"})
                QCOMPARE(text(d, name), QString());
        }
    });

    // Filled while the dialog is alive, because the checks below run after it has deleted itself
    // and taken *seen with it.
    QStringList beforeSuccess;
    QString atSuccess;
    connect(t, &DownloadTransfer::succeeded, this, [&, d] {
        beforeSuccess = *seen;
        atSuccess = status(d);
    });

    QTest::mouseClick(child<QPushButton>(d, "startButton"), Qt::LeftButton);
    // The click is handled at once, so this state is visible before the event loop has delivered
    // anything from the transfer.
    QCOMPARE(status(d), QStringLiteral("正在连接"));
    QVERIFY(!startEnabled(d));
    QVERIFY(stopEnabled(d));
    // Success closes the dialog without any click, and the null pointer is the sign that it is
    // done.
    QTRY_VERIFY_WITH_TIMEOUT(d.isNull(), 20000);

    const QString saved = pf() + QStringLiteral("downfile/song.mp3");
    QCOMPARE(testutil::readFile(saved), Song);
    // The row is listed before the playlist gets the song.
    QCOMPARE(events, (QStringList{QStringLiteral("listed %1|%2|%3").arg(Name, saved, address), "playlist 0"}));
    QCOMPARE(main_->playlist()->count(), 1);
    QCOMPARE(main_->playlist()->name(0), Name);
    QCOMPARE(main_->playlist()->address(0), saved);
    QCOMPARE(main_->selectedIndex(), 0);
    QVERIFY(player_->calls.contains(QStringLiteral("source ") + saved));
    QCOMPARE(beforeSuccess, statuses);
    QCOMPARE(atSuccess, QStringLiteral("下载成功"));
    if (labelsMove) {
        QVERIFY2(progress.size() >= 2, "the labels should move while the song arrives");
        // The received count may repeat but must not fall, and it has to end at the full 40000.
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
        QCOMPARE(progress.last(), qint64(Song.size()));
    }
    // One request in total: the size comes from the reply to the download itself, not from a
    // separate query.
    QCOMPARE(server_->requests.size(), 1);
}

void TstDownloadDialog::notFoundSavesNothing()
{
    const QString earlier = pf() + QStringLiteral("downfile/earlier.mp3");
    // A file with another name, to show that a failed download leaves the rest of the folder
    // alone.
    QVERIFY(testutil::writeFile(earlier, "an earlier download"));
    QPointer<DownloadDialog> d = open(url(QStringLiteral("/music/missing.mp3")));
    QStringList *seen = recordStatuses(d);
    QStringList shown;
    QSignalSpy listed(d.data(), &DownloadDialog::downloaded);
    // Copied at the error because a 404 also closes the dialog, unlike a failed connection, which
    // leaves it open for another try.
    connect(d->findChild<DownloadTransfer *>(QStringLiteral("transfer")), &DownloadTransfer::serverError, this,
            [&] { shown = *seen; });
    d->start();
    QTRY_VERIFY_WITH_TIMEOUT(d.isNull(), 20000);
    QCOMPARE(shown.value(0), QStringLiteral("连接成功"));
    QVERIFY2(shown.contains(QStringLiteral("找不到该文件")), qPrintable(shown.join(u',')));
    QCOMPARE(listed.size(), 0);
    QVERIFY(!QFile::exists(pf() + QStringLiteral("downfile/missing.mp3")));
    QCOMPARE(main_->playlist()->count(), 0);
    QCOMPARE(testutil::readFile(earlier), QByteArray("an earlier download"));
}

void TstDownloadDialog::stopThenStartAgain()
{
    // A stop before any start only sets the buttons.
    QPointer<DownloadDialog> d = open(url(QStringLiteral("/slow/song.mp3")));
    d->stop();
    QVERIFY(!stopEnabled(d));
    QVERIFY(startEnabled(d));

    auto *t = d->findChild<DownloadTransfer *>(QStringLiteral("transfer"));
    QSignalSpy packets(t, &DownloadTransfer::packetReceived);
    QSignalSpy returned(t, &DownloadTransfer::finished);
    d->start();
    QVERIFY(stopEnabled(d));
    QTRY_COMPARE_WITH_TIMEOUT(status(d), QStringLiteral("正在下载"), 10000);
    QTest::mouseClick(child<QPushButton>(d, "stopButton"), Qt::LeftButton);
    QVERIFY(!stopEnabled(d));
    QVERIFY(startEnabled(d));
    // stop() sets the buttons at once, but the transfer ends later. The status and buttons are
    // checked again after finished, since that late report must not undo them.
    QVERIFY(returned.wait(10000));
    QCOMPARE(status(d), QStringLiteral("网络未连接或网络中断"));
    QVERIFY(startEnabled(d));
    QVERIFY(!stopEnabled(d));
    QVERIFY(!text(d, "receivedLabel").isEmpty()); // the labels keep their last values
    QVERIFY(!QFile::exists(d->targetPath()));     // nothing half-done at the target
    QCOMPARE(main_->playlist()->count(), 0);

    // Start at once after a stop, even while the stopped transfer may still end.
    d->start();
    d->stop();
    d->start();
    QCOMPARE(status(d), QStringLiteral("正在连接"));
    QTRY_COMPARE_WITH_TIMEOUT(status(d), QStringLiteral("正在下载"), 10000);
    // The stopped transfer may report its end after the newest start. If the dialog took that
    // report for the current one, Start would be enabled here and Stop disabled.
    QVERIFY(!startEnabled(d));
    QVERIFY(stopEnabled(d));
}

void TstDownloadDialog::quitWhileRunning()
{
    QPointer<DownloadDialog> d = open(url(QStringLiteral("/slow/song.mp3")));
    QSignalSpy listed(d.data(), &DownloadDialog::downloaded);
    d->start();
    QTRY_COMPARE_WITH_TIMEOUT(status(d), QStringLiteral("正在下载"), 10000);
    // Taken now because the dialog is gone when the file is looked for.
    const QString target = d->targetPath();
    QTest::mouseClick(child<QPushButton>(d, "closeWindowButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(d.isNull(), 10000);
    // The transfer is aborted: no half song is left, at the target or beside it.
    QVERIFY(!QFile::exists(target));
    QVERIFY(DownloadTransfer::waitForWorkers(10s));
    // Hidden files are listed too, so a leftover partial file under another name would show. The
    // wait above is needed because a worker can outlive its dialog.
    QCOMPARE(QDir(pf() + QStringLiteral("downfile")).entryList(QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(listed.size(), 0);
    QCOMPARE(main_->playlist()->count(), 0);
}

void TstDownloadDialog::closedRightAfterTheLastByte_data()
{
    QTest::addColumn<bool>("destroyed");
    QTest::newRow("关闭") << false;
    QTest::newRow("the program ends") << true;
}

void TstDownloadDialog::closedRightAfterTheLastByte()
{
    // The song is complete on disk, but the success has not reached the
    // dialog yet: closed now, nothing is listed or played, and the earlier
    // download of the same name stays.
    QFETCH(bool, destroyed);
    // waitForWorkers() blocks this thread, so the song must come from a server that does not need
    // this thread's event loop to answer.
    ThreadedHttpServer server(&serve);
    const QString target = pf() + QStringLiteral("downfile/song.mp3");
    QVERIFY(testutil::writeFile(target, "an earlier download"));
    QPointer<DownloadDialog> d = open(QString::fromLatin1(server.origin()) + QStringLiteral("/len/song.mp3"));
    QSignalSpy listed(d.data(), &DownloadDialog::downloaded);
    d->start();
    QVERIFY(DownloadTransfer::waitForWorkers(10s)); // this thread is blocked meanwhile: nothing is delivered
    if (destroyed)
        delete d.data();
    else
        d->quit();
    // Deleting clears the pointer at once; after quit() the event loop has to run before the
    // dialog goes.
    QTRY_VERIFY_WITH_TIMEOUT(d.isNull(), 10000);
    QVERIFY(DownloadTransfer::waitForWorkers(10s));
    QCOMPARE(listed.size(), 0);
    QCOMPARE(main_->playlist()->count(), 0);
    QCOMPARE(testutil::readFile(target), QByteArray("an earlier download"));
    // Exactly one file: the earlier song, with no finished but unclaimed download beside it.
    QCOMPARE(QDir(pf() + QStringLiteral("downfile")).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("song.mp3")});
}

void TstDownloadDialog::refusedStartsLeaveButtonsUsable_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("withServer");
    QTest::newRow("ends with a slash") << "/music/" << true;
    QTest::newRow("dot dot") << "/music/.." << true;
    // This row and the next skip url(), which would put the server's origin in front and make the
    // address a different case.
    QTest::newRow("empty address") << "" << false;
    QTest::newRow("other scheme") << "ftp://127.0.0.1/a.mp3" << false;
    QTest::newRow("no download folder") << "/len/song.mp3" << true;
    // The address is valid, but its target would be downfile/filelist, the file that holds the
    // download list, so the start has to be refused.
    QTest::newRow("the download list's name") << "/len/filelist" << true;
}

void TstDownloadDialog::refusedStartsLeaveButtonsUsable()
{
    QFETCH(QString, address);
    QFETCH(bool, withServer);
    const QString list = pf() + QStringLiteral("downfile/filelist");
    // The row is recognised by its tag, so the text here must match the one in the data function.
    if (QTest::currentDataTag() == QLatin1String("no download folder"))
        QVERIFY(QDir(pf() + QStringLiteral("downfile")).removeRecursively());
    else
        QVERIFY(testutil::writeFile(list, "the download list"));
    QPointer<DownloadDialog> d = open(withServer ? url(address) : address);
    auto *t = d->findChild<DownloadTransfer *>(QStringLiteral("transfer"));
    QSignalSpy returned(t, &DownloadTransfer::finished);
    d->start();
    // wait() counts only signals that arrive while it runs. Even a start refused right away must
    // therefore report finished through the event loop, not from inside start().
    QVERIFY(returned.wait(10000));
    QCOMPARE(status(d), QStringLiteral("网络未连接或网络中断"));
    QVERIFY(startEnabled(d));
    QVERIFY(!stopEnabled(d));
    QVERIFY(!d.isNull());
    // Nothing may land in the program folder itself either, one level above the download folder.
    QCOMPARE(QDir(pf()).entryList({QStringLiteral("*.mp3")}, QDir::Files), QStringList());
    QCOMPARE(main_->playlist()->count(), 0);
    // In the row without a folder there is no list to compare.
    if (QFileInfo::exists(pf() + QStringLiteral("downfile")))
        QCOMPARE(testutil::readFile(list), QByteArray("the download list"));
}

void TstDownloadDialog::failuresKeepEarlierDownload()
{
    // A complete earlier download of the same name, perhaps playing, and in
    // the download list: no failed attempt may take it.
    const QString target = pf() + QStringLiteral("downfile/song.mp3");
    QVERIFY(testutil::writeFile(target, "an earlier download"));
    // Supplies a port where connecting fails, so this attempt ends before any HTTP reply.
    const testutil::ClosedPort closed;
    QVERIFY(closed.port() != 0);
    QPointer<DownloadDialog> d = open(QStringLiteral("http://127.0.0.1:%1/slow/song.mp3").arg(closed.port()));
    auto *t = d->findChild<DownloadTransfer *>(QStringLiteral("transfer"));
    QSignalSpy returned(t, &DownloadTransfer::finished);
    QSignalSpy failed(t, &DownloadTransfer::connectionFailed);
    d->start();
    QVERIFY(returned.wait(10000));
    QCOMPARE(failed.size(), 1);
    QCOMPARE(status(d), QStringLiteral("网络未连接或网络中断"));
    QVERIFY(startEnabled(d));
    QCOMPARE(testutil::readFile(target), QByteArray("an earlier download"));

    // Stopped halfway, and closed while running.
    delete d.data();
    // url() asks server_ each time, so the address below points at this new server.
    server_ = std::make_unique<ScriptedHttpServer>(&serve);
    d = open(url(QStringLiteral("/slow/song.mp3")));
    // The new dialog has its own transfer. The first spies watched the deleted one, so a second
    // spy is needed.
    t = d->findChild<DownloadTransfer *>(QStringLiteral("transfer"));
    QSignalSpy returned2(t, &DownloadTransfer::finished);
    d->start();
    // Waiting for this status makes sure data is really arriving, so the stop falls in the middle
    // of the song.
    QTRY_COMPARE_WITH_TIMEOUT(status(d), QStringLiteral("正在下载"), 10000);
    d->stop();
    QVERIFY(returned2.wait(10000));
    QCOMPARE(testutil::readFile(target), QByteArray("an earlier download"));
    d->start();
    QTRY_COMPARE_WITH_TIMEOUT(status(d), QStringLiteral("正在下载"), 10000);
    d->close();
    QTRY_VERIFY_WITH_TIMEOUT(d.isNull(), 10000);
    // The closed window's worker winds down on its own; its end is the end of all workers.
    QVERIFY(DownloadTransfer::waitForWorkers(10s));
    QCOMPARE(testutil::readFile(target), QByteArray("an earlier download"));
    QCOMPARE(QDir(pf() + QStringLiteral("downfile")).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("song.mp3")});
}

void TstDownloadDialog::twoDialogsAtOnce()
{
    QPointer<DownloadDialog> a = open(url(QStringLiteral("/len/a.mp3")));
    // One reply states its length and the other does not, and the file names differ, so mixed-up
    // state or targets between the two transfers would show.
    QPointer<DownloadDialog> b = open(url(QStringLiteral("/nolen/b.mp3")));
    QSignalSpy listedA(a.data(), &DownloadDialog::downloaded);
    QSignalSpy listedB(b.data(), &DownloadDialog::downloaded);
    a->start();
    b->start();
    QTRY_VERIFY_WITH_TIMEOUT(a.isNull() && b.isNull(), 20000);
    QCOMPARE(listedA.size(), 1);
    QCOMPARE(listedB.size(), 1);
    // First emission, second argument: the path the song was saved to.
    QCOMPARE(listedA[0][1].toString(), pf() + QStringLiteral("downfile/a.mp3"));
    QCOMPARE(listedB[0][1].toString(), pf() + QStringLiteral("downfile/b.mp3"));
    QCOMPARE(testutil::readFile(pf() + QStringLiteral("downfile/a.mp3")), Song);
    QCOMPARE(testutil::readFile(pf() + QStringLiteral("downfile/b.mp3")), Song);
    QCOMPARE(main_->playlist()->count(), 2);
}

QTEST_MAIN(TstDownloadDialog)
#include "tst_downloaddialog.moc"
