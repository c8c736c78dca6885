// The song finder's walk against find(1) on the same generated tree, both
// with a warm cache, best of several runs each.
#include "download/SongFinder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>

using namespace lumora;

namespace {

constexpr double Floor = 0.8; // our time ÷ find's time, at most

// About 200,000 entries: 40 top folders × 50 subfolders × 100 names.
void makeTree(const QString &root)
{
    // The marker is written last, so a tree whose making was cut short lacks it and is gone
    // through again on the next run.
    if (QFile::exists(root + QStringLiteral("/.complete")))
        return;
    QDir().mkpath(root);
    // Four of the ten suffixes match *.mp3 or *.rm without regard to case (.mp3, .MP3, .rm, .Mp3);
    // .rmvb does not. That makes 40 songs in each folder of 100 and 80,000 in the whole tree.
    static const char *const suffixes[] = {".mp3", ".MP3", ".rm",  ".txt", ".jpg",
                                           ".lrc", ".Mp3", ".wav", ".ini", ".rmvb"};
    for (int a = 0; a < 40; ++a) {
        for (int b = 0; b < 50; ++b) {
            const QString folder = root + QStringLiteral("/artist%1/album%2/").arg(a).arg(b);
            QDir().mkpath(folder);
            for (int f = 0; f < 100; ++f) {
                QFile file(folder + QStringLiteral("track%1%2").arg(f).arg(QLatin1String(suffixes[f % 10])));
                file.open(QIODevice::WriteOnly);
            }
        }
    }
    QFile(root + QStringLiteral("/.complete")).open(QIODevice::WriteOnly);
}

// Returns the shortest run in milliseconds. Other load on the machine can only lengthen a run, and
// a first run on a cold cache drops out the same way.
double best(int runs, const std::function<void()> &body)
{
    double fastest = 1e30;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        body();
        fastest = std::min(fastest, t.nsecsElapsed() / 1e6);
    }
    return fastest;
}

} // namespace

int main(int argc, char **argv)
{
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/lumora-bench-tree");
    makeTree(root);
    const int runs = 5;

    qsizetype ours = 0;
    qsizetype theirs = 0;
    // The time includes starting the find process and collecting its output. No shell is involved,
    // so the parentheses are passed as they are.
    const double findMs = best(runs, [&] {
        QProcess find;
        find.start(QStringLiteral("find"), {root, QStringLiteral("-type"), QStringLiteral("f"), QStringLiteral("("),
                                            QStringLiteral("-iname"), QStringLiteral("*.mp3"), QStringLiteral("-o"),
                                            QStringLiteral("-iname"), QStringLiteral("*.rm"), QStringLiteral(")")});
        // Waits without a time limit; QProcess buffers the output meanwhile, so find does not
        // stall on a full pipe.
        find.waitForFinished(-1);
        // find prints one path to a line, so the newlines count the files.
        theirs = find.readAllStandardOutput().count('\n');
    });
    const double oursMs = best(runs, [&] { ours = findSongs(root + u'/').all().size(); });

    std::printf("tree %s: %lld songs found (find: %lld)\n", qPrintable(root), static_cast<long long>(ours),
                static_cast<long long>(theirs));
    std::printf("findSongs %.1f ms, find %.1f ms: ratio %.2f (floor: at most %.2f) %s\n", oursMs, findMs,
                oursMs / findMs, Floor, oursMs / findMs <= Floor ? "OK" : "SLOWER THAN FLOOR");
    // Only differing counts fail the run; a ratio over the limit is printed but leaves the exit
    // code at 0.
    return ours == theirs ? 0 : 1;
}
