/*
 * Runs the main window with its search window inside one test process and works it as a user
 * would, through clicks, keys and menu commands, with an HTTP server in the same process playing
 * the search service. A test first shapes the service's answers, then calls start(), which writes
 * the ini file naming that service and opens the window, then search() or browse(), which return
 * once the window has signalled that it is done. The checks read the widgets, the playlist, the
 * fake player and the files in a temporary folder. Boxes and dialogs are answered by helper
 * objects, which have to exist before the action that brings the box up. Folder, service and
 * window are made anew for each test and each data row, so nothing carries over between them.
 */
#include "download/DownloadList.h"
#include "download/SongFinder.h"
#include "playlist/PlaylistModel.h"
#include "search/SearchRequest.h"
#include "skin/SkinFrame.h"
#include "support/FakePlayer.h"
#include "support/ScriptedHttpServer.h"
#include "support/SearchPages.h"
#include "support/TestUtil.h"
#include "text/ByteAddress.h"
#include "text/Gbk.h"
#include "ui/DialogAnswerer.h"
#include "ui/DownloadDialog.h"
#include "ui/MainWindow.h"
#include "ui/PlaylistBox.h"
#include "ui/SearchTables.h"
#include "ui/SearchWindow.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace lumora;
using testutil::ScriptedHttpServer;

namespace {

// The search service: `count` results for any keyword, 30 to a page, each
// row's address made by `urlFor`.
struct SearchService
{
    // Sets both the total printed on the page and where the rows stop: 45 gives 30 rows on page 1
    // and 15 on page 2. A test may change it between searches, since it is read anew for each
    // answer.
    int count = 45;
    // Replaces the printed total alone; the rows sent still stop at `count`.
    QByteArray countText; // the count as the page shows it, when not `count`
    // Called with the result's number over all pages, counted from 1, so table row 2 of page 1 has
    // the address ending in "/3.mp3".
    std::function<QByteArray(int)> urlFor = [](int n) {
        return "http://mp3.example.cn/" + QByteArray::number(n) + ".mp3";
    };
    std::function<QByteArray(int)> nameFor; // the sample names when not set
    int pageRows = 30;                      // rows on a page
    bool hold = false;                      // keep answers back until release()
    // A socket deleted while its answer is held back leaves a null entry here, which release()
    // steps over.
    QList<QPointer<QTcpSocket>> held;
    ScriptedHttpServer server;

    // The script keeps `this`, so the service must stay at one address while its server lives; the
    // tests hold it through a unique_ptr and never move the object itself.
    SearchService()
    {
        server.setScript([this](QTcpSocket *socket, const QByteArray &request) {
            if (hold) {
                held << socket;
                return;
            }
            answer(socket, request);
        });
    }
    void answer(QTcpSocket *socket, const QByteArray &request)
    {
        // The space at the end of the pattern is the one before "HTTP/1.0", so the page number is
        // found where `page` is the last parameter of the request line.
        static const QRegularExpression pageParam(QStringLiteral("&page=(\\d+) "));
        const int page = pageParam.match(QString::fromLatin1(request)).captured(1).toInt();
        QList<SearchResult> rows;
        // Result numbers run on across pages. With count 45 and 30 rows to a page, page 2 goes
        // from 31 to qMin(45, 60) = 45, which is 15 rows; page 3 would start at 61 and send none.
        for (int n = (page - 1) * pageRows + 1; n <= qMin(count, page * pageRows); ++n) {
            SearchResult row = testutil::sampleRow(n);
            row.url = urlFor(n);
            if (nameFor)
                row.name = nameFor(n);
            rows << row;
        }
        ScriptedHttpServer::answer(socket, ScriptedHttpServer::ok(testutil::PageBuilder::results(
                                               countText.isEmpty() ? QByteArray::number(count) : countText, rows)));
    }
    // Answers what was held back and lets later requests through at once. It needs `hold` to have
    // stayed set since the first held request, because sockets and requests are matched by
    // counting from the end of the request list.
    void release()
    {
        hold = false;
        const QList<QByteArray> requests = server.requests;
        // With 2 requests in all and 1 held, the held socket gets request 2 - 1 + 0 = 1, the
        // second one. Deleted sockets keep their place in `held`, so the others still meet their
        // own requests.
        for (int i = 0; i < held.size(); ++i)
            if (held.at(i))
                answer(held.at(i), requests.at(requests.size() - held.size() + i));
        held.clear();
    }
    // Cuts the last request at its first carriage return, leaving the method, path and protocol.
    // It is empty when nothing has been asked yet.
    QByteArray lastRequestLine() const
    {
        return server.requests.isEmpty() ? QByteArray() : server.requests.last().split('\r').first();
    }
};

// What a view's cell shows.
QString cell(const QAbstractItemView *view, int row, int column)
{
    // An index outside the model yields an empty text, the same as an empty cell, so a test that
    // expects "" has to check the row count as well.
    return view->model()->index(row, column).data().toString();
}

int rows(const QAbstractItemView *view)
{
    return view->model()->rowCount();
}

// Joins each header text with its column's width, as in "大小 50", so one comparison covers the
// columns' order, texts and widths.
QStringList captions(const QTableView *view)
{
    QStringList texts;
    for (int c = 0; c < view->model()->columnCount(); ++c)
        texts << view->model()->headerData(c, Qt::Horizontal).toString() + u' ' + QString::number(view->columnWidth(c));
    return texts;
}

// The download dialog the last "下载" opened.
DownloadDialog *openDownloadDialog()
{
    // Null when no such dialog is open. Callers have a single one open: topLevelWidgets() promises
    // no order, so among several the one kept here would be a matter of chance.
    DownloadDialog *dialog = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<DownloadDialog *>(w))
            dialog = d;
    return dialog;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot named like another plus
// "_data" fills that test's table, and the test then runs once for each row, with init() before
// and cleanup() after every run.
class TstSearchWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstShowing();
    void searchAndPages_data();
    void searchAndPages();
    void sameEntryFetchesAgain();
    void pageListShowsEightPages();
    void enterStartsTheSearch();
    void addResult_data();
    void addResult();
    void downloadItem_data();
    void downloadItem();
    void failedFetchKeepsTheRows_data();
    void failedFetchKeepsTheRows();
    void hostilePageShowsPlainText_data();
    void hostilePageShowsPlainText();
    void hugeFieldsAreShownShortAndUsedWhole();
    void longPageRowsAreTheOnesUsed();
    void pageBytesReachThePlaylistAndTheDownload();
    void newSearchReplacesTheRunningFetch();
    void newSearchDropsThePageBeingRead();
    void pageAskedForDuringAFetchIsBusy();
    void siteIsAskedForOnce();
    void downloadListKeptAcrossRuns();
    void downloadListCommands();
    void downloadListWriteFailure();
    void unreadableDownloadListIsKept_data();
    void unreadableDownloadListIsKept();
    void resultDownloadsIntoTheList();
    void finderListsSongs();
    void finderKeepsFileNameBytes();
    void finderSongTooLongForAListIsSaidSo();

private:
    // The program folder with its closing slash, so file names can be appended directly. It is
    // also the folder handed to the main window at start.
    QString pf() const { return dir_->path() + u'/'; }
    void start(const QByteArray &site);
    void search(const QString &keyword);
    void waitPage();
    void browse(const QString &folder);
    // Looks through everything below the search window by object name, so start() must have run. A
    // wrong name or type gives null, and the callers use the result without checking it.
    template <typename T = QWidget> T *child(const char *name) const
    {
        return main_->searchWindow()->findChild<T *>(QLatin1String(name));
    }
    QTableView *results() const { return child<QTableView>("results"); }
    PageBox *pageBox() const { return child<PageBox>("pageBox"); }
    // The entries as the user reads them, which lets a test check the number of pages and their
    // labels in one comparison.
    QStringList pages() const
    {
        QStringList items;
        for (int i = 0; i < pageBox()->count(); ++i)
            items << pageBox()->itemText(i);
        return items;
    }
    // False as well when an enclosing widget is disabled, since Qt counts a child of a disabled
    // widget as disabled.
    bool enabled(const char *name) const { return child(name)->isEnabled(); }
    void selectRow(int row) const { results()->selectRow(row); }

