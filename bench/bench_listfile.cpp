// loadList and saveList of a 65,535-entry list, each beside its floor: reading or
// writing the same bytes without decoding them.

#include "BenchList.h"
#include "core/Paths.h"
#include "playlist/PlaylistModel.h"
#include "ui/ListCommands.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int Entries = 65535;
// Points at main's local QTemporaryDir, so it and listPath are usable only between their
// assignment there and the end of main.
QTemporaryDir *folder;
QString listPath;

// The same bytes read in the same batches into one buffer, not decoded.
void BM_ReadBytesFloor(benchmark::State &state)
{
    QByteArray chunk(2048 * lumora::ListRecordSize, Qt::Uninitialized);
    for (auto _ : state) {
        QFile f(listPath);
        f.open(QIODevice::ReadOnly);
        // read() returns 0 at the end of the file and -1 on an error; both end the loop.
        while (f.read(chunk.data(), chunk.size()) > 0)
            benchmark::DoNotOptimize(chunk.data());
    }
}

void BM_LoadList(benchmark::State &state)
{
    lumora::MainWindow window({folder->path() + QStringLiteral("/"), QStringLiteral("/none/lumora"), {}});
    for (auto _ : state) {
        window.listCommands()->loadList(listPath);
        // Checking and emptying the list stay off the clock, and each load starts from an empty
        // list.
        state.PauseTiming();
        if (window.playlist()->count() != Entries)
            state.SkipWithError("wrong entry count");
        window.playlist()->clear();
        state.ResumeTiming();
    }
}

void BM_WriteBytesFloor(benchmark::State &state)
{
    QFile source(listPath);
    source.open(QIODevice::ReadOnly);
    // Read into memory up front so that the loop times writing alone.
    const QByteArray bytes = source.readAll();
    const QString out = folder->filePath(QStringLiteral("floor.lpl"));
    for (auto _ : state) {
        QSaveFile f(out);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        // QSaveFile writes to a temporary file and commit() renames it over the target, so the
        // floor includes the cost of that replacement.
        f.commit();
    }
}

void BM_SaveList(benchmark::State &state)
{
    lumora::MainWindow window({folder->path() + QStringLiteral("/"), QStringLiteral("/none/lumora"), {}});
    window.listCommands()->loadList(listPath);
    // A file of its own: listPath is the input of the other benchmarks and must stay as main wrote
    // it.
    const QString out = folder->filePath(QStringLiteral("saved.lpl"));
    for (auto _ : state)
        window.listCommands()->saveList(out);
}

} // namespace

BENCHMARK(BM_ReadBytesFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBytesFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveList)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Has to precede QApplication, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    folder = &dir;
    listPath = dir.filePath(QStringLiteral("bench.lpl"));
    writeBenchList(listPath, Entries);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
