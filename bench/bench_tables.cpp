// The search window's tables at their largest: a 64,000-row results page
// shown (and scrolled to its end), the song finder listing 65,535 files, and
// all of them added to the playlist. For each, the time until the window has
// painted the outcome, and the worst stall of the window's event loop
// meanwhile: how late a 10 ms timer on that thread ran at worst. The goal is
// no stall over 50 ms; the floor printed beside a figure is the work the
// step cannot do without, timed alone (reading the page, walking the tree
// and making the files' playlist entries, the batch of entries into a
// playlist model without a view).
// The page (24 MB, beyond what a fetch accepts) reaches the window as the
// search request's report of a finished fetch.
//   bench_tables             the folder of songs is made once in
//                            /tmp/lumora-bench-tables-65535
// Runs on the display in $DISPLAY (Xvfb in a headless shell), else offscreen.

#include "app/Application.h"
#include "download/SongFinder.h"
#include "playlist/PlaylistModel.h"
#include "search/SearchRequest.h"
#include "support/SearchPages.h"
#include "ui/DialogAnswerer.h"
#include "ui/MainWindow.h"
#include "ui/SearchTables.h"
#include "ui/SearchWindow.h"

#include "GuiStall.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <numeric>

using namespace lumora;
using namespace bench;

namespace {

constexpr int PageRows = 64000;
constexpr int SongCount = 65535;

// 256 singers' folders of 256 songs (the last one short), MP3 and RM, named
// in UTF-8 Chinese and Latin.
bool makeSongs(const QString &root)
{
    if (QFile::exists(root + QStringLiteral("/.complete")))
        return true;
    QDir(root).removeRecursively();
    int made = 0;
    for (int a = 0; made < SongCount; ++a) {
        const QString folder = root + QStringLiteral("/歌手%1/").arg(a);
        if (!QDir().mkpath(folder))
            return false;
        for (int f = 0; f < 256 && made < SongCount; ++f, ++made) {
            const QString name =
                f % 2 ? QStringLiteral("歌曲%1 忘情水.mp3").arg(f)
                      : QStringLiteral("Track %1.%2").arg(f).arg(f % 8 ? QStringLiteral("MP3") : QStringLiteral("rm"));
            QFile file(folder + name);
            if (!file.open(QIODevice::WriteOnly))
                return false;
        }
    }
    QFile done(root + QStringLiteral("/.complete"));
    return done.open(QIODevice::WriteOnly);
}


} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString songs = QStringLiteral("/tmp/lumora-bench-tables-%1").arg(SongCount);
    QByteArray page;
    {
        QCoreApplication maker(argc, argv);
        if (!makeSongs(songs)) {
            std::fprintf(stderr, "could not make %s\n", qPrintable(songs));
            return 1;
        }
        page = testutil::PageBuilder::results(QByteArray::number(PageRows), testutil::sampleRows(PageRows));
    }
    QTemporaryDir dir;
    prepareProgramFolder(dir.path(), QString::fromLocal8Bit(argv[0]));

    QApplication app(argc, argv);
    const QString programFolder = QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath() + QStringLiteral("/../");
    configureApplication(app, StartupContext(programFolder, programFolder + QStringLiteral("lumora"), {}));
    const std::unique_ptr<MainWindow> main =
        createMainWindow({dir.path() + u'/', dir.filePath(QStringLiteral("lumora")), {}});
    main->startUp();
    main->show();
    main->showSearchWindow();
    SearchWindow *window = main->searchWindow();
    if (!QTest::qWaitForWindowExposed(main.get()) || !QTest::qWaitForWindowExposed(window))
        return 1;
    std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));

    // The floors: the same work outside the window.
    const double readMs = timeMs([&] {
        const SearchPage read = readSearchPage(page);
        if (read.rows.size() != PageRows)
            std::printf("the page reads as %lld rows\n", static_cast<long long>(read.rows.size()));
    });
    QList<QByteArray> found;
    PlaylistEntries foundEntries;
    const double walkMs = timeMs([&] {
        found = findSongs(songs).all();
        foundEntries = foundSongEntries(found);
    });
    FoundSongModel foundModel;
    foundModel.append(found, foundEntries);
    QList<int> all(found.size());
    std::iota(all.begin(), all.end(), 0);
    const double batchMs = timeMs([&] {
        PlaylistModel model;
        model.append(foundModel.playlistEntries(all));
    });

    QElapsedTimer clock;
    bool ok = true;

    auto *results = window->findChild<QAbstractItemView *>(QStringLiteral("results"));
    PaintWatch resultsPainted(results->viewport(), clock);
    bool pageDone = false;
    QObject::connect(window, &SearchWindow::pageDone, [&] { pageDone = true; });
    ok &= measure(
        "results page, 64,000 rows", [&](auto &) { emit window->request()->finished(page); }, [&] { return pageDone; },
        resultsPainted, clock, readMs, "reading the page");
    ok &= measure(
        "  scrolled to its last row", [&](auto &) { results->scrollToBottom(); }, [] { return true; }, resultsPainted,
        clock, 0, nullptr);
    ok &= measure(
        "  and a new page of 64,000 rows over it",
        [&](auto &) {
            pageDone = false;
            emit window->request()->finished(page);
        },
        [&] { return pageDone; }, resultsPainted, clock, readMs, "reading the page");

    window->findChild<QTabWidget *>(QStringLiteral("tabs"))->setCurrentIndex(1);
    auto *foundFiles = window->findChild<QAbstractItemView *>(QStringLiteral("foundFiles"));
    PaintWatch foundPainted(foundFiles->viewport(), clock);
    bool findDone = false;
    QObject::connect(window, &SearchWindow::findDone, [&] { findDone = true; });
    std::unique_ptr<DialogAnswerer<QFileDialog>> answer;
    ok &= measure(
        "finder over 65,535 files",
        [&](const std::function<void()> &begin) {
            answer = std::make_unique<DialogAnswerer<QFileDialog>>([&](QFileDialog *d) { chooseFile(d, songs); });
            window->findSongsInFolder();
            // The step runs from the walk's start, once the folder dialog
            // has gone: Qt's own dialog takes its time to close.
            begin();
        },
        [&] { return findDone; }, foundPainted, clock, walkMs, "walking the tree, making the entries");

    auto *playlist = main->findChild<QAbstractItemView *>(QStringLiteral("listBox"));
    PaintWatch playlistPainted(playlist->viewport(), clock);
    ok &= measure(
        "all 65,535 found songs into the playlist",
        [&](auto &) {
            foundFiles->setFocus();
            QTest::keyClick(foundFiles, Qt::Key_A, Qt::ControlModifier);
            window->findChild<QAction *>(QStringLiteral("addFoundAction"))->trigger();
        },
        [&] { return main->playlist()->count() == SongCount; }, playlistPainted, clock, batchMs,
        "the batch into a model without a view");

    main->close();
    return ok ? 0 : 2;
}