    // Declared in the order they are made, so that without cleanup() they would still go in the
    // reverse order: window, service, folder.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<SearchService> service_;
    std::unique_ptr<MainWindow> main_;
    // Made by start() and handed to the main window as a bare pointer; nothing here deletes it. A
    // second start() points it at a new player, so it speaks for the current window.
    FakePlayer *player_ = nullptr;
};

// Puts in place what does not depend on the test. The ini file is left to start(), because it
// names the service's address and some tests want another one or none.
void TstSearchWindow::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    service_ = std::make_unique<SearchService>();
    QVERIFY(testutil::installSkins(dir_->path()));
    QVERIFY(testutil::makeLyricsDatabase(pf() + QStringLiteral("geci.mdb")));
}

// The window goes first, while the server it may still be talking to and the folder it may still
// write to exist. Qt Test calls this after a failed test too.
void TstSearchWindow::cleanup()
{
    main_.reset();
    service_.reset();
    dir_.reset();
}

// The column says which close meets the unsaved row first: a second close of the search window, or
// the end of the program.
void TstSearchWindow::unreadableDownloadListIsKept_data()
{
    QTest::addColumn<bool>("windowClosedAgain");
    QTest::newRow("search window closed") << true;
    QTest::newRow("program ends") << false;
}

// A list file that cannot be read must survive the run as it was. The test follows the file
// through a start, a close without changes, an added row and the program's end, and compares its
// bytes at the end.
void TstSearchWindow::unreadableDownloadListIsKept()
{
    // Root reads files whatever their permission bits say, so the test needs an ordinary user.
    // Where the rerun took place, its result and output stand for this run and the rest is
    // skipped.
    const testutil::Rerun rerun = testutil::rerunAsUnprivilegedUser();
    if (rerun.done) {
        QVERIFY2(rerun.passed, rerun.output.constData());
        return;
    }
    QFETCH(bool, windowClosedAgain);
    QVERIFY(QDir().mkpath(pf() + QStringLiteral("downfile")));
    const QString file = pf() + QStringLiteral("downfile/filelist");
    writeDownloadList(file,
                      {DownloadRecord::fromTexts(QStringLiteral("王菲-红豆"), pf() + QStringLiteral("downfile/hd.mp3"),
                                                 QStringLiteral("http://mp3.example.cn/hd.mp3"))});
    const QByteArray before = testutil::readFile(file);
    QVERIFY(QFile::setPermissions(file, QFile::WriteOwner)); // not readable, not even by its owner

    QString shown;
    {
        // The box comes up and is answered inside start(), so the answerer has to be there before
        // the call. The inner block ends it before the next box gets an answerer of its own.
        const auto errorBox = acceptMessageBox(shown);
        start(service_->server.origin());
        QVERIFY(errorBox.answered());
    }
    QVERIFY2(shown.startsWith(file), qPrintable(shown));
    // Neither the emptied list nor a new row may replace the file.
    {
        const auto errorBox = acceptMessageBox(shown, 200);
        main_->searchWindow()->close();
        QVERIFY2(!errorBox.answered(), "nothing is lost yet");
    }
    QVERIFY(!main_->searchWindow()->isVisible());
    main_->searchWindow()->appendDownload(lumora::text::toGbk(u"张学友-吻别"), pf() + QStringLiteral("downfile/wb.mp3"),
                                          "http://mp3.example.cn/wb.mp3");
    // The new row cannot be kept: the user is told once, at the first close
    // that drops it.
    shown.clear();
    if (windowClosedAgain) {
        main_->searchWindow()->show();
        const auto errorBox = acceptMessageBox(shown);
        main_->searchWindow()->close();
        QVERIFY(errorBox.answered());
        QVERIFY(!main_->searchWindow()->isVisible());
    }
    {
        // After a second close of the search window the loss has been told, so no box may come
        // here and `shown` keeps the earlier text. Otherwise this is the first close to drop the
        // row, and the box is expected now.
        const auto errorBox = acceptMessageBox(shown, windowClosedAgain ? 200 : 5000);
        main_->close();
        QCOMPARE(errorBox.answered(), !windowClosedAgain);
    }
    QCOMPARE(shown, QStringLiteral("%1: 无法读取下载列表，新的下载不能记录.").arg(file));
    // Reading has to be allowed again before the bytes can be compared with those taken at the
    // start.
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
    QCOMPARE(testutil::readFile(file), before);
}

// Brings the program up with `site` as its search service; an empty one makes the first search ask
// for it. A QVERIFY that fails in here ends this helper alone, so the calling test runs on with
// the failure recorded.
void TstSearchWindow::start(const QByteArray &site)
{
    QVERIFY(testutil::writeFile(pf() + QStringLiteral("lumora.ini"),
                                "[Setup]\ninstall=y\n[Settings]\nSearchServiceSite=" + site + "\n"));
    player_ = new FakePlayer;
    // When a test starts a second run, the new window is built before the assignment destroys the
    // old one. Widget pointers fetched from the old window are dead from then on.
    main_ = std::make_unique<MainWindow>(StartupContext{pf(), pf() + QStringLiteral("lumora"), {}}, player_);
    main_->startUp();
    main_->show();
    main_->findChild<QAction *>(QStringLiteral("searchSongsAction"))->trigger();
    QVERIFY(main_->searchWindow());
    // Clicks and cell rectangles depend on a window that is laid out and on screen, so the tests
    // get it only once it is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(main_->searchWindow()));
}

void TstSearchWindow::waitPage()
{
    QSignalSpy done(main_->searchWindow(), &SearchWindow::pageDone);
    QVERIFY(done.wait(10000));
}

// Types the keyword, clicks the button and returns after pageDone, whether the search brought a
// page, failed or was cancelled. A test that needs the fetch to stay open has to click by itself
// instead.
void TstSearchWindow::search(const QString &keyword)
{
    child<QLineEdit>("keywordEdit")->setText(keyword);
    // Made before the click, because pageDone may be sent before mouseClick() returns, as it can
    // when the question for the site is cancelled. Waiting after that would wait for a second
    // signal that never comes.
    QSignalSpy done(main_->searchWindow(), &SearchWindow::pageDone);
    QTest::mouseClick(child("searchButton"), Qt::LeftButton);
    if (done.isEmpty()) { // the fetch runs: the search waits for it
        QVERIFY(!enabled("searchButton"));
        QVERIFY(!enabled("pageBox"));
        QVERIFY(done.wait(10000));
    }
}

// Fixes the state of a window that has not searched yet: title, size, frame buttons, texts,
// columns and which controls can be used. It then checks that closing and reopening give the same
// window object.
void TstSearchWindow::firstShowing()
{
    start(service_->server.origin());
    SearchWindow *window = main_->searchWindow();
    QCOMPARE(window->windowTitle(), QStringLiteral("歌曲查找"));
    QVERIFY(!window->parentWidget());
    auto *frame = window->findChild<SkinFrame *>();
    QCOMPARE(frame->client()->size(), QSize(765, 519));
    // Compares the whole set of flags, so an additional frame button fails the test just as a
    // lacking one does.
    QCOMPARE(frame->buttons(),
             SkinFrame::SystemMenu | SkinFrame::MinimizeButton | SkinFrame::MaximizeButton | SkinFrame::RollUpButton);
    QCOMPARE(child<QLabel>("statusLabel")->text(), QStringLiteral("鼠标左键双击加入列表"));
    QCOMPARE(rows(results()), 0);
    QCOMPARE(pageBox()->count(), 0);
    // The box has no entries yet still reads "1": that is placeholder text, which is why the page
    // count is 0 at the same time.
    QCOMPARE(pageBox()->placeholderText(), QStringLiteral("1"));
    QVERIFY(!enabled("previousButton"));
    QVERIFY(!enabled("nextButton"));
    QVERIFY(enabled("searchButton"));
    QVERIFY(child<QCheckBox>("hideAfterAddBox")->isChecked());
    QCOMPARE(window->pageCount(), 0);

    const QStringList resultColumns{"编号 40",     "地址 180", "歌手-歌名 150", "大小 50",    "文件类型 70",
                                    "协议类型 70", "响应 40",  "联通率 60",     "检查时间 75"};
    QCOMPARE(captions(results()), resultColumns);
    QCOMPARE(captions(child<QTableView>("foundFiles")), (QStringList{"歌曲名 128", "文件路径 260"}));
    auto *tabs = child<QTabWidget>("tabs");
    QCOMPARE(tabs->tabText(0), QStringLiteral("在线查找"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("本机文件"));
    QCOMPARE(tabs->currentIndex(), 0);
    QVERIFY(!window->findChild<QAction *>(QStringLiteral("downloadAction"))->isEnabled());

    // Closing hides; the next command shows the same window.
    QTest::mouseClick(child("closeWindowButton"), Qt::LeftButton);
    QVERIFY(!window->isVisible());
    main_->findChild<QAction *>(QStringLiteral("searchSongsAction"))->trigger();
    QCOMPARE(main_->searchWindow(), window);
    QVERIFY(window->isVisible());
}

// The counts sit around the limit of 30 rows: 30 must not make an empty second page, 61 makes a
// third page with a single row, and 45 is the plain case of a part-filled last page.
void TstSearchWindow::searchAndPages_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("next");
    QTest::newRow("45 results") << 45 << QStringList{"1", "2"} << true;
    QTest::newRow("30 results") << 30 << QStringList{"1"} << false;
    QTest::newRow("61 results") << 61 << QStringList{"1", "2", "3"} << true;
}

