// CPU time to play a 60-second 192 kbit/s stereo MP3 in real time through the
// program's player back end, beside the mpv command-line player on the same
// file in the same run. Both use the null audio output by default, which
// keeps real time.
//   bench_playback [seconds] [options]   (default 60; needs ffmpeg and mpv on PATH)
//     --ao=NAME          mpv audio output for the back end and the mpv run
//                        (default $LUMORA_MPV_AO, else null)
//     --file=PATH        play this file instead of making one; no mpv run
//     --make-song=PATH   only write the test song there, then end
//     --events[=N]       pause, resume, stop and replay N times (default 3),
//                        printing the CLOCK_MONOTONIC time of each call
// The figures are CPU seconds per minute of audio: user + system time of all
// threads, taken with getrusage. bench/bench_sound.py runs this on a private
// sound server beside other players and measures it from outside.

#include "player/MpvPlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double seconds(const rusage &u)
{
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double selfCpu()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return seconds(u);
}

// The clock that bench_sound.py stamps the recorded sound with.
long long monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// Music-like content rather than a pure tone: a chord with noise, so the
// encoder spends its bits as it would on a song.
bool makeSong(const QString &path, int length)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("aevalsrc=0.3*sin(2*PI*220*t)+0.2*sin(2*PI*277*t)+0.2*sin(2*PI*330*t)+0.05*(random(0)-0.5)"
                                 "|0.3*sin(2*PI*330*t)+0.2*sin(2*PI*440*t)+0.05*(random(1)-0.5):s=44100:d=%1")
                      .arg(length),
                  QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("192k"),
                  path});
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0;
}

// mpv itself, as a child process; its CPU comes from wait4.
double mpvCpu(const QString &file, const QByteArray &ao)
{
    const QByteArray path = file.toLocal8Bit();
    const QByteArray aoOption = "--ao=" + ao;
    const pid_t pid = fork();
    if (pid == 0) {
        execlp("mpv", "mpv", "--no-video", aoOption.constData(), "--really-quiet", path.constData(), nullptr);
        _exit(127);
    }
    int status = 0;
    rusage u{};
    if (pid < 0 || wait4(pid, &status, 0, &u) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return seconds(u);
}

// CPU per thread of this process so far, by thread name (ticks of 10 ms).
QString threadTimes()
{
    QString out;
    QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const int open = line.indexOf('('), close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        const long ticks = fields.value(11).toLong() + fields.value(12).toLong();
        if (ticks > 0)
            out += QStringLiteral("    thread %1: %2 ms\n")
                       .arg(QString::fromLatin1(line.mid(open + 1, close - open - 1)), -16)
                       .arg(ticks * 1000 / sysconf(_SC_CLK_TCK));
    }
    return out;
}

void event(const char *name)
{
    std::printf("EVENT %s %lld\n", name, monotonicNs());
    std::fflush(stdout);
}

