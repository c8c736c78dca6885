// The playlist window's models over a list of 65,535 songs with their facts:
// a keystroke in the filter box, a sort by artist, and the list opened into
// the table with its first screen read. The goal is one frame (16 ms) per
// keystroke and no stall over 50 ms when the list opens. The floor printed
// beside the keystrokes is the pinyin matcher alone over the same texts,
// already prepared, without any model.
//   bench_playlisttable

#include "playlist/PlaylistFilter.h"
#include "playlist/PlaylistModel.h"
#include "playlist/PlaylistTable.h"

#include "SongNames.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace lumora;

using namespace bench;

namespace {

constexpr int Songs = 65535;
constexpr int ScreenRows = 40;

// A collection: 2,000 singers (周杰伦 among them, some Latin names), each
// song "singer-title" with its title, singer, album, length and size known;
// one in ten a web address, which has none.
struct Collection
{
    PlaylistEntries entries;
    QHash<QString, SongFacts> facts;
};

const Collection &collection()
{
    static const Collection made = [] {
        QRandomGenerator random(2027);
        QStringList singers{QStringLiteral("周杰伦")};
        while (singers.size() < 2000)
            singers.append(random.bounded(10) == 0
                               ? kLatin.at(random.bounded(int(kLatin.size()))) + QString::number(singers.size())
                               : word(random, 2, 3));
        Collection out;
        out.facts.reserve(Songs);
        for (int i = 0; i < Songs; ++i) {
            const QString &singer = singers.at(random.bounded(int(singers.size())));
            const QString title = word(random, 2, 7);
            const QString name = singer + QStringLiteral("-") + title;
            if (i % 10 == 0) {
                out.entries.append(name, QStringLiteral("http://music.example.cn/mp3/%1/%2.mp3").arg(i % 97).arg(i));
                continue;
            }
            const QString address = QStringLiteral("/home/user/音乐/%1/%2 %3.mp3").arg(singer, title).arg(i);
            out.entries.append(name, address);
            out.facts.insert(address, SongFacts{title, singer, word(random, 2, 4), 120'000 + random.bounded(300'000),
                                                QStringLiteral("MP3"), 2'000'000 + random.bounded(8'000'000)});
        }
        return out;
    }();
    return made;
}

struct Window
{
    PlaylistModel list;
    PlaylistTable table{&list};
    PlaylistFilter view{&table};
    int requested = 0;

    Window()
    {
        const QHash<QString, SongFacts> *facts = &collection().facts;
        table.setFacts(
            [facts](const QString &address) -> const SongFacts * {
                const auto found = facts->constFind(address);
                return found == facts->constEnd() ? nullptr : &*found;
            },
            [this](const QStringList &addresses, bool) { requested += int(addresses.size()); });
    }
    void open()
    {
        list.clear();
        list.append(collection().entries);
    }
    // What a view reads of the first screen.
    void readScreen()
    {
        for (int row = 0; row < std::min(ScreenRows, view.rowCount()); ++row)
            for (int column = 0; column < PlaylistTable::ColumnCount; ++column) {
                const QModelIndex at = view.index(row, column);
                benchmark::DoNotOptimize(at.data(Qt::DisplayRole));
                benchmark::DoNotOptimize(at.data(Qt::FontRole));
                benchmark::DoNotOptimize(at.data(Qt::TextAlignmentRole));
            }
    }
    // The matcher's texts made ahead, as the idle preparation leaves them.
    void prepare()
    {
        for (int row = 0; row < table.rowCount(); ++row)
            table.filterIndex(row, PlaylistTable::NameField);
    }
};

const QStringList kKeystrokes = {QStringLiteral("z"), QStringLiteral("zj"), QStringLiteral("zjl"), QString()};