// Checks the request line, the page box, the status text and the step buttons after a search, then
// walks forward to the last page and one step back.
void TstSearchWindow::searchAndPages()
{
    QFETCH(int, count);
    QFETCH(QStringList, entries);
    QFETCH(bool, next);
    service_->count = count;
    start(service_->server.origin());
    // The outer spaces must not reach the service. The inner one is sent as "+", and the
    // characters are sent as their GBK bytes in percent form.
    search(QStringLiteral("  刘德华 忘情水 "));
    QCOMPARE(service_->lastRequestLine(),
             QByteArray("GET /vip/search.asp?key=%C1%F5%B5%C2%BB%AA+%CD%FC%C7%E9%CB%AE&fmp3=1&frm=1&page=1 HTTP/1.0"));
    QCOMPARE(pages(), entries);
    QCOMPARE(pageBox()->currentIndex(), 0);
    QCOMPARE(rows(results()), qMin(count, 30));
    QCOMPARE(cell(results(), 0, 2), QStringLiteral("刘德华-忘情水1"));
    QCOMPARE(child<QLabel>("statusLabel")->text(),
             QStringLiteral("共有 %1 个结果符合关键字   有 %2 页").arg(count).arg(entries.size()));
    QVERIFY(!enabled("previousButton"));
    QCOMPARE(enabled("nextButton"), next);
    QVERIFY(enabled("searchButton"));
    QVERIFY(enabled("pageBox"));
    if (!next)
        return;

    // Page by page to the end and back.
    for (int page = 2; page <= entries.size(); ++page) {
        QSignalSpy done(main_->searchWindow(), &SearchWindow::pageDone);
        QTest::mouseClick(child("nextButton"), Qt::LeftButton);
        QVERIFY(done.wait(10000));
        QVERIFY(service_->lastRequestLine().endsWith("&page=" + QByteArray::number(page) + " HTTP/1.0"));
        QCOMPARE(pageBox()->currentIndex(), page - 1);
        QCOMPARE(rows(results()), qMin(30, count - (page - 1) * 30));
        QVERIFY(enabled("previousButton"));
        QCOMPARE(enabled("nextButton"), page < entries.size());
    }
    QSignalSpy done(main_->searchWindow(), &SearchWindow::pageDone);
    QTest::mouseClick(child("previousButton"), Qt::LeftButton);
    QVERIFY(done.wait(10000));
    // The loop ended at index size - 1, so one step back is size - 2: index 0 with two pages, 1
    // with three.
    QCOMPARE(pageBox()->currentIndex(), entries.size() - 2);
    QVERIFY(enabled("nextButton"));
    QCOMPARE(pages(), entries); // page steps keep the page box's entries
}

void TstSearchWindow::pageListShowsEightPages()
{
    // 1200 results make 40 pages, far more than the popup may show at once.
    service_->count = 40 * 30;
    start(service_->server.origin());
    search(QStringLiteral("刘德华"));
    QCOMPARE(pageBox()->count(), 40);
    pageBox()->showPopup();
    QAbstractItemView *list = pageBox()->view();
    // The popup may need a few turns of the event loop before it is visible, and its height is
    // read after that.
    QTRY_VERIFY(list->isVisible());
    const int row = list->sizeHintForRow(0);
    // Eight rows plus 8 pixels over, so the limit follows the row height of whatever font and
    // style the test runs with.
    QVERIFY2(list->height() <= 8 * row + 8,
             qPrintable(QStringLiteral("%1 px for rows of %2").arg(list->height()).arg(row)));
    pageBox()->hidePopup();
}

void TstSearchWindow::sameEntryFetchesAgain()
{
    start(service_->server.origin());
    search(QStringLiteral("王菲"));
    const qsizetype before = service_->server.requests.size();
    QSignalSpy done(main_->searchWindow(), &SearchWindow::pageDone);
    // Sent by hand because choosing the current entry changes no index: a window listening for
    // index changes alone would stay still. The request count proves that page 1 was fetched
    // again, not just shown again.
    emit pageBox()->activated(0); // the user picks the entry already selected
    QVERIFY(done.wait(10000));
    QCOMPARE(service_->server.requests.size(), before + 1);
    QVERIFY(service_->lastRequestLine().endsWith("&page=1 HTTP/1.0"));
}

// The Return key in the keyword box must do what the button does. The "+" belongs to the request
// alone, and the box keeps the text as typed.
void TstSearchWindow::enterStartsTheSearch()
{
    start(service_->server.origin());
    auto *box = child<QLineEdit>("keywordEdit");
    box->setText(QStringLiteral("a b"));
    QSignalSpy done(main_->searchWindow(), &SearchWindow::pageDone);
    QTest::keyClick(box, Qt::Key_Return);
    QVERIFY(done.wait(10000));
    QVERIFY(service_->lastRequestLine().contains("key=a+b&"));
    QCOMPARE(box->text(), QStringLiteral("a b"));
    QCOMPARE(pages(), (QStringList{"1", "2"}));
}

void TstSearchWindow::addResult_data()
{
    QTest::addColumn<bool>("hide");
    QTest::newRow("双击后隐藏本窗口 checked") << true;
    QTest::newRow("unchecked") << false;
}

// Adds one result by double click and one by menu command, and checks name, address, selection and
// player. The check box decides whether the window goes away after the first.
void TstSearchWindow::addResult()
{
    QFETCH(bool, hide);
    start(service_->server.origin());
    search(QStringLiteral("刘德华"));
    SearchWindow *window = main_->searchWindow();
    child<QCheckBox>("hideAfterAddBox")->setChecked(hide);

    // Nothing selected: a double click changes nothing.
    window->playSelectedResult();
    QCOMPARE(main_->playlist()->count(), 0);

    // Row 2 is the third result, hence "忘情水3" below. The rectangle is in the viewport's
    // coordinates, so the click goes to the viewport and not to the table around it.
    const QRect shown = results()->visualRect(results()->model()->index(2, 2));
    QTest::mouseDClick(results()->viewport(), Qt::LeftButton, {}, shown.center());
    QTRY_COMPARE(main_->playlist()->count(), 1);
    QCOMPARE(main_->playlist()->name(0), QStringLiteral("刘德华-忘情水3"));
    QCOMPARE(main_->playlist()->address(0), QStringLiteral("http://mp3.example.cn/3.mp3"));
    QCOMPARE(main_->selectedIndex(), 0);
    QCOMPARE(player_->source(), QStringLiteral("http://mp3.example.cn/3.mp3"));
    QCOMPARE(window->isVisible(), !hide);

    // "加入播放列表" does the same; showing the window again shows it as it was.
    main_->findChild<QAction *>(QStringLiteral("searchSongsAction"))->trigger();
    QCOMPARE(rows(results()), 30);
    QCOMPARE(pages(), (QStringList{"1", "2"}));
    selectRow(4);
    window->findChild<QAction *>(QStringLiteral("playResultAction"))->trigger();
    QCOMPARE(main_->playlist()->count(), 2);
    QCOMPARE(main_->playlist()->name(1), QStringLiteral("刘德华-忘情水5"));
}

void TstSearchWindow::downloadItem_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("http") << "http://mp3.example.cn/1.mp3" << true;
    QTest::newRow("https") << "https://mp3.example.cn/1.mp3" << true;
    QTest::newRow("rtsp") << "rtsp://mp3.example.cn/1.rm" << false;
    QTest::newRow("capitals") << "HTTP://MP3.EXAMPLE.CN/1.MP3" << false;
}

