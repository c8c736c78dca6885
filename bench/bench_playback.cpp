// CPU time to play a 60-second 192 kbit/s stereo MP3 in real time through the
// program's player back end, beside the mpv command-line player on the same
// file in the same run. Both use the null audio output, which keeps real time.
//   bench_playback [seconds]     (default 60; needs ffmpeg and mpv on PATH)
// The figures are CPU seconds per minute of audio: user + system time of all
// threads, taken with getrusage.

#include "playlist/MpvPlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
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
double mpvCpu(const QString &file)
{
    const QByteArray path = file.toLocal8Bit();
    const pid_t pid = fork();
    if (pid == 0) {
        execlp("mpv", "mpv", "--no-video", "--ao=null", "--really-quiet", path.constData(), nullptr);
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

} // namespace

int main(int argc, char **argv)
{
    const int length = argc > 1 ? std::atoi(argv[1]) : 60;
    qputenv("LUMORA_MPV_AO", "null");
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString song = dir.filePath(QStringLiteral("song.mp3"));
    if (!makeSong(song, length)) {
        std::fprintf(stderr, "ffmpeg could not make the test song\n");
        return 1;
    }
    const double perMinute = 60.0 / length;

    lumora::MpvPlayer player;
    QElapsedTimer clock;
    double cpuBefore = 0;
    // The steady part: from two seconds into playback to its end.
    double steadyCpu = -1;
    QElapsedTimer steadyClock;
    QObject::connect(&player, &lumora::Player::playStateChange, &app, [&](int) {
        if (steadyCpu < 0)
            QTimer::singleShot(2000, &app, [&] {
                steadyCpu = selfCpu();
                steadyClock.start();
            });
    });
    QObject::connect(&player, &lumora::Player::stateChange, &app, [&](int, int state) {
        if (state == lumora::Player::Stopped && clock.isValid())
            app.quit();
    });
    QObject::connect(&player, &lumora::Player::errorMessage, &app, [&](const QString &message) {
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
    const double backEnd = endCpu - cpuBefore;
    const double steadyPerMinute = (endCpu - steadyCpu) * 60e9 / steadyClock.nsecsElapsed();
    const double wall = clock.nsecsElapsed() / 1e9;
    const QString threads = threadTimes();

    std::printf("%s", qPrintable(threads));
    const double mpv = qEnvironmentVariableIsSet("BENCH_NO_MPV") ? -1 : mpvCpu(song);
    std::printf("%d s of 192 kbit/s MP3, played in %.1f s\n", length, wall);
    std::printf("  back end: %.3f CPU-s per minute of audio (%.3f CPU-s of it opening libmpv and starting its core)\n",
                backEnd * perMinute, startCpu);
    std::printf("  back end while playing: %.3f CPU-s per minute\n", steadyPerMinute);
    if (mpv < 0)
        std::printf("  mpv --no-video --ao=null: did not run (is mpv installed?)\n");
    else
        std::printf("  mpv --no-video --ao=null: %.3f CPU-s per minute of audio\n", mpv * perMinute);
    return 0;
}
