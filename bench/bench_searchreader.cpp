// readSearchPage on pages of thousands of rows, beside its floor: one
// QByteArray::indexOf scan over the same page for a marker it does not hold.
// Equal bytes per second at every size means the reader is linear.

#include "search/SearchReader.h"
#include "text/Gbk.h"

#include <QByteArray>

#include <benchmark/benchmark.h>

namespace {

using lumora::text::toGbk;

// Builds a page in memory whose size grows almost in step with `rows`: each row adds eight cells
// (its number, a link and six fixed fields), and the count line stands both above and below the
// table. toGbk encodes the Chinese text, so the page's bytes are not UTF-8.
QByteArray resultsPage(int rows)
{
    const QByteArray cellStart = "<td bgcolor=\"#F5F5F5\">";
    const QByteArray cellEnd = "</td>\n";
    const QByteArray count = "<font color=#5896F3>" + QByteArray::number(rows) +
                             toGbk(u"</font> <font color=#000000>个结果符合关键字</font>") + "\n";
    QByteArray page = "<html><body>\n" + count + "<table>\n";
    for (int i = 1; i <= rows; ++i) {
        const QByteArray n = QByteArray::number(i);
        page += "<tr bgcolor=#EEEEEE height=18  align=center>\n";
        page += cellStart + n + cellEnd;
        // The row number ends both the address and the title, so no two rows are the same.
        page += cellStart + "<a href=\"http://mp3.example.cn/music/" + n + ".mp3\">&nbsp;" + toGbk(u"刘德华-忘情水") +
                n + cellEnd;
        for (const QByteArray &field : {QByteArray("3.2M"), QByteArray("mp3"), QByteArray("http"), toGbk(u"快"),
                                        QByteArray("90%"), QByteArray("2003-5-1")})
            page += cellStart + field + cellEnd;
        page += "</tr>\n";
    }
    page += "</table>\n" + count + "</body></html>\n";
    return page;
}

void BM_IndexOfFloor(benchmark::State &state)
{
    // Built before the loop, so making the page is not timed.
    const QByteArray page = resultsPage(static_cast<int>(state.range(0)));
    // As long as the cell start marker, and nowhere on the page.
    const QByteArray absent = "<td bgcolor=\"#F5F5F6\">";
    // The marker differs from the real one only in its last colour digit, so the scan meets a near
    // match at every cell and still has to run to the page's end.
    for (auto _ : state)
        benchmark::DoNotOptimize(page.indexOf(absent));
    state.SetBytesProcessed(state.iterations() * page.size());
}

void BM_ReadSearchPage(benchmark::State &state)
{
    const int rows = static_cast<int>(state.range(0));
    const QByteArray page = resultsPage(rows);
    for (auto _ : state) {
        const lumora::SearchPage result = lumora::readSearchPage(page);
        // A page read only in part would finish sooner and give a flattering figure, so both the
        // row count and the error are checked.
        if (result.rows.size() != rows || result.error)
            state.SkipWithError("the page was not read whole");
        benchmark::DoNotOptimize(result.rows.data());
    }
    state.SetBytesProcessed(state.iterations() * page.size());
    state.counters["page_MB"] = page.size() / 1e6;
    // Rows are counted in billions; the rate divides by seconds and the inversion turns that into
    // nanoseconds per row. Ten iterations of 1000 rows give 1e-5; over 0.01 s that is a rate of
    // 0.001, inverted to 1000 ns.
    state.counters["ns_per_row"] = benchmark::Counter(static_cast<double>(state.iterations()) * rows * 1e-9,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_IndexOfFloor)->Arg(1000)->Arg(4000)->Arg(16000)->Arg(64000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSearchPage)->Arg(1000)->Arg(4000)->Arg(16000)->Arg(64000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