void TstSearchWindow::downloadItem()
{
    QFETCH(QString, url);
    QFETCH(bool, enabled);
    // Only the second result, table row 1, carries the address under test; the other rows stay
    // downloadable.
    service_->urlFor = [url](int n) {
        return n == 2 ? url.toLatin1() : "http://mp3.example.cn/" + QByteArray::number(n) + ".mp3";
    };
    start(service_->server.origin());
    search(QStringLiteral("刘德华"));
    SearchWindow *window = main_->searchWindow();
    QList<std::pair<QString, QString>> opened;
    // Takes the place of the step that opens the dialog and records what it would be given. It
    // writes to a local of this test, so nothing may trigger a download after the test returns.
    window->openDownload = [&opened](const QByteArray &name, const QByteArray &address) {
        opened.append({lumora::text::fromGbk(name), lumora::text::fromGbk(address)});
    };
    QAction *download = window->findChild<QAction *>(QStringLiteral("downloadAction"));

    selectRow(1);
    // The item's state follows the selected row when this is called, so it comes after the
    // selection and before the state is read.
    window->updateResultMenu();
    QCOMPARE(download->isEnabled(), enabled);
    // Without a selected row the items keep their states and do nothing.
    results()->clearSelection();
    window->updateResultMenu();
    QCOMPARE(download->isEnabled(), enabled);
    // A disabled action ignores the trigger anyway. For the rows where it is enabled, this shows
    // that the lack of a selected row is what stops it.
    download->trigger();
    QVERIFY(opened.isEmpty());

    // Each use opens another dialog; a disabled item cannot be chosen.
    for (int row : {1, 6}) {
        selectRow(row);
        window->updateResultMenu();
        download->trigger();
    }
    // Table row 6 is result 7, whose address can be downloaded in each case. Result 2 comes before
    // it when its own address allows that.
    QList<std::pair<QString, QString>> expected{
        {QStringLiteral("刘德华-忘情水7"), QStringLiteral("http://mp3.example.cn/7.mp3")}};
    if (enabled)
        expected.prepend({QStringLiteral("刘德华-忘情水2"), url});
    QCOMPARE(opened, expected);
}

void TstSearchWindow::failedFetchKeepsTheRows_data()
{
    QTest::addColumn<QByteArray>("answer"); // none: the host is not found
    QTest::addColumn<QString>("message");
    QTest::newRow("host not found") << QByteArray() << QStringLiteral("can't resolve hostname to IP address.");
    // Without a reason phrase the failure's text is the code, and it is shown.
    QTest::newRow("404 without a reason") << QByteArray("HTTP/1.0 404\r\n\r\n") << QStringLiteral("404.");
}

// Makes one good search, then points the ini at a site that fails and searches again. The old rows
// must stay, while the page box and the status text are already reset for the new search.
void TstSearchWindow::failedFetchKeepsTheRows()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, message);
    ScriptedHttpServer failing(
        [answer](QTcpSocket *socket, const QByteArray &) { ScriptedHttpServer::answer(socket, answer); });
    start(service_->server.origin());
    search(QStringLiteral("刘德华"));
    // Names under ".invalid" are reserved and never resolve, so the lookup fails on any machine.
    const QByteArray site = answer.isEmpty() ? QByteArray("http://nohost.invalid") : failing.origin();
    // Written while the window is open: the next search has to take the site from the file as it
    // is then, not from a copy kept since the start.
    QVERIFY(testutil::writeFile(pf() + QStringLiteral("lumora.ini"),
                                "[Setup]\ninstall=y\n[Settings]\nSearchServiceSite=" + site + "\n"));
    QString shown;
    // The time allowed is longer than elsewhere, as a failing name lookup can take a while.
    const auto errorBox = acceptMessageBox(shown, 15000);
    search(QStringLiteral("王菲"));
    QVERIFY(errorBox.answered());
    QCOMPARE(shown, message);
    QVERIFY(enabled("searchButton"));
    QVERIFY(enabled("pageBox"));
    // The first search had given two entries. One entry is left although the rows on show still
    // come from the first search.
    QCOMPARE(pages(), QStringList{"1"});
    QCOMPARE(rows(results()), 30);
    QCOMPARE(cell(results(), 0, 2), QStringLiteral("刘德华-忘情水1"));
    QCOMPARE(child<QLabel>("statusLabel")->text(), QString()); // emptied by the search
}

// Both rows put something other than a number where the page's total belongs: one that a rich-text
// widget would render, and one that is far too long to show whole.
void TstSearchWindow::hostilePageShowsPlainText_data()
{
    QTest::addColumn<QByteArray>("countText");
    QTest::newRow("markup") << QByteArray("<img src=\"/dev/zero\"><a href=\"http://phish.example\">2</a>");
    QTest::newRow("two megabytes") << QByteArray(2 * 1024 * 1024, 'x');
}

void TstSearchWindow::hostilePageShowsPlainText()
{
    QFETCH(QByteArray, countText);
    service_->countText = countText;
    start(service_->server.origin());
    QString shown;
    // Starts as AutoText, the format in which Qt guesses from the content whether a text is
    // markup. The check for PlainText can therefore pass only if the box was seen with that format
    // set.
    Qt::TextFormat format = Qt::AutoText;
    const DialogAnswerer<QMessageBox> answer([&](QMessageBox *box) {
        shown = box->text();
        format = box->textFormat();
        box->accept();
    });
    search(QStringLiteral("刘德华"));
    QVERIFY(answer.answered());
    QCOMPARE(format, Qt::PlainText);
    QVERIFY2(shown.size() < 1000, qPrintable(QString::number(shown.size())));
    // The message opens with a quote mark and the start of the bad text. left(300) is the whole
    // text for the markup row and a piece of the long one.
    QVERIFY2(shown.startsWith(u'\'' + QString::fromLatin1(countText.left(300))), qPrintable(shown.left(200)));
    auto *status = child<QLabel>("statusLabel");
    QCOMPARE(status->textFormat(), Qt::PlainText);
    QVERIFY(status->text().size() < 1000);
}

// Sends one row whose fields are megabytes long through table, playlist, player and download list,
// and separates what is shown, which is cut, from what is used.
void TstSearchWindow::hugeFieldsAreShownShortAndUsedWhole()
{
    // Megabytes in a page row's name and address; the name's GBK characters
    // start at an odd byte, so a cut by bytes alone would split one.
    const QByteArray huge = "http://mp3.example.cn/" + QByteArray(2 * 1024 * 1024, 'a') + ".mp3";
    // One byte for "A" and two for each character: the first 4096 bytes end in the middle of the
    // 2048th character, so a cut at that point would leave half of it.
    const QByteArray hugeName = "A" + lumora::text::toGbk(u"歌").repeated(1024 * 1024);
    service_->count = 1;
    service_->urlFor = [huge](int) { return huge; };
    service_->nameFor = [hugeName](int) { return hugeName; };
    start(service_->server.origin());
    child<QCheckBox>("hideAfterAddBox")->setChecked(false);
    search(QStringLiteral("刘德华"));
    QCOMPARE(rows(results()), 1);
    const QString shown = cell(results(), 0, 1);
    // 4096 characters and the ellipsis. The limit counts characters, not bytes, so the name in the
    // next column keeps "A" and 4095 characters.
    QCOMPARE(shown.size(), 4097);
    QCOMPARE(shown, QString::fromLatin1(huge.left(4096)) + u'…');
    QCOMPARE(cell(results(), 0, 2), QStringLiteral("A") + QString(4095, u'歌') + u'…');

    // The address is played and downloaded whole; the name goes on as far
    // as anything shows it, cut at a whole character.
    const auto isShownStart = [&hugeName](const QByteArray &name) {
        return name.size() > 4096 && name.size() < 64 * 1024 && hugeName.startsWith(name) &&
               !lumora::text::fromGbk(name).contains(QChar::ReplacementCharacter);
    };
    results()->selectRow(0);
    main_->searchWindow()->playSelectedResult();
    QCOMPARE(player_->source(), QString::fromLatin1(huge)); // the whole address, not what the cell shows
    QCOMPARE(main_->playlist()->entries().addressBytes(0).toByteArray(), huge);
    const QByteArray listed = main_->playlist()->entries().nameBytes(0).toByteArray();
    QVERIFY2(isShownStart(listed), qPrintable(QString::number(listed.size())));
    SearchWindow *window = main_->searchWindow();
    QList<std::pair<QByteArray, QByteArray>> opened;
    window->openDownload = [&opened](const QByteArray &name, const QByteArray &address) {
        opened.append({name, address});
    };
    window->updateResultMenu();
    window->findChild<QAction *>(QStringLiteral("downloadAction"))->trigger();
    QCOMPARE(opened.size(), 1);
    QVERIFY(isShownStart(opened.first().first));
    QVERIFY(opened.first().second == huge);

    // A download made from such a row: the list shows the start of each
    // field and keeps the whole address.
    window->appendDownload(hugeName, pf() + QStringLiteral("downfile/歌.mp3"), huge);
    auto *list = child<QTableView>("downloadList");
    QCOMPARE(rows(list), 1);
    QCOMPARE(cell(list, 0, 0), QStringLiteral("A") + QString(4095, u'歌') + u'…');
    QCOMPARE(cell(list, 0, 1), pf() + QStringLiteral("downfile/歌.mp3"));
    QCOMPARE(cell(list, 0, 2), shown);
    // The model's record is read because the cell cannot tell: it shows the cut address.
    QVERIFY(qobject_cast<DownloadListModel *>(list->model())->record(0).url == huge);
}

