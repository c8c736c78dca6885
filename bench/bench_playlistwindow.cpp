// The playlist window over a list of 65,535 entries: opened, scrolled to
// its end, filtered keystroke by keystroke ("zjl"), sorted by a column, the
// order saved, a thousand rows deleted and the deletion undone. For each,
// the time until the window has painted the outcome and the worst stall of
// the window's event loop meanwhile: how late a 10 ms timer on that thread
// ran at worst. The goal is no stall over 50 ms; the floor printed beside a
// figure is the same model work without the window.
// Runs on the display in $DISPLAY (Xvfb in a headless shell), else offscreen.

#include "BenchList.h"
#include "app/Application.h"
#include "playlist/PlaylistEdits.h"
#include "playlist/PlaylistFilter.h"
#include "playlist/PlaylistModel.h"
#include "playlist/PlaylistTable.h"
#include "ui/MainWindow.h"
#include "ui/PlaylistWindow.h"

#include "GuiStall.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace lumora;
using namespace bench;

namespace {

constexpr int SongCount = 65535;


} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    prepareProgramFolder(dir.path(), QString::fromLocal8Bit(argv[0]));
    writeBenchList(dir.filePath(QStringLiteral("my.lpl")), SongCount);

    QApplication app(argc, argv);
    const QString programFolder = QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath() + QStringLiteral("/../");
    configureApplication(app, StartupContext(programFolder, programFolder + QStringLiteral("lumora"), {}));
    const std::unique_ptr<MainWindow> main =
        createMainWindow({dir.path() + u'/', dir.filePath(QStringLiteral("lumora")), {}});
    main->startUp();
    main->show();
    if (!QTest::qWaitForWindowExposed(main.get()) || main->playlist()->count() != SongCount)
        return 1;
    std::printf("platform %s, %d entries\n", qPrintable(QGuiApplication::platformName()), main->playlist()->count());

    // The floors: the models alone, without a view.
    const double openFloorMs = timeMs([&] {
        PlaylistTable table(main->playlist());
        PlaylistFilter filter(&table);
        filter.rowCount();
    });
    PlaylistTable table(main->playlist());
    PlaylistFilter filter(&table);
    const double filterFloorMs = timeMs([&] {
        for (const char *typed : {"z", "zj", "zjl"})
            filter.setFilterText(QLatin1String(typed));
    });
    filter.setFilterText(QString());
    const double sortFloorMs = timeMs([&] { filter.sort(PlaylistTable::Name); });

    QElapsedTimer clock;
    bool ok = true;
    // The window is made on first use: watched through the main window's list
    // until it exists.
    PlaylistWindow *window = nullptr;
    std::unique_ptr<PaintWatch> painted;
    {
        StallProbe probe;
        probe.start();
        clock.start();
        main->showPlaylistWindow();
        window = main->playlistWindow();
        const double madeMs = clock.nsecsElapsed() / 1e6;
        if (!QTest::qWaitForWindowExposed(window))
            return 1;
        runUntil([&] { return window->view()->model()->rowCount() == SongCount; });
        const double shownMs = clock.nsecsElapsed() / 1e6;
        QElapsedTimer settle;
        settle.start();
        runUntil([&] { return settle.elapsed() >= 300; });
        const double stall = probe.stopMs();
        std::printf("%-42s made %7.1f ms, shown %7.1f ms   worst GUI stall %7.1f ms  %s   (floor: the models %.1f ms)\n",
                    "window opened over 65,535 entries", madeMs, shownMs, stall, stall <= StallGoalMs ? "OK  " : "OVER",
                    openFloorMs);
        ok &= stall <= StallGoalMs;
    }
    painted = std::make_unique<PaintWatch>(window->view()->viewport(), clock);
    QTableView *view = window->view();
    ok &= measure(
        "  scrolled to its last row", [&](auto &) { view->scrollToBottom(); }, [] { return true; }, *painted, clock, 0,
        nullptr);
    ok &= measure(
        "  typed \"zjl\" in the filter box, key by key",
        [&](auto &) {
            window->filterBox()->setFocus();
            QTest::keyClicks(window->filterBox(), QStringLiteral("zjl"));
        },
        [&] { return window->filterBox()->text() == QLatin1String("zjl"); }, *painted, clock, filterFloorMs,
        "the filter alone, its texts not yet prepared");
    std::printf("    %d rows kept\n", view->model()->rowCount());
    ok &= measure(
        "  the filter cleared (Esc)", [&](auto &) { QTest::keyClick(window->filterBox(), Qt::Key_Escape); },
        [&] { return view->model()->rowCount() == SongCount; }, *painted, clock, 0, nullptr);
    ok &= measure(
        "  sorted by 歌手-歌名", [&](auto &) { view->sortByColumn(PlaylistTable::Name, Qt::AscendingOrder); },
        [&] { return window->filter()->sortColumn() == PlaylistTable::Name; }, *painted, clock, sortFloorMs,
        "the sort alone");
    ok &= measure(
        "  按此顺序保存", [&](auto &) { window->findChild<QAction *>(QStringLiteral("saveOrderAction"))->trigger(); },
        [&] { return window->filter()->sortColumn() < 0; }, *painted, clock, 0, nullptr);
    ok &= measure(
        "  1,000 rows deleted",
        [&](auto &) {
            QItemSelection rows(view->model()->index(100, 0), view->model()->index(1099, 0));
            view->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            view->setFocus();
            QTest::keyClick(view, Qt::Key_Delete);
        },
        [&] { return main->playlist()->count() == SongCount - 1000; }, *painted, clock, 0, nullptr);
    ok &= measure(
        "  and undone (Ctrl+Z)", [&](auto &) { QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier); },
        [&] { return main->playlist()->count() == SongCount; }, *painted, clock, 0, nullptr);

    // Every song's length known: the status line adds them all up.
    QHash<QString, SongFacts> facts;
    for (int i = 0; i < SongCount; ++i) {
        SongFacts f;
        f.lengthMs = 180000 + i;
        facts.insert(main->playlist()->address(i), f);
    }
    window->setFacts([&facts](const QString &address) { return facts.contains(address) ? &facts[address] : nullptr; },
                     [](const QStringList &, bool) {});
    auto *status = window->findChild<QWidget *>(QStringLiteral("playlistStatus"));
    PaintWatch statusPainted(status, clock);
    ok &= measure(
        "  status line over 65,535 known lengths", [&](auto &) { window->factsKnown({main->playlist()->address(0)}); },
        [&] { return !window->statusText().contains(QStringLiteral("0:00:00")); }, statusPainted, clock, 0, nullptr);
    std::printf("    %s\n", qPrintable(window->statusText()));

    main->close();
    return ok ? 0 : 2;
}
