// LRC reading on a 300-line file with translations and word stamps: parsing
// the text, decoding and parsing its GB18030 bytes, and lineAt, which runs at
// every position report.

#include "lyrics/SyncedLyrics.h"
#include "text/Gbk.h"
#include "ui/SyncedLyricsView.h"

#include <QApplication>
#include <QScrollBar>
#include <QString>

#include <benchmark/benchmark.h>

namespace {

using namespace lumora::lyrics;

constexpr int Lines = 300;

// 150 originals each with an English translation 10 ms later; every fifth
// original has word stamps, every tenth a second stamp (a repeated chorus).
QString makeLrc()
{
    QString text = QStringLiteral("[ti:晴天]\r\n[ar:周杰伦]\r\n[al:叶惠美]\r\n[by:lumora]\r\n[offset:-200]\r\n");
    const auto stamp = [](qint64 ms, QChar open, QChar close) {
        return QStringLiteral("%1%2:%3.%4%5")
            .arg(open)
            .arg(ms / 60000, 2, 10, QLatin1Char('0'))
            .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
            .arg(ms / 10 % 100, 2, 10, QLatin1Char('0'))
            .arg(close);
    };
    for (int i = 0; i < Lines / 2; ++i) {
        const qint64 ms = 5000 + i * 1500;
        QString line = stamp(ms, u'[', u']');
        if (i % 10 == 0)
            line += stamp(ms + 300000, u'[', u']');
        if (i % 5 == 0) {
            for (int w = 0; w < 6; ++w)
                line += stamp(ms + w * 200, u'<', u'>') + QStringLiteral("故事的小黄花").mid(w, 1);
        } else {
            line += QStringLiteral("第%1行：从出生那年就飘着，童年的荡秋千").arg(i);
        }
        text += line + QStringLiteral("\r\n");
        text +=
            stamp(ms + 10, u'[', u']') + QStringLiteral("Line %1: the little yellow flower of the story\r\n").arg(i);
    }
    return text;
}

void BM_Parse(benchmark::State &state)
{
    const QString text = makeLrc();
    for (auto _ : state) {
        const SyncedLyrics lyrics = parseLyrics(text);
        if (lyrics.lines.size() != Lines + Lines / 20)
            state.SkipWithError("lines were lost");
        benchmark::DoNotOptimize(lyrics.lines.data());
    }
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}

void BM_DecodeAndParseGb18030(benchmark::State &state)
{
    const QByteArray bytes = lumora::text::toGbk(makeLrc());
    for (auto _ : state) {
        const SyncedLyrics lyrics = parseLyrics(decodeLyricsBytes(bytes));
        benchmark::DoNotOptimize(lyrics.lines.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_LineAt(benchmark::State &state)
{
    const SyncedLyrics lyrics = parseLyrics(makeLrc());
    const qint64 end = lyrics.lines.back().timeMs + 5000;
    qint64 position = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lyrics.lineAt(position));
        position = (position + 97) % end; // a position report about every 100 ms
    }
}

// What a position report costs the window: the highlight moved to the
// position and the panel painted, a new line every 1.5 s.
void BM_HighlightUpdate(benchmark::State &state)
{
    lumora::SyncedLyricsView view;
    view.resize(240, 160);
    view.setLyrics(parseLyrics(makeLrc()));
    view.show();
    const qint64 end = view.lyrics().lines.back().timeMs + 5000;
    qint64 position = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(view.setPosition(position));
        // Painted into a pixmap: offscreen windows are not painted on request.
        benchmark::DoNotOptimize(view.viewport()->grab());
        position = (position + 1000) % end;
    }
}

} // namespace

BENCHMARK(BM_Parse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeAndParseGb18030)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LineAt);
BENCHMARK(BM_HighlightUpdate)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