void TstSearchWindow::longPageRowsAreTheOnesUsed()
{
    // A page far longer than the window, with fields of every length: empty
    // names and sizes, GBK names cut inside their last character.
    service_->count = 3000;
    service_->pageRows = 3000;
    // Numbers divisible by 5 get no name, and that test comes first, so 15 has none either. Other
    // multiples of 3 end in half a character: 2997 does, 2996 and 2998 are whole, 3000 is empty.
    const auto nameOf = [](int n) {
        if (n % 5 == 0)
            return QByteArray();
        return lumora::text::toGbk(QStringLiteral("歌手%1-歌名").arg(n)) + (n % 3 == 0 ? "\xCB" : "");
    };
    service_->nameFor = nameOf;
    service_->urlFor = [](int n) {
        return lumora::text::toGbk(QStringLiteral("http://mp3.example.cn/歌/%1.mp3").arg(n));
    };
    start(service_->server.origin());
    // The window has to stay open after the double click, as the key and the menu command follow
    // in it.
    child<QCheckBox>("hideAfterAddBox")->setChecked(false);
    search(QStringLiteral("刘德华"));
    QCOMPARE(rows(results()), 3000);
    // Table row r holds result r + 1, so rows 2995, 2996 and 2999 show one name of each kind:
    // whole, cut and empty.
    QCOMPARE(cell(results(), 2995, 2), QStringLiteral("歌手2996-歌名"));
    QCOMPARE(cell(results(), 2996, 2), QStringLiteral("歌手2997-歌名\uFFFD"));
    QCOMPARE(cell(results(), 2999, 2), QString());
    QCOMPARE(cell(results(), 2999, 1), QStringLiteral("http://mp3.example.cn/歌/3000.mp3"));
    QCOMPARE(cell(results(), 2999, 8), QString::fromLatin1(testutil::sampleRow(3000).checktime));

    // Scrolled to its end, a double click adds the row under the pointer;
    // the key below it and "加入播放列表" the next one, with their own bytes.
    results()->scrollToBottom();
    const QRect shown = results()->visualRect(results()->model()->index(2996, 2));
    // A click outside the viewport would hit no row, so the test makes sure that scrolling has
    // brought the whole cell into sight.
    QVERIFY(results()->viewport()->rect().contains(shown));
    QTest::mouseDClick(results()->viewport(), Qt::LeftButton, {}, shown.center());
    QTRY_COMPARE(main_->playlist()->count(), 1);
    results()->setFocus();
    QTest::keyClick(results(), Qt::Key_Down);
    main_->searchWindow()->findChild<QAction *>(QStringLiteral("playResultAction"))->trigger();
    const PlaylistEntries &entries = main_->playlist()->entries();
    QCOMPARE(entries.size(), 2);
    for (int i : {0, 1}) {
        // Compared as bytes, because in text form the half character has become a replacement
        // character and no longer shows which byte it was.
        QCOMPARE(entries.nameBytes(i).toByteArray(), nameOf(2997 + i));
        QCOMPARE(entries.addressBytes(i).toByteArray(), service_->urlFor(2997 + i));
    }
}

// Follows one result from the page through the table, playlist, player, download request, saved
// file and download list. The stored bytes must stay the page's own, and only what is shown or
// requested is converted.
void TstSearchWindow::pageBytesReachThePlaylistAndTheDownload()
{
    // A name cut inside a GBK character, an address with GBK bytes.
    const QByteArray name = lumora::text::toGbk(u"刘德华-忘情") + "\xCB";
    const QByteArray song = QByteArray("ID3") + QByteArray(4096, 'x');
    ScriptedHttpServer files([&song](QTcpSocket *socket, const QByteArray &) {
        ScriptedHttpServer::answer(socket, ScriptedHttpServer::ok(song));
    });
    const QByteArray url = files.origin() + "/\xB8\xE8\xC7\xFA.mp3";
    service_->count = 1;
    service_->urlFor = [&url](int) { return url; };
    service_->nameFor = [&name](int) { return name; };
    // The download and the list file both go into this folder, so it has to exist first.
    QVERIFY(QDir().mkpath(pf() + QStringLiteral("downfile")));
    start(service_->server.origin());
    search(QStringLiteral("刘德华"));
    QCOMPARE(cell(results(), 0, 2), QStringLiteral("刘德华-忘情\uFFFD"));

    selectRow(0);
    main_->searchWindow()->playSelectedResult();
    // A reference to the live entries, so the checks after the download also see the second row it
    // adds.
    const PlaylistEntries &entries = main_->playlist()->entries();
    QCOMPARE(entries.nameBytes(0).toByteArray(), name);
    QCOMPARE(entries.addressBytes(0).toByteArray(), url);
    // The playlist holds the raw bytes while the player gets them in percent form. Decoding them
    // to text first and encoding that as UTF-8 would ask for another file.
    QCOMPARE(player_->source(), QString::fromLatin1(files.origin()) + QStringLiteral("/%B8%E8%C7%FA.mp3"));

    main_->searchWindow()->updateResultMenu();
    main_->searchWindow()->findChild<QAction *>(QStringLiteral("downloadAction"))->trigger();
    // The pointer turns null when the dialog is deleted, which is how the test notices below that
    // the download is over.
    QPointer<DownloadDialog> dialog = openDownloadDialog();
    QVERIFY(dialog);
    // Centred over the search window.
    QVERIFY((dialog->geometry().center() - main_->searchWindow()->geometry().center()).manhattanLength() <= 2);
    dialog->start();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 20000);
    QVERIFY(files.requests.last().startsWith("GET /%B8%E8%C7%FA.mp3 "));
    const QString saved = pf() + QStringLiteral("downfile/歌曲.mp3");
    QCOMPARE(testutil::readFile(saved), song);
    // The row keeps the page's bytes, and so does the list file it is saved to.
    auto *list = child<QTableView>("downloadList");
    QCOMPARE(rows(list), 1);
    const DownloadRecord row = qobject_cast<DownloadListModel *>(list->model())->record(0);
    // Three fields, three origins: name and address as the page sent them, and the path as the GBK
    // form of the file name that was made from the decoded address.
    QCOMPARE(row, (DownloadRecord{name, lumora::text::toGbk(saved), url}));
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.nameBytes(1).toByteArray(), name);
    main_->close(); // the search window was hidden by the add; the program's end saves the list
    QList<DownloadRecord> stored;
    readDownloadList(pf() + QStringLiteral("downfile/filelist"), stored);
    QCOMPARE(stored, QList<DownloadRecord>{row});
}

