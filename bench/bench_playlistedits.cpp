// The playlist window's edits over 65,535 entries, each beside its floor:
// 30,000 scattered rows removed and put back, the whole list reordered and
// back, and the search for missing files over a real folder.

#include "BenchList.h"
#include "playlist/PlayQueue.h"
#include "playlist/PlaylistEdits.h"
#include "playlist/PlaylistModel.h"

#include <QCoreApplication>
#include <QFile>
#include <QItemSelectionModel>
#include <QRandomGenerator>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <numeric>

namespace {

constexpr int Entries = 65535;
constexpr int Removed = 30000;

class NoPlayer : public lumora::Player
{
public:
    void setSource(const QString &) override {}
    QString source() const override { return {}; }
    void play() override {}
    void stop() override {}
    int length() const override { return 0; }
    int position() const override { return 0; }
    void setPositionShown(bool) override {}
    void seek(int) override {}
    void setPaused(bool) override {}
    bool isPaused() const override { return false; }
    void setVolume(int) override {}
    int volume() const override { return 100; }
};

// The list as the program holds it: a selection, a play queue with the
// entry playing and a resume place, and the edits.
struct Playlist
{
    Playlist() : selection(&list), queue(&list, &player, &selection), edits(&list)
    {
        list.append(makeBenchList(Entries));
        queue.startEntry(Entries - 10);
        queue.setResumePlace(Entries / 2 + 1, 1000);
        selection.setCurrentIndex(list.index(Entries / 3), QItemSelectionModel::ClearAndSelect);
    }
    lumora::PlaylistModel list;
    NoPlayer player;
    QItemSelectionModel selection;
    lumora::PlayQueue queue;
    lumora::PlaylistEdits edits;
};

QList<int> scatteredRows()
{
    QList<int> all(Entries);
    std::iota(all.begin(), all.end(), 0);
    QRandomGenerator random(26);
    std::shuffle(all.begin(), all.end(), random);
    return all.mid(0, Removed);
}

// What any removal that keeps its entries for the undo touches: a copy of
// the removed entries and one of those that stay.
void BM_RemoveFloor(benchmark::State &state)
{
    const lumora::PlaylistEntries entries = makeBenchList(Entries);
    QList<int> removed = scatteredRows();
    std::sort(removed.begin(), removed.end());
    QList<int> kept;
    for (int row = 0, r = 0; row < Entries; ++row) {
        if (r < removed.size() && removed[r] == row)
            ++r;
        else
            kept << row;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(entries.copyOf(removed));
        benchmark::DoNotOptimize(entries.copyOf(kept));
    }
}

void BM_RemoveScatteredAndUndo(benchmark::State &state)
{
    Playlist p;
    const QList<int> rows = scatteredRows();
    for (auto _ : state) {
        p.edits.remove(rows);
        p.edits.undoStack()->undo();
    }
    if (p.list.count() != Entries || p.list.currentEntry() != Entries - 10)
        state.SkipWithError("the list did not come back");
}

// The same with the removed rows selected, as a view would have them: the
// selection's 60,000 persistent indexes follow every run, unless the
// selection is cleared first (argument 1).
void BM_RemoveSelectedAndUndo(benchmark::State &state)
{
    Playlist p;
    const QList<int> rows = scatteredRows();
    for (auto _ : state) {
        state.PauseTiming();
        {
            QItemSelection chosen; // its ranges' indexes are persistent too
            for (const int row : rows)
                chosen.select(p.list.index(row), p.list.index(row));
            p.selection.select(chosen, QItemSelectionModel::ClearAndSelect);
        }
        state.ResumeTiming();
        if (state.range(0))
            p.selection.clear();
        p.edits.remove(rows);
        p.edits.undoStack()->undo();
    }
}

// The same through a sorted view of the list, as the playlist window has.
void BM_RemoveUnderSortedViewAndUndo(benchmark::State &state)
{
    Playlist p;
    QSortFilterProxyModel view;
    view.setSourceModel(&p.list);
    view.sort(0);
    const QList<int> rows = scatteredRows();
    for (auto _ : state) {
        p.edits.remove(rows); // the view's first row read after each, as a window would
        benchmark::DoNotOptimize(view.index(0, 0).data());
        p.edits.undoStack()->undo();
        benchmark::DoNotOptimize(view.index(0, 0).data());
    }
    if (view.rowCount() != Entries)
        state.SkipWithError("the view lost rows");
}

// The sorted view sorting the list again by itself, twice: what the edit
// and its undo above cost the view at least.
void BM_SortedViewFloor(benchmark::State &state)
{
    Playlist p;
    QSortFilterProxyModel view;
    view.setSourceModel(&p.list);
    view.sort(0);
    for (auto _ : state) {
        for (int i = 0; i < 2; ++i) {
            view.invalidate();
            benchmark::DoNotOptimize(view.index(0, 0).data());
        }
    }
}

// A permutation of the store's index alone, the least a new order costs.
void BM_ReorderFloor(benchmark::State &state)
{
    lumora::PlaylistEntries entries = makeBenchList(Entries);
    QList<int> order(Entries);
    std::iota(order.begin(), order.end(), 0);
    QRandomGenerator random(7);
    std::shuffle(order.begin(), order.end(), random);
    for (auto _ : state)
        entries.permute(order);
}

void BM_ReorderAllAndUndo(benchmark::State &state)
{
    Playlist p;
    QList<int> order(Entries);
    std::iota(order.begin(), order.end(), 0);
    QRandomGenerator random(7);
    std::shuffle(order.begin(), order.end(), random);
    for (auto _ : state) {
        p.edits.reorder(order);
        p.edits.undoStack()->undo();
    }
    if (p.list.currentEntry() != Entries - 10 || p.queue.resumeRow() != Entries / 2 + 1)
        state.SkipWithError("the marks did not follow");
}

QTemporaryDir *songFolder;
lumora::PlaylistEntries folderEntries;
QList<QByteArray> folderPaths;

// One stat() per path, nothing else.
void BM_StatFloor(benchmark::State &state)
{
    for (auto _ : state) {
        int missing = 0;
        struct stat st;
        for (const QByteArray &path : folderPaths)
            missing += ::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode);
        benchmark::DoNotOptimize(missing);
    }
}

void BM_MissingRows(benchmark::State &state)
{
    for (auto _ : state) {
        const QList<int> missing = lumora::PlaylistEdits::missingRows(folderEntries);
        if (missing.size() != Entries / 10 + 1)
            state.SkipWithError("wrong count of missing files");
    }
}

void makeSongFolder()
{
    // Every tenth song deleted; the rest are real (empty) files.
    for (int i = 0; i < Entries; ++i) {
        const QString path = songFolder->filePath(QStringLiteral("%1/歌手-歌名 %2.mp3").arg(i / 1000).arg(i));
        const QByteArray fsPath = QFile::encodeName(path);
        if (i % 1000 == 0)
            ::mkdir(QFile::encodeName(songFolder->filePath(QString::number(i / 1000))).constData(), 0755);
        if (i % 10 != 0)
            ::close(::open(fsPath.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        folderEntries.append(QStringLiteral("歌手-歌名 %1").arg(i), path);
        folderPaths << fsPath;
    }
}

} // namespace

BENCHMARK(BM_RemoveFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveScatteredAndUndo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveSelectedAndUndo)->Unit(benchmark::kMillisecond)->Iterations(2)->Arg(0)->Arg(1);
BENCHMARK(BM_SortedViewFloor)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RemoveUnderSortedViewAndUndo)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ReorderFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReorderAllAndUndo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MissingRows)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    songFolder = &dir;
    makeSongFolder();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
