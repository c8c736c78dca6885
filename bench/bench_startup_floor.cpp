// The floor for bench_startup --floor: the least a Qt Widgets program can do
// to show the player's first window. A window of the main window's size
// (frameless, 251 x 450) with one label of Chinese text in the font the
// player uses (the Song face stands in as Noto Serif CJK SC, 12 px), timed
// from exec to exposed and with the peak memory then, as bench_startup is.
//   bench_startup_floor [--quit-when-shown] [--smaps=FILE]
// Built as bench_startup_floor_libs it also links every library the player
// links, unused, so the difference is what loading them costs.
// Run both through bench/startup.sh, which interleaves them.

#include "StartClock.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <cstring>

#ifdef LUMORA_FLOOR_LIBS
constexpr const char *What = "floor-libs";
#else
constexpr const char *What = "floor";
#endif

int main(int argc, char **argv)
{
    const startclock::Clock clock;
    const double mainMs = clock.sinceExecMs();
    bool quitWhenShown = false;
    const char *mapsCopy = nullptr;
    for (int i = 1; i < argc; ++i) {
        quitWhenShown |= std::strcmp(argv[i], "--quit-when-shown") == 0;
        if (std::strncmp(argv[i], "--smaps=", 8) == 0)
            mapsCopy = argv[i] + 8;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    QFont font(QStringLiteral("Noto Serif CJK SC"));
    font.setPixelSize(12);
    QApplication::setFont(font);

    QWidget window;
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.setFixedSize(251, 450);
    QLabel label(QStringLiteral("播放列表 - 月亮代表我的心"), &window);
    label.move(8, 8);
    label.adjustSize();
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "window never shown\n");
        return 1;
    }
    const double shownMs = clock.sinceExecMs();
    startclock::printResult(What, shownMs, mainMs, 0);
    if (mapsCopy) {
        // /proc files report no size: read to the end rather than copy.
        QFile maps(QStringLiteral("/proc/self/smaps"));
        QFile out(QString::fromLocal8Bit(mapsCopy));
        if (maps.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly))
            out.write(maps.readAll());
    }
    if (quitWhenShown)
        return 0;

    const double cpuBefore = startclock::cpuMs();
    QTest::qWait(1000);
    std::printf("%s: window shown after %.1f ms from exec, CPU in the next second %.1f ms\n", What, shownMs,
                startclock::cpuMs() - cpuBefore);
    return 0;
}