// Holds the first fetch open, starts a second search over it, then lets the service answer. One
// pageDone and one set of rows may come out, and no box.
void TstSearchWindow::newSearchReplacesTheRunningFetch()
{
    start(service_->server.origin());
    // Set before the click, so the answer cannot slip through. The test clicks by itself because
    // search() would wait for a page that is being held back.
    service_->hold = true;
    child<QLineEdit>("keywordEdit")->setText(QStringLiteral("刘德华"));
    QTest::mouseClick(child("searchButton"), Qt::LeftButton);
    QTRY_COMPARE(service_->held.size(), 1);

    // Enter reaches the search while "搜索" is disabled: the stalled fetch is
    // dropped and the new keyword asked for, without an error box.
    service_->count = 25;
    // Made after the first search has started and before the second, so it counts a report from
    // either of them.
    QSignalSpy done(main_->searchWindow(), &SearchWindow::pageDone);
    QString unexpected;
    const auto answer = acceptMessageBox(unexpected);
    child<QLineEdit>("keywordEdit")->setText(QStringLiteral("张学友"));
    QTest::keyClick(child<QLineEdit>("keywordEdit"), Qt::Key_Return);
    QCOMPARE(unexpected, QString());
    QTRY_COMPARE(service_->held.size(), 2);
    QVERIFY(service_->lastRequestLine().contains(searchKeyword(u"张学友")));
    QVERIFY(!enabled("searchButton"));

    service_->release();
    QVERIFY(done.wait(10000));
    QTest::qWait(200); // a late report of the dropped fetch would arrive now
    QCOMPARE(done.count(), 1);
    QCOMPARE(rows(results()), 25);
    QCOMPARE(pages(), QStringList{"1"});
    QVERIFY(enabled("searchButton"));
    QVERIFY(enabled("pageBox"));
}

// A page already received is still being read when the next search starts, so dropping the network
// fetch is not enough: the result of the reading has to be dropped too.
void TstSearchWindow::newSearchDropsThePageBeingRead()
{
    start(service_->server.origin());
    search(QStringLiteral("刘德华"));
    SearchWindow *window = main_->searchWindow();
    QSignalSpy done(window, &SearchWindow::pageDone);
    // A fetch's page is being read (off the window's thread) when the next
    // search starts: that page is never shown, and the search's own is.
    QList<SearchResult> stale = testutil::sampleRows(7);
    for (SearchResult &row : stale)
        row.name = lumora::text::toGbk(u"旧页");
    // Plays the end of a fetch by hand with a page of 7 rows. The next search follows without a
    // return to the event loop, so the outcome of this reading cannot have been delivered before
    // it starts.
    emit window->request()->finished(testutil::PageBuilder::results("7", stale));
    service_->count = 25;
    search(QStringLiteral("王菲"));
    QCOMPARE(done.count(), 1);
    QCOMPARE(rows(results()), 25);
    // The sample names do not depend on the keyword, so this is the name of any search's first
    // result. What counts is that it is not the stale page's.
    QCOMPARE(cell(results(), 0, 2), QStringLiteral("刘德华-忘情水1"));
    QCOMPARE(pages(), QStringList{"1"});
    QVERIFY(enabled("searchButton"));
}

// Asking for a page while another is on its way must be refused without harm to the running fetch,
// unlike a new search, which replaces it.
void TstSearchWindow::pageAskedForDuringAFetchIsBusy()
{
    start(service_->server.origin());
    search(QStringLiteral("刘德华"));
    service_->hold = true;
    QTest::mouseClick(child("nextButton"), Qt::LeftButton);
    QTRY_COMPARE(service_->held.size(), 1);

    // Another page fails at once; the running fetch is left alone.
    QString message;
    const auto answer = acceptMessageBox(message);
    main_->searchWindow()->showPreviousPage();
    QVERIFY(answer.answered());
    QCOMPARE(message, QStringLiteral("HTTP component is busy."));
    // One request for the search and one for page 2: the refused page never reached the service.
    QCOMPARE(service_->server.requests.size(), 2);

    QSignalSpy done(main_->searchWindow(), &SearchWindow::pageDone);
    service_->release();
    QVERIFY(done.wait(10000));
    // The held request was for page 2, so results 31 to 45 arrive, 15 rows beginning with number
    // 31.
    QCOMPARE(rows(results()), 15);
    QCOMPARE(cell(results(), 0, 0), testutil::sampleRow(31).number);
}

// With no site in the ini the search asks for one, stores the answer and goes on. The second half
// takes the site out again and cancels the question.
void TstSearchWindow::siteIsAskedForOnce()
{
    start("");
    DialogAnswerer<QInputDialog> answer([this](QInputDialog *dialog) {
        dialog->setTextValue(QString::fromLatin1(service_->server.origin()));
        dialog->accept();
    });
    search(QStringLiteral("刘德华"));
    QVERIFY(answer.answered());
    QCOMPARE(rows(results()), 30);
    QVERIFY(testutil::readFile(pf() + QStringLiteral("lumora.ini"))
                .contains("SearchServiceSite=" + service_->server.origin()));

    // Cancelling the question sends nothing and leaves the search usable.
    QVERIFY(testutil::writeFile(pf() + QStringLiteral("lumora.ini"), "[Setup]\ninstall=y\n"));
    DialogAnswerer<QInputDialog> cancel([](QInputDialog *dialog) { dialog->reject(); });
    const qsizetype before = service_->server.requests.size();
    search(QStringLiteral("王菲"));
    QVERIFY(cancel.answered());
    QCOMPARE(service_->server.requests.size(), before);
    QVERIFY(enabled("searchButton"));
}

namespace {

// The rows as shown, as records of their texts.
QList<DownloadRecord> downRows(const QTableView *view)
{
    // Built again from the shown texts, so a record whose bytes do not decode cleanly will not
    // equal its source. Tests with such records leave them out of this comparison.
    QList<DownloadRecord> shown;
    for (int r = 0; r < rows(view); ++r)
        shown << DownloadRecord::fromTexts(cell(view, r, 0), cell(view, r, 1), cell(view, r, 2));
    return shown;
}

} // namespace

// Takes the list file through two runs: read and written back unchanged, extended while the window
// is open and while it is hidden, and at last emptied.
void TstSearchWindow::downloadListKeptAcrossRuns()
{
    QVERIFY(QDir().mkpath(pf() + QStringLiteral("downfile")));
    const QString file = pf() + QStringLiteral("downfile/filelist");
    const QList<DownloadRecord> saved{
        DownloadRecord::fromTexts(QStringLiteral("王菲-红豆"), pf() + QStringLiteral("downfile/hd.mp3"),
                                  QStringLiteral("http://mp3.example.cn/hd.mp3")),
        DownloadRecord::fromTexts(QStringLiteral("Beyond-海阔天空"), pf() + QStringLiteral("downfile/hktk.mp3"),
                                  QStringLiteral("http://mp3.example.cn/hktk.mp3")),
        // Bytes that are no GB18030 text: a half character, a raw file name.
        DownloadRecord{"\xFF\x80 \xCB", QFile::encodeName(pf()) + "downfile/\xB8\xE8.mp3", "http://x/\xB8\xE8.mp3"}};
    writeDownloadList(file, saved);
    const QByteArray before = testutil::readFile(file);
    start(service_->server.origin());
    auto *list = child<QTableView>("downloadList");
    // The third record is left out because its bytes do not survive the way through text; the
    // comparison of the whole file below covers it.
    QCOMPARE(downRows(list).first(2), saved.first(2));
    QCOMPARE(captions(list), (QStringList{"歌名 100", "存放路径 120", "下载地址 150"}));
    // Written back unchanged, byte for byte.
    main_->searchWindow()->close();
    QCOMPARE(testutil::readFile(file), before);

    // Closing writes the rows as they are now; reopening does not read again.
    main_->findChild<QAction *>(QStringLiteral("searchSongsAction"))->trigger();
    main_->searchWindow()->appendDownload(lumora::text::toGbk(u"张学友-吻别"), pf() + QStringLiteral("downfile/wb.mp3"),
                                          "http://mp3.example.cn/wb.mp3");
    main_->searchWindow()->close();
    QList<DownloadRecord> stored;
    readDownloadList(file, stored);
    QCOMPARE(stored.size(), 4);
    QCOMPARE(stored.first(3), saved);
    QCOMPARE(stored.last().nameText(), QStringLiteral("张学友-吻别"));

    // Rows added while the window is hidden are kept when the program ends.
    main_->searchWindow()->appendDownload(lumora::text::toGbk(u"陈奕迅-十年"), pf() + QStringLiteral("downfile/sn.mp3"),
                                          "http://mp3.example.cn/sn.mp3");
    main_->close();
    // Emptied so that the count that follows comes from this reading alone.
    stored.clear();
    readDownloadList(file, stored);
    QCOMPARE(stored.size(), 5);

    // An emptied list leaves no file behind.
    start(service_->server.origin());
    // Fetched again, as the earlier pointer belonged to the window that start() has just replaced.
    list = child<QTableView>("downloadList");
    QCOMPARE(rows(list), 5);
    // The rows move up after each deletion, so the first one is selected anew every time until
    // none is left.
    while (rows(list) > 0) {
        list->selectRow(0);
        main_->searchWindow()->deleteDownloadEntry();
    }
    main_->searchWindow()->close();
    QVERIFY(!QFileInfo::exists(file));
}

