// Start-up to the first shown window with a 65,535-entry list given on the
// command line, the CPU the program uses in the second after that (it should
// be idle), and the peak memory.
//   bench_startup            the measured start (list file argument)
//   bench_startup --floor    an empty playlist, the start bench/startup.sh
//                            compares with bench_startup_floor
//   --quit-when-shown        ends once the window is exposed (for profilers)
//   --smaps=FILE             copies /proc/self/smaps there once it is exposed
// Runs on the display in $DISPLAY (Xvfb in a headless shell), else offscreen.
// The RESULT line counts from the exec (StartClock.h) without the benchmark's
// own preparation between main() and the application.

#include "BenchList.h"
#include "StartClock.h"
#include "app/Application.h"
#include "app/Mpris.h"
#include "app/SingleInstance.h"
#include "playlist/PlaylistModel.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    const startclock::Clock execClock;
    const double mainMs = execClock.sinceExecMs();
    const double mainCpuMs = startclock::cpuMs();
    const bool floor = argc > 1 && std::strcmp(argv[1], "--floor") == 0;
    bool quitWhenShown = false;
    QString mapsCopy;
    for (int i = 1; i < argc; ++i) {
        quitWhenShown |= std::strcmp(argv[i], "--quit-when-shown") == 0;
        if (std::strncmp(argv[i], "--smaps=", 8) == 0)
            mapsCopy = QString::fromLocal8Bit(argv[i] + 8);
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // The list file is made first, outside the measured time.
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/");
    // Not with the empty list: its memory would count in the peak.
    if (!floor) {
        QCoreApplication maker(argc, argv);
        writeBenchList(folder + QStringLiteral("bench.lpl"), 65535);
    }
    // The skin, the database and the icons are the program's own, from the
    // build folder above this one.
    const QString build =
        QDir::cleanPath(QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath() + QStringLiteral("/..")) + u'/';
    QFile ini(folder + QStringLiteral("lumora.ini"));
    ini.open(QIODevice::WriteOnly);
    const QString skin = build + QStringLiteral("SymbiOS/skin.ini");
    ini.write("[Setup]\ninstall=y\nskin=" + skin.toUtf8() + "\n");
    ini.close();
    // The start-up looks up the first song's lyrics in the program's database.
    QFile::copy(build + QStringLiteral("geci.mdb"), folder + QStringLiteral("geci.mdb"));

    const double setupMs = execClock.sinceExecMs() - mainMs;
    const double setupCpuMs = startclock::cpuMs() - mainCpuMs;
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    QStringList args;
    if (!floor)
        args << folder + QStringLiteral("bench.lpl");
    // As the program starts: the instance's name on the session bus first.
    lumora::SingleInstance instance;
    if (!instance.claim(args, QDir::currentPath())) {
        std::fprintf(stderr, "another instance holds the name\n");
        return 1;
    }
    lumora::configureApplication(app, lumora::StartupContext(build, build + QStringLiteral("lumora"), {}));
    const double appMs = clock.nsecsElapsed() / 1e6;
    const std::unique_ptr<lumora::MainWindow> window =
        lumora::createMainWindow({folder, folder + QStringLiteral("lumora"), args});
    // MPRIS registers after the first paint, as in the program.
    std::unique_ptr<lumora::Mpris> mpris;
    if (instance.onBus())
        mpris = lumora::createMpris(window.get());
    const double builtMs = clock.nsecsElapsed() / 1e6;
    window->startUp();
    const double createdMs = clock.nsecsElapsed() / 1e6;
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) {
        std::fprintf(stderr, "window never shown\n");
        return 1;
    }
    const double shownMs = clock.nsecsElapsed() / 1e6;
    startclock::printResult(floor ? "player-empty" : "player-list", execClock.sinceExecMs() - setupMs, mainMs,
                            setupMs, setupCpuMs);
    if (!mapsCopy.isEmpty()) {
        // /proc files report no size: read to the end rather than copy.
        QFile maps(QStringLiteral("/proc/self/smaps"));
        QFile out(mapsCopy);
        if (maps.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly))
            out.write(maps.readAll());
    }
    std::printf("  application %.1f ms, window built %.1f ms, start-up steps %.1f ms, shown %.1f ms\n", appMs,
                builtMs - appMs, createdMs - builtMs, shownMs - createdMs);
    std::fflush(stdout);
    if (quitWhenShown)
        return 0;

    const double cpuBefore = cpuSeconds();
    QTest::qWait(1000);
    const double idleCpuMs = (cpuSeconds() - cpuBefore) * 1000;

    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    std::printf("%s: entries %d, window shown after %.1f ms, CPU in the next second %.1f ms, peak memory %.1f MB\n",
                floor ? "floor (empty list)" : "65,535-entry list", window->playlist()->count(), shownMs, idleCpuMs,
                u.ru_maxrss / 1024.0);
    return 0;
}
