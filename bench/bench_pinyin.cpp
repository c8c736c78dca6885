// The pinyin filter over 100,000 names, one keystroke at a time: every name
// tested against what has been typed so far. Its floor is the plain
// case-insensitive substring test over the same names. Also the cost of
// indexing the names and what the indexes hold in memory.

#include "text/Pinyin.h"

#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

using namespace lumora::text;

constexpr int Names = 100000;

// Characters common in Chinese song names, Traditional ones among them.
const QString kCommon = QStringLiteral(
    "的一是不了人我在有他这中大来上个国到说们为子和你地出道也时年得就那要下以生会自着去之过家学对可她里后小么心多天而能好都然没日于起还发成事只作当想看文无开手十用主行方又如前所本见经头面公同三已老从动两长知民样现分将外但身些与高意进把法此实回二理美点月明其种声全工己话儿者向情部正名定女问力机给等几很业最间新什打便位因重被走电四第门相次东政海口使教西再平真听世气信北少关并内加化由却代军产入先山五太水万市眼体别处总才场师书比住员九笑性通目华报立马命张活难神数件安表原车白应路期叫死常提感金何更反合放做系计或司利受光王果亲界及今京务制解各任至清物台象记边共风战干接它许八特觉望直服毛林题建南度统色字请交爱让认算论百吃义科怎元社术结六功指思非流每青管夫连远资队跟带花快条院变联言权往展该领传近留红治决周保达办运武半候七必城父强步完革深区即求品士转量空甚众技轻程告江语英基派满式李息写呢识极令黄德收脸钱党倒未持取设始版双历越史商千片容研像找友孩站广改议形委早房音火际则首单据导影失拿网香似斯专石若兵弟谁校读志飞观争究包组造落视济喜离虽坏兴切杰伦雪晴夜梦泪歌曲恋情雨吻别朋故乡月亮");
const QStringList kLatin = {QStringLiteral("Beyond"),  QStringLiteral("Jay Chou"),   QStringLiteral("Faye Wong"),
                            QStringLiteral("S.H.E"),   QStringLiteral("Twins"),      QStringLiteral("Live"),
                            QStringLiteral("Remix"),   QStringLiteral("Piano Ver."), QStringLiteral("Unplugged"),
                            QStringLiteral("MTV")};

QString word(QRandomGenerator &random, int minLength, int maxLength)
{
    QString out;
    const int n = minLength + int(random.bounded(maxLength - minLength + 1));
    for (int i = 0; i < n; ++i)
        out += kCommon.at(random.bounded(int(kCommon.size())));
    return out;
}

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