// Runs the list's commands on three real files, so that removing a row can be told apart from
// removing its file.
void TstSearchWindow::downloadListCommands()
{
    QVERIFY(QDir().mkpath(pf() + QStringLiteral("downfile")));
    QList<DownloadRecord> saved;
    for (const char *name : {"a", "b", "c"}) {
        const QString path = pf() + QStringLiteral("downfile/%1.mp3").arg(QLatin1String(name));
        QVERIFY(testutil::writeFile(path, "ID3"));
        saved << DownloadRecord::fromTexts(QStringLiteral("歌%1").arg(QLatin1String(name)), path,
                                           QStringLiteral("http://mp3.example.cn/%1.mp3").arg(QLatin1String(name)));
    }
    writeDownloadList(pf() + QStringLiteral("downfile/filelist"), saved);
    start(service_->server.origin());
    SearchWindow *window = main_->searchWindow();
    auto *list = child<QTableView>("downloadList");
    // Goes through the selection model to select several rows one after another in a chosen order,
    // which lets a test show that the commands follow the row order instead.
    auto select = [list](std::initializer_list<int> rows) {
        list->clearSelection();
        for (int r : rows)
            list->selectionModel()->select(list->model()->index(r, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };

    // "加入列表": the selected rows in order, with their saved paths; nothing played.
    select({2, 0});
    window->addDownloadsToPlaylist();
    QCOMPARE(main_->playlist()->names(), (QStringList{"歌a", "歌c"}));
    QCOMPARE(main_->playlist()->addresses(), (QStringList{saved[0].pathText(), saved[2].pathText()}));
    QCOMPARE(player_->calls, QStringList());

    // "删除该文件" takes the first selected row and its file only.
    select({1, 2});
    window->deleteDownloadedFile();
    QCOMPARE(downRows(list), (QList<DownloadRecord>{saved[0], saved[2]}));
    QVERIFY(!QFileInfo::exists(saved[1].pathText()));
    QVERIFY(QFileInfo::exists(saved[2].pathText()));
    // "删除信息" removes the row and keeps the file.
    select({1});
    window->deleteDownloadEntry();
    QCOMPARE(downRows(list), QList<DownloadRecord>{saved[0]});
    QVERIFY(QFileInfo::exists(saved[2].pathText()));
    // With nothing selected the commands do nothing.
    list->clearSelection();
    window->deleteDownloadEntry();
    window->deleteDownloadedFile();
    window->addDownloadsToPlaylist();
    QCOMPARE(rows(list), 1);
    QCOMPARE(main_->playlist()->count(), 2);
}

void TstSearchWindow::downloadListWriteFailure()
{
    start(service_->server.origin()); // no downfile folder: the list cannot be written
    main_->searchWindow()->appendDownload(lumora::text::toGbk(u"歌"), pf() + QStringLiteral("downfile/x.mp3"),
                                          "http://x/x.mp3");
    QString message;
    const auto answer = acceptMessageBox(message);
    main_->searchWindow()->close();
    QVERIFY(answer.answered());
    QVERIFY2(message.contains(QStringLiteral("filelist")), qPrintable(message));
    // The close is refused after the error, so the rows that could not be written are still in
    // front of the user.
    QVERIFY(main_->searchWindow()->isVisible());
}

// Downloads a result through the real dialog from a second server, and checks the saved file, the
// list row, the playlist and the player. It then destroys the main window with two dialogs open.
void TstSearchWindow::resultDownloadsIntoTheList()
{
    const QByteArray song = QByteArray("ID3") + QByteArray(64 * 1024, 'x');
    ScriptedHttpServer files([&song](QTcpSocket *socket, const QByteArray &) {
        // Sends the length along with 65539 bytes of content, so the size is known before the body
        // has arrived.
        ScriptedHttpServer::answer(socket, "HTTP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(song.size()) +
                                               "\r\n\r\n" + song);
    });
    service_->urlFor = [&files](int n) { return files.origin() + "/song" + QByteArray::number(n) + ".mp3"; };
    QVERIFY(QDir().mkpath(pf() + QStringLiteral("downfile")));
    start(service_->server.origin());
    search(QStringLiteral("刘德华"));
    selectRow(1);
    main_->searchWindow()->updateResultMenu();
    main_->searchWindow()->findChild<QAction *>(QStringLiteral("downloadAction"))->trigger();
    QPointer<DownloadDialog> dialog = openDownloadDialog();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    dialog->start();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 20000);

    const QString saved = pf() + QStringLiteral("downfile/song2.mp3");
    QCOMPARE(testutil::readFile(saved), song);
    auto *list = child<QTableView>("downloadList");
    QCOMPARE(downRows(list), (QList<DownloadRecord>{DownloadRecord::fromTexts(
                                 QStringLiteral("刘德华-忘情水2"), saved, QString::fromLatin1(service_->urlFor(2)))}));
    QCOMPARE(main_->playlist()->names().last(), QStringLiteral("刘德华-忘情水2"));
    // The player has been given the saved file, not the address it was downloaded from.
    QCOMPARE(player_->source(), saved);

    // Dialogs still open end with the search window.
    QList<QPointer<QWidget>> open;
    // updateResultMenu() is not called again: the item is still enabled from row 1 and keeps that
    // state. These dialogs are left unstarted.
    for (int row : {3, 4}) {
        selectRow(row);
        main_->searchWindow()->findChild<QAction *>(QStringLiteral("downloadAction"))->trigger();
    }
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<DownloadDialog *>(w))
            open << w;
    QCOMPARE(open.size(), 2);
    main_.reset();
    QVERIFY(open.at(0).isNull());
    QVERIFY(open.at(1).isNull());
}

// Answers the folder dialog with `folder` and returns when the finder is done. The dialog comes up
// inside the click, so its answerer is made first.
void TstSearchWindow::browse(const QString &folder)
{
    DialogAnswerer<QFileDialog> dialog([folder](QFileDialog *d) {
        QCOMPARE(d->windowTitle(), QStringLiteral("选择服务器"));
        chooseFile(d, folder);
    });
    QSignalSpy done(main_->searchWindow(), &SearchWindow::findDone);
    QTest::mouseClick(child("browseButton"), Qt::LeftButton);
    QVERIFY(dialog.answered());
    // A small folder may be finished before the click returns. Otherwise the button has to be
    // disabled and show its waiting text until findDone.
    if (done.isEmpty()) {
        QVERIFY(!enabled("browseButton"));
        QCOMPARE(child<QPushButton>("browseButton")->text(), QStringLiteral("稍后"));
        QVERIFY(done.wait(10000));
    }
}