// Pause, resume and stop while playing, then play again, `cycles` times; the
// sound recorded from the sink tells when each call was heard. The gaps are
// long enough for the sound to settle after each call.
int runEvents(QCoreApplication &app, lumora::MpvPlayer &player, const QString &song, int cycles)
{
    int cycle = 0;
    bool waitingForPlay = true;
    const auto at = [&](int ms, std::function<void()> step) { QTimer::singleShot(ms, &app, std::move(step)); };
    QObject::connect(&player, &lumora::Player::playbackStarted, &app, [&] {
        if (!waitingForPlay)
            return;
        waitingForPlay = false;
        event("playing");
        at(2500, [&] {
            event("pause");
            player.setPaused(true);
            at(1500, [&] {
                event("resume");
                player.setPaused(false);
                at(2000, [&] {
                    event("stop");
                    player.stop();
                    at(1500, [&] {
                        if (++cycle >= cycles) {
                            app.quit();
                            return;
                        }
                        waitingForPlay = true;
                        event("play");
                        player.setSource(song);
                    });
                });
            });
        });
    });
    QObject::connect(&player, &lumora::Player::errorOccurred, &app, [&](const QString &message) {
        std::fprintf(stderr, "player error: %s\n", qPrintable(message));
        app.exit(1);
    });
    event("play");
    player.setSource(song);
    player.play();
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    int length = 60;
    QByteArray ao = qgetenv("LUMORA_MPV_AO");
    if (ao.isEmpty())
        ao = "null";
    QString file, makeOnly;
    int cycles = 0;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        if (arg.startsWith("--ao="))
            ao = arg.mid(5);
        else if (arg.startsWith("--file="))
            file = QString::fromLocal8Bit(arg.mid(7));
        else if (arg.startsWith("--make-song="))
            makeOnly = QString::fromLocal8Bit(arg.mid(12));
        else if (arg == "--events")
            cycles = 3;
        else if (arg.startsWith("--events="))
            cycles = std::max(1, arg.mid(9).toInt());
        else if (!arg.startsWith("-") && arg.toInt() > 0)
            length = arg.toInt();
        else {
            std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
            return 2;
        }
    }
    qputenv("LUMORA_MPV_AO", ao);
    QCoreApplication app(argc, argv);
    if (!makeOnly.isEmpty()) {
        if (makeSong(makeOnly, length))
            return 0;
        std::fprintf(stderr, "ffmpeg could not make the test song\n");
        return 1;
    }
    QTemporaryDir dir;
    QString song = file;
    if (song.isEmpty()) {
        song = dir.filePath(QStringLiteral("song.mp3"));
        if (!makeSong(song, length)) {
            std::fprintf(stderr, "ffmpeg could not make the test song\n");
            return 1;
        }
    }

    lumora::MpvPlayer player;
    if (cycles > 0)
        return runEvents(app, player, song, cycles);

    QElapsedTimer clock;
    double cpuBefore = 0;
    // Steady playing: from two seconds into playback to its end.
    double steadyCpu = -1;
    QElapsedTimer steadyClock;
    QObject::connect(&player, &lumora::Player::playbackStarted, &app, [&] {
        if (steadyCpu < 0)
            QTimer::singleShot(2000, &app, [&] {
                steadyCpu = selfCpu();
                steadyClock.start();
            });
    });
    QObject::connect(&player, &lumora::Player::stateChanged, &app,
                     [&](lumora::Player::State, lumora::Player::State state) {
                         if (state == lumora::Player::State::Stopped && clock.isValid())
                             app.quit();
                     });
    QObject::connect(&player, &lumora::Player::errorOccurred, &app, [&](const QString &message) {
        std::fprintf(stderr, "player error: %s\n", qPrintable(message));
        app.exit(1);
    });
    cpuBefore = selfCpu();
    clock.start();
    player.setSource(song); // opens libmpv and starts its core
    const double startCpu = selfCpu() - cpuBefore;
    player.play();
    if (app.exec() != 0)
        return 1;
    const double endCpu = selfCpu();
    const double wall = clock.nsecsElapsed() / 1e9;
    // A given file's length is what was played.
    const double perMinute = 60.0 / (file.isEmpty() ? length : wall);
    const double backEnd = endCpu - cpuBefore;
    const double steadyPerMinute = (endCpu - steadyCpu) * 60e9 / steadyClock.nsecsElapsed();
    const QString threads = threadTimes();

    std::printf("%s", qPrintable(threads));
    const bool runMpv = file.isEmpty() && !qEnvironmentVariableIsSet("BENCH_NO_MPV");
    const double mpv = runMpv ? mpvCpu(song, ao) : -1;
    std::printf("%s played in %.1f s through --ao=%s\n",
                file.isEmpty() ? qPrintable(QStringLiteral("%1 s of 192 kbit/s MP3").arg(length)) : qPrintable(file),
                wall, ao.constData());
    std::printf("  back end: %.3f CPU-s per minute of audio (%.3f CPU-s of it opening libmpv and starting its core)\n",
                backEnd * perMinute, startCpu);
    std::printf("  back end while playing: %.3f CPU-s per minute\n", steadyPerMinute);
    if (!runMpv)
        return 0;
    if (mpv < 0)
        std::printf("  mpv --no-video --ao=%s: did not run (is mpv installed?)\n", ao.constData());
    else
        std::printf("  mpv --no-video --ao=%s: %.3f CPU-s per minute of audio\n", ao.constData(), mpv * perMinute);
    return 0;
}