// Typing "z", "zj", "zjl" and clearing the box, each keystroke timed alone;
// in the list's order, and with the view sorted by artist.
void BM_FilterKeystroke(benchmark::State &state)
{
    Window window;
    window.open();
    window.prepare();
    if (state.range(0) != 0)
        window.view.sort(PlaylistTable::Artist);
    state.SetLabel(state.range(0) != 0 ? "sorted by artist" : "unsorted");
    std::vector<double> worst(kKeystrokes.size()), total(kKeystrokes.size());
    int shown[4] = {};
    for (auto _ : state) {
        for (int k = 0; k < kKeystrokes.size(); ++k) {
            QElapsedTimer clock;
            clock.start();
            window.view.setFilterText(kKeystrokes[k]);
            window.readScreen();
            const double ms = double(clock.nsecsElapsed()) / 1e6;
            worst[k] = std::max(worst[k], ms);
            total[k] += ms;
            shown[k] = window.view.rowCount();
        }
    }
    const char *names[] = {"z", "zj", "zjl", "clear"};
    for (int k = 0; k < kKeystrokes.size(); ++k) {
        state.counters[std::string(names[k]) + "_ms"] = total[k] / double(state.iterations());
        state.counters[std::string(names[k]) + "_rows"] = shown[k];
    }
    state.counters["worst_ms"] = *std::max_element(worst.begin(), worst.end());
}

// The first keystroke before the idle preparation has made anything.
void BM_FilterFirstKeystrokeUnprepared(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<Window>();
        window->open();
        state.ResumeTiming();
        window->view.setFilterText(QStringLiteral("z"));
        benchmark::DoNotOptimize(window->view.rowCount());
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
}

// The floor: the matcher alone over the four prepared texts of every row.
void BM_FilterKeystrokeFloor(benchmark::State &state)
{
    Window window;
    window.open();
    window.prepare();
    std::vector<const text::PinyinIndex *> texts;
    for (int row = 0; row < window.table.rowCount(); ++row)
        for (int field = 0; field < PlaylistTable::FilterFieldCount; ++field)
            texts.push_back(&window.table.filterIndex(row, PlaylistTable::FilterField(field)));
    for (auto _ : state) {
        for (int k = 0; k < 3; ++k) {
            const text::PinyinQuery query(kKeystrokes[k]);
            int hits = 0;
            for (const text::PinyinIndex *index : texts)
                hits += text::pinyinMatches(*index, query);
            benchmark::DoNotOptimize(hits);
        }
    }
    state.counters["per_keystroke_ms"] =
        benchmark::Counter(3.0 * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A sort by artist: the first one makes the rows' sort keys, later ones reuse them.
void BM_SortByArtist(benchmark::State &state)
{
    const bool warm = state.range(0) != 0;
    std::unique_ptr<Window> window;
    if (warm) {
        window = std::make_unique<Window>();
        window->open();
        window->view.sort(PlaylistTable::Artist, Qt::AscendingOrder);
    }
    bool descending = false;
    for (auto _ : state) {
        if (!warm) {
            state.PauseTiming();
            window = std::make_unique<Window>();
            window->open();
            state.ResumeTiming();
        }
        descending = !descending;
        window->view.sort(PlaylistTable::Artist, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        window->readScreen();
        if (!warm) {
            state.PauseTiming();
            window.reset();
            state.ResumeTiming();
        }
    }
    state.SetLabel(warm ? "keys made" : "first sort");
}

// Opening the list: the reset and batch into the list with the table and the
// view over it, the first screen read; then, in the next turn of the event
// loop, the first part of the request for the whole list's facts (8,192
// rows a turn), timed on its own.
void BM_TableOpen65535(benchmark::State &state)
{
    Window window;
    double requestWorst = 0, requestTotal = 0;
    for (auto _ : state) {
        window.open();
        window.readScreen();
        state.PauseTiming();
        QElapsedTimer clock;
        clock.start();
        QCoreApplication::sendPostedEvents();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        requestWorst = std::max(requestWorst, ms);
        requestTotal += ms;
        state.ResumeTiming();
    }
    state.counters["next_turn_ms"] = requestTotal / double(state.iterations());
    state.counters["next_turn_worst_ms"] = requestWorst;
    state.counters["asked"] = double(window.requested) / double(state.iterations());
}

// All the idle preparation of the matcher's texts for 65,535 rows, which the
// filter spreads over turns of a few milliseconds each.
void BM_PrepareAhead(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<Window>();
        window->open();
        state.ResumeTiming();
        window->prepare();
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_FilterKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterKeystrokeFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterFirstKeystrokeUnprepared)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SortByArtist)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TableOpen65535)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareAhead)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    collection();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