void TstSearchWindow::finderKeepsFileNameBytes()
{
    // Files and folders named in GBK, as unpacked from an older archive,
    // beside UTF-8 ones, below a UTF-8 folder.
    const QString music = pf() + QStringLiteral("音乐");
    const QByteArray root = QFile::encodeName(music);
    const QByteArray gbkSong = "\xB8\xE8\xC7\xFA";   // 歌曲
    const QByteArray gbkSinger = "\xB8\xE8\xCA\xD6"; // 歌手
    const QByteArray raw = root + '/' + gbkSong + ".mp3";
    // Parents come before children here, as mkdir() needs; the removal goes through the list
    // backwards because rmdir() takes only empty folders.
    const QList<QByteArray> folders{root, root + '/' + gbkSinger, root + "/歌手"};
    // Each file and what the path column shows of it: every component
    // decoded on its own, so a UTF-8 folder's GBK file reads right too.
    const QList<std::pair<QByteArray, QString>> files{
        {raw, music + QStringLiteral("/歌曲.mp3")},
        {folders[1] + "/歌曲.mp3", music + QStringLiteral("/歌手/歌曲.mp3")},
        {folders[1] + "/abc." + gbkSong + ".mp3", music + QStringLiteral("/歌手/abc.歌曲.mp3")},
        {folders[2] + '/' + gbkSong + ".mp3", music + QStringLiteral("/歌手/歌曲.mp3")},
        {folders[2] + '/' + gbkSong + ".rm", music + QStringLiteral("/歌手/歌曲.rm")},
        {folders[2] + "/Song.mp3", music + QStringLiteral("/歌手/Song.mp3")}};
    // Qt cannot name them: made and removed by their bytes.
    const auto remove = qScopeGuard([&] {
        for (const auto &f : files)
            ::unlink(f.first.constData());
        for (qsizetype i = folders.size() - 1; i >= 0; --i)
            ::rmdir(folders[i].constData());
    });
    for (const QByteArray &folder : folders)
        QVERIFY(::mkdir(folder.constData(), 0755) == 0);
    for (const auto &f : files) {
        const int fd = ::open(f.first.constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }

    start(service_->server.origin());
    browse(music);
    auto *list = child<QTableView>("foundFiles");
    QCOMPARE(rows(list), 6);
    // The folder's own file comes first.
    QCOMPARE(cell(list, 0, 0), QStringLiteral("歌曲"));
    QCOMPARE(cell(list, 0, 1), music + QStringLiteral("/歌曲.mp3"));
    const auto *found = qobject_cast<FoundSongModel *>(list->model());
    QList<QByteArray> paths;
    for (int r = 0; r < rows(list); ++r) {
        const QByteArray path = found->path(r);
        paths << path;
        // Looked up by bytes, since the shown text is not unique: the UTF-8 file in the GBK folder
        // and the GBK file in the UTF-8 folder both read "/歌手/歌曲.mp3".
        const auto file = std::find_if(files.begin(), files.end(), [&](const auto &f) { return f.first == path; });
        QVERIFY2(file != files.end(), path.toPercentEncoding("/").constData());
        QCOMPARE(cell(list, r, 1), file->second);
    }

    // All of them by keyboard, then "加入播放列表": one insertion into the
    // playlist, in the list's order, each entry the bytes a list record keeps
    // for the file (GB18030 for UTF-8 names, else the raw bytes).
    QSignalSpy inserted(main_->playlist(), &QAbstractItemModel::rowsInserted);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    main_->searchWindow()->findChild<QAction *>(QStringLiteral("addFoundAction"))->trigger();
    QCOMPARE(inserted.count(), 1);
    const PlaylistEntries &entries = main_->playlist()->entries();
    QCOMPARE(entries.size(), 6);
    for (int r = 0; r < 6; ++r) {
        QCOMPARE(entries.nameBytes(r).toByteArray(), lumora::text::recordBytesForPath(foundSongName(paths[r])));
        QCOMPARE(entries.addressBytes(r).toByteArray(), lumora::text::recordBytesForPath(paths[r]));
    }
    QCOMPARE(entries.addressBytes(0).toByteArray(), raw);
    QCOMPARE(main_->playlist()->name(0), QStringLiteral("歌曲"));

    // The engine is handed an address that spells those very bytes: the
    // root's own GBK file, and the UTF-8 folder's GBK one.
    const int mixed = static_cast<int>(paths.indexOf(files[3].first));
    QCOMPARE(entries.addressBytes(mixed).toByteArray(), files[3].first);
    for (int row : {0, mixed}) {
        main_->findChild<PlaylistBox *>(QStringLiteral("playlistBox"))->setSelectedRow(row);
        main_->play();
        // Each byte of the path outside the unreserved characters is spelled as a percent code,
        // with "/" left as it is, so the address does not depend on any decoding of the name.
        QCOMPARE(player_->source(), QStringLiteral("file://") + QString::fromLatin1(paths[row].toPercentEncoding("/")));
    }
}

void TstSearchWindow::finderSongTooLongForAListIsSaidSo()
{
    // Two found songs, one of them 300 bytes deep.
    const QString music = pf() + QStringLiteral("music");
    const QString folder = music + u'/' + QString(150, u'a');
    // The 5 stands for the slash and ".mp3", so the path comes to exactly 300 characters whatever
    // the length of the temporary folder. The long folder name shares the length out, as common
    // file systems allow 255 bytes for one name.
    const QString song = folder + u'/' + QString(300 - folder.size() - 5, u'b') + QStringLiteral(".mp3");
    QCOMPARE(QFile::encodeName(song).size(), 300);
    for (const QString &f : {song, music + QStringLiteral("/short.mp3")}) {
        QVERIFY(QDir().mkpath(QFileInfo(f).absolutePath()));
        QVERIFY(testutil::writeFile(f, "x"));
    }
    start(service_->server.origin());
    browse(music);
    auto *list = child<QTableView>("foundFiles");
    QCOMPARE(rows(list), 2);
    QString shown;
    const auto box = acceptMessageBox(shown);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    main_->searchWindow()->findChild<QAction *>(QStringLiteral("addFoundAction"))->trigger();
    // Both are added; the box tells of the one a list file cannot keep.
    QCOMPARE(main_->playlist()->count(), 2);
    // The long address goes into the playlist uncut; the limit concerns list files alone.
    QVERIFY(main_->playlist()->addresses().contains(song));
    QTRY_VERIFY(box.answered());
    QCOMPARE(shown, QStringLiteral("1 首歌曲的地址超过 255 字节，列表文件存不下，保存列表时会略去它们；"
                                   "用“导出列表...”存为 M3U8 可以保留。"));
}

// Searches a small tree twice and checks which files count as songs, their order and names, the
// count label and the adding of selected rows.
void TstSearchWindow::finderListsSongs()
{
    const QString music = pf() + QStringLiteral("music");
    // Five of the seven count. The extension's case does not matter, and a hidden file is taken,
    // but the hidden folder is not entered and the text file is passed over. The folder
    // "album.mp3" is entered and is no song itself.
    for (const char *file : {"a/Song.Name.mp3", "a/album.mp3/inner.rm", "b/SECOND.MP3", "b/.hidden.mp3",
                             ".secret/skip.mp3", "c/notes.txt", "top.rm"}) {
        QVERIFY(QDir().mkpath(QFileInfo(music + u'/' + QLatin1String(file)).absolutePath()));
        QVERIFY(testutil::writeFile(music + u'/' + QLatin1String(file), "x"));
    }
    start(service_->server.origin());
    SearchWindow *window = main_->searchWindow();
    auto *list = child<QTableView>("foundFiles");
    browse(music);
    QCOMPARE(child<QLineEdit>("folderEdit")->text(), music + u'/');
    QCOMPARE(child<QLabel>("foundCountLabel")->text(), QStringLiteral("共找到5个文件"));
    QCOMPARE(child<QPushButton>("browseButton")->text(), QStringLiteral("浏览"));
    QVERIFY(enabled("browseButton"));
    QStringList names;
    for (int r = 0; r < rows(list); ++r)
        names << cell(list, r, 0);
    // Every MP3 before every RM, a folder's own files before its subfolders';
    // the name stops at the file name's first ".".
    QCOMPARE(names.mid(3), (QStringList{"top", "inner"}));
    // Compared as a set because the order of the folders "a" and "b" is left open. The empty name
    // is ".hidden.mp3", whose first "." is its first character.
    QCOMPARE(QSet<QString>(names.begin(), names.begin() + 3), (QSet<QString>{"Song", "SECOND", ""}));

    // A second search adds below and counts only itself.
    browse(music + QStringLiteral("/b"));
    // The two songs in "b" are listed a second time, 5 + 2 = 7: a later search does not look for
    // rows already there.
    QCOMPARE(rows(list), 7);
    QCOMPARE(child<QLabel>("foundCountLabel")->text(), QStringLiteral("共找到2个文件"));

    // "加入播放列表": the selected rows, in order, without playing.
    list->selectionModel()->select(list->model()->index(4, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    list->selectionModel()->select(list->model()->index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    window->addFoundSongsToPlaylist();
    QCOMPARE(main_->playlist()->names(), (QStringList{"top", "inner"}));
    QCOMPARE(main_->playlist()->address(1), cell(list, 4, 1));
    QCOMPARE(player_->calls, QStringList());
}

// Supplies main() with the application object the widgets need. The generated file included after
// it holds the meta-object code, which a Q_OBJECT class defined in a source file gets in this way.
QTEST_MAIN(TstSearchWindow)
#include "tst_searchwindow.moc"
