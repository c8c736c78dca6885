#pragma once

// What the window benchmarks share: their program folder, how long the user
// interface stood still while a step ran, and when the window showed its
// outcome.

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace bench {

constexpr double StallGoalMs = 50;

// How late a 10 ms timer on the window's thread runs at worst.
class StallProbe
{
public:
    StallProbe()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(Interval);
        QObject::connect(&timer_, &QTimer::timeout, [this] { note(); });
    }
    void start()
    {
        worstNs_ = 0;
        gap_.start();
        timer_.start();
    }
    double stopMs()
    {
        note();
        timer_.stop();
        return worstNs_ / 1e6;
    }

private:
    static constexpr int Interval = 10;
    void note() { worstNs_ = std::max(worstNs_, gap_.restart() * 1000000 - Interval * 1000000LL); }

    QTimer timer_;
    QElapsedTimer gap_;
    qint64 worstNs_ = 0;
};

// Runs the event loop until `done` holds (checked each millisecond), at most
// `limitMs`; false when it never did.
inline bool runUntil(const std::function<bool()> &done, int limitMs = 120000)
{
    QEventLoop loop;
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    return done();
}

// Notes when a widget first paints once `ready` holds, in ms of `clock`.
class PaintWatch : public QObject
{
public:
    PaintWatch(QWidget *widget, const QElapsedTimer &clock) : clock_(clock) { widget->installEventFilter(this); }
    void arm(std::function<bool()> ready)
    {
        ready_ = std::move(ready);
        paintedMs_ = -1;
    }
    double paintedMs() const { return paintedMs_; }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (ready_ && event->type() == QEvent::Paint && ready_()) {
            ready_ = nullptr;
            // Stamped once the paint event has been handled.
            QTimer::singleShot(0, this, [this] { paintedMs_ = clock_.nsecsElapsed() / 1e6; });
        }
        return false;
    }

private:
    const QElapsedTimer &clock_;
    std::function<bool()> ready_;
    double paintedMs_ = -1;
};

// Runs `act` from the event loop with the probe on; the step ends when
// `done` holds and `watch` has painted after that, and the probe runs on for
// a while longer so that what the step left queued counts too. `act` may
// call the function it is given to start the clock and the probe again.
inline bool measure(const char *what, const std::function<void(const std::function<void()> &)> &act,
             const std::function<bool()> &done, PaintWatch &watch, QElapsedTimer &clock, double floorMs,
             const char *floorWhat)
{
    StallProbe probe;
    bool started = false;
    watch.arm([&] { return started && done(); });
    const std::function<void()> begin = [&] {
        probe.start();
        clock.start();
    };
    QTimer::singleShot(50, [&] {
        begin();
        started = true;
        act(begin);
    });
    if (!runUntil([&] { return watch.paintedMs() >= 0; })) {
        std::printf("%s: did not finish\n", what);
        return false;
    }
    const double totalMs = watch.paintedMs();
    QElapsedTimer settle;
    settle.start();
    runUntil([&] { return settle.elapsed() >= 300; });
    const double stall = probe.stopMs();
    std::printf("%-42s total %7.1f ms   worst GUI stall %7.1f ms  %s", what, totalMs, stall,
                stall <= StallGoalMs ? "OK  " : "OVER");
    if (floorWhat)
        std::printf("   (floor: %s %.1f ms)", floorWhat, floorMs);
    std::printf("\n");
    return stall <= StallGoalMs;
}

inline double timeMs(const std::function<void()> &body)
{
    QElapsedTimer t;
    t.start();
    body();
    return t.nsecsElapsed() / 1e6;
}

// A program folder for the window in `folder`: installed already, the
// skin and the lyrics database the program's own, from the build folder
// above the benchmark (`program` is its argv[0]).
inline void prepareProgramFolder(const QString &folder, const QString &program)
{
    const QString skin = QFileInfo(program).absolutePath() + QStringLiteral("/../SymbiOS/skin.ini");
    QFile ini(folder + QStringLiteral("/lumora.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write("[Setup]\ninstall=y\nskin=" + QFileInfo(skin).absoluteFilePath().toUtf8() + "\n");
    ini.close();
    QFile::copy(QFileInfo(skin).absolutePath() + QStringLiteral("/../geci.mdb"), folder + QStringLiteral("/geci.mdb"));
}

} // namespace bench
