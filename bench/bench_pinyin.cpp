// The pinyin filter over 100,000 names, one keystroke at a time: every name
// tested against what has been typed so far. Its floor is the plain
// case-insensitive substring test over the same names. Also the cost of
// indexing the names and what the indexes hold in memory.

#include "text/Pinyin.h"

#include "SongNames.h"

#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

using namespace bench;

namespace {

using namespace lumora::text;

constexpr int Names = 100000;

// "周杰伦 - 七里香", "03. 晴天 (Live)", "Beyond-海阔天空": artists of two or
// three characters, titles of two to seven, some Latin and some numbers.
const QStringList &names()
{
    static const QStringList list = [] {
        QRandomGenerator random(2027);
        QStringList out;
        out.reserve(Names);
        for (int i = 0; i < Names; ++i) {
            QString artist = random.bounded(10) == 0 ? kLatin.at(random.bounded(int(kLatin.size())))
                                                     : word(random, 2, 3);
            QString title = word(random, 2, 7);
            switch (random.bounded(6)) {
            case 0:
                out.append(QStringLiteral("%1. %2").arg(random.bounded(1, 20), 2, 10, QLatin1Char('0')).arg(title));
                break;
            case 1:
                out.append(QStringLiteral("%1-%2 (%3)").arg(artist, title, kLatin.at(random.bounded(int(kLatin.size())))));
                break;
            default:
                out.append(artist + QStringLiteral(" - ") + title);
            }
        }
        return out;
    }();
    return list;
}

const std::vector<PinyinIndex> &indexes()
{
    static const std::vector<PinyinIndex> list = [] {
        std::vector<PinyinIndex> out;
        out.reserve(Names);
        for (const QString &name : names())
            out.emplace_back(name);
        return out;
    }();
    return list;
}

// What a user types, keystroke by keystroke, in the benchmark's rounds.
const QStringList kKeystrokes = {
    QStringLiteral("z"),     QStringLiteral("zh"),     QStringLiteral("zho"),     QStringLiteral("zhou"),
    QStringLiteral("zhouj"), QStringLiteral("zhouji"), QStringLiteral("zhoujie"), QStringLiteral("zhoujiel"),
    QStringLiteral("q"),     QStringLiteral("ql"),     QStringLiteral("qlx"),     QStringLiteral("y"),
    QStringLiteral("yi"),    QStringLiteral("yin"),    QStringLiteral("yinl"),    QStringLiteral("yinle"),
    QStringLiteral("爱"),    QStringLiteral("b"),      QStringLiteral("be"),      QStringLiteral("bey"),
};

void BM_PinyinKeystroke(benchmark::State &state)
{
    const std::vector<PinyinIndex> &list = indexes();
    int stroke = 0;
    qint64 found = 0;
    for (auto _ : state) {
        const PinyinQuery query(kKeystrokes.at(stroke));
        stroke = (stroke + 1) % int(kKeystrokes.size());
        int hits = 0;
        for (const PinyinIndex &index : list)
            hits += pinyinMatches(index, query);
        found += hits;
        benchmark::DoNotOptimize(hits);
    }
    state.counters["names"] = Names;
    state.counters["matches/keystroke"] = benchmark::Counter(double(found) / double(state.iterations()));
}

// The floor: the plain substring test, no pinyin, over the same names.
void BM_PlainSubstringKeystroke(benchmark::State &state)
{
    const QStringList &list = names();
    int stroke = 0;
    for (auto _ : state) {
        const QString &typed = kKeystrokes.at(stroke);
        stroke = (stroke + 1) % int(kKeystrokes.size());
        int hits = 0;
        for (const QString &name : list)
            hits += name.contains(typed, Qt::CaseInsensitive);
        benchmark::DoNotOptimize(hits);
    }
}

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readLine(256).split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

void BM_IndexNames(benchmark::State &state)
{
    const QStringList &list = names();
    for (auto _ : state) {
        std::vector<PinyinIndex> out;
        out.reserve(Names);
        for (const QString &name : list)
            out.emplace_back(name);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["names"] = Names;
}

} // namespace

BENCHMARK(BM_PinyinKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSubstringKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexNames)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    names();
    const qint64 before = residentBytes();
    indexes();
    const qint64 after = residentBytes();
    std::printf("indexes of %d names: %.1f MiB resident (%zu bytes each plus the folded text)\n", Names,
                double(after - before) / (1024.0 * 1024.0), sizeof(PinyinIndex));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
