// The playlist window's song facts over 65,535 real MP3 entries: with a warm
// cache, the time from a new store until every entry's facts are known (and
// the longest pause of the event loop meanwhile, the stall a window would
// show); the cache's save; cold, the time per song read through TagLib (the
// songs' bytes in the page cache). Floor: one stat() of every path on one
// thread, what a warm cache cannot go below.
//   The songs are made once in /tmp/lumora-bench-songfacts (16 tagged MP3s,
//   each hard-linked 4,096 times).
#include "playlist/SongFactsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int Songs = 65535;
constexpr int Seeds = 16;
constexpr int ColdSongs = 2000;

const QString kFolder = QStringLiteral("/tmp/lumora-bench-songfacts");

QString songPath(int i)
{
    return kFolder + QStringLiteral("/%1/歌曲%2.mp3").arg(i / 512).arg(i);
}

bool makeSongs()
{
    if (QFile::exists(kFolder + QStringLiteral("/done")))
        return true;
    QDir(kFolder).removeRecursively();
    QDir().mkpath(kFolder);
    QStringList seeds;
    for (int s = 0; s < Seeds; ++s) {
        const QString seed = kFolder + QStringLiteral("/seed%1.mp3").arg(s);
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                                QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                QStringLiteral("sine=frequency=%1:duration=2").arg(300 + s * 10),
                                                QStringLiteral("-f"), QStringLiteral("mp3"), seed});
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
            return false;
        TagLib::MPEG::File file(QFile::encodeName(seed).constData());
        file.ID3v2Tag(true)->setTitle(TagLib::String(QStringLiteral("歌曲 %1").arg(s).toStdWString()));
        file.ID3v2Tag(true)->setArtist(TagLib::String(QStringLiteral("歌手 %1").arg(s).toStdWString()));
        file.ID3v2Tag(true)->setAlbum(TagLib::String(QStringLiteral("专辑 %1").arg(s).toStdWString()));
        file.save(TagLib::MPEG::File::ID3v2);
        seeds.append(seed);
    }
    for (int i = 0; i < Songs; ++i) {
        const QString path = songPath(i);
        if (i % 512 == 0)
            QDir().mkpath(QFileInfo(path).absolutePath());
        if (::link(QFile::encodeName(seeds[i % Seeds]).constData(), QFile::encodeName(path).constData()) != 0)
            return false;
    }
    QFile done(kFolder + QStringLiteral("/done"));
    return done.open(QIODevice::WriteOnly);
}

const QStringList &songs()
{
    static const QStringList list = [] {
        QStringList out;
        out.reserve(Songs);
        for (int i = 0; i < Songs; ++i)
            out.append(songPath(i));
        return out;
    }();
    return list;
}

// Runs the event loop until `store` knows all of `addresses`; the longest
// gap between two turns of a 1 ms timer goes to `longestGap`.
void waitForAll(lumora::SongFactsStore &store, const QStringList &addresses, qint64 &longestGap)
{
    int known = 0;
    QObject::connect(&store, &lumora::SongFactsStore::factsKnown,
                     [&](const QStringList &batch) { known += int(batch.size()); });
    QElapsedTimer gap;
    gap.start();
    QTimer beat;
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, [&] { longestGap = std::max(longestGap, gap.restart()); });
    beat.start();
    store.requestLater(addresses);
    while (known < addresses.size())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

QString warmCache()
{
    static const QString file = [] {
        const QString cache = kFolder + QStringLiteral("/songfacts");
        QFile::remove(cache);
        lumora::SongFactsStore store(cache, nullptr);
        qint64 gap = 0;
        waitForAll(store, songs(), gap);
        store.save();
        return cache;
    }();
    return file;
}

void BM_SongFactsWarmCache(benchmark::State &state)
{
    const QString cache = warmCache();
    qint64 longestGap = 0;
    for (auto _ : state) {
        lumora::SongFactsStore store(cache, nullptr);
        waitForAll(store, songs(), longestGap);
        benchmark::DoNotOptimize(store.facts(songs().last()));
    }
    state.SetItemsProcessed(state.iterations() * Songs);
    state.counters["longest_event_loop_gap_ms"] = double(longestGap);
    state.counters["cache_MiB"] = double(QFileInfo(cache).size()) / (1024 * 1024);
}
BENCHMARK(BM_SongFactsWarmCache)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the close spends writing the cache of 65,535 songs, on the window's thread.
void BM_SongFactsSave(benchmark::State &state)
{
    const QString cache = warmCache();
    lumora::SongFactsStore store(cache, nullptr);
    qint64 gap = 0;
    waitForAll(store, songs(), gap);
    for (auto _ : state) {
        if (!store.save())
            state.SkipWithError("cannot write the cache");
    }
    state.SetItemsProcessed(state.iterations() * Songs);
}
BENCHMARK(BM_SongFactsSave)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SongFactsColdRead(benchmark::State &state)
{
    const QStringList addresses = songs().first(ColdSongs);
    QTemporaryDir dir;
    qint64 longestGap = 0;
    for (auto _ : state) {
        lumora::SongFactsStore store(dir.filePath(QStringLiteral("none")), nullptr);
        waitForAll(store, addresses, longestGap);
    }
    state.SetItemsProcessed(state.iterations() * ColdSongs);
    state.counters["us_per_song"] = benchmark::Counter(
        double(ColdSongs) / 1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SongFactsColdRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StatFloor(benchmark::State &state)
{
    std::vector<QByteArray> paths;
    for (const QString &song : songs())
        paths.push_back(QFile::encodeName(song));
    for (auto _ : state) {
        int regular = 0;
        for (const QByteArray &path : paths) {
            struct stat st;
            regular += ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
        }
        benchmark::DoNotOptimize(regular);
    }
    state.SetItemsProcessed(state.iterations() * Songs);
}
BENCHMARK(BM_StatFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!makeSongs()) {
        std::fprintf(stderr, "could not make the songs in %s\n", qPrintable(kFolder));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
