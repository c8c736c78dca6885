/*
 * Holds readSearchPage() to its reading rules in two ways. Four table-driven tests feed it built
 * pages with known answers: counts and their page totals, pages that end early, counts that do not
 * parse, and rows with missing or glued cells. The last test generates 20000 pages from a fixed
 * seed and demands that the reader and LiteralReading, a second implementation kept simple, agree
 * on each. An unset status, page count or error is a result of its own, so the describe()
 * overloads give it a visible mark.
 */
#include "search/SearchReader.h"
#include "support/SearchPages.h"
#include "text/Gbk.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

using namespace lumora;
using lumora::text::toGbk;
using namespace testutil;

// Makes QList<SearchResult> usable as a test column as well, since Qt handles a QList of a
// declared metatype by itself. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(lumora::SearchResult)

namespace {

// Readable forms for the comparisons, so a failure shows what differs.
QStringList describe(const QList<SearchResult> &rows)
{
    // Each row becomes one line of hex. The fields are raw GBK bytes, so hex shows a stray blank,
    // a line end or half a character that printed text would hide.
    QStringList lines;
    for (const SearchResult &r : rows)
        lines << QList<QByteArray>{r.number,   r.url,      r.name,      r.size,     r.filetype,
                                   r.protocol, r.response, r.reachrate, r.checktime}
                     .join(" | ")
                     .toHex(' ');
    return lines;
}
// Stands for an unset optional, so that a text left alone and a text set to empty compare as
// different.
const QString Unchanged = QStringLiteral("<unchanged>");
QString describe(const std::optional<QString> &text)
{
    return text ? *text : Unchanged;
}
int describe(std::optional<quint16> pageCount)
{
    // A quint16 is never negative, so -1 cannot be confused with a real page count; 0 is a real
    // one and means that no pages are offered.
    return pageCount ? int(*pageCount) : -1;
}

// The reading rules written out literally, copying the rest of the page at
// every step: quadratic and naive, an independent account of the arithmetic
// to hold the reader against on arbitrary pages.
class LiteralReading
{
public:
    // Takes the body by value because it cuts it. Each early return leaves unset what that kind of
    // page does not decide: an error sets neither status nor page count, and an early end sets
    // both but no error.
    static SearchPage read(QByteArray body)
    {
        SearchPage out;
        // This cut comes before the searches for the timeout and index texts, so such a text
        // behind a zero byte has no effect.
        const qsizetype zero = body.indexOf('\0');
        if (zero >= 0)
            body.truncate(zero);
        LiteralReading r{body};
        // Presence anywhere in the page decides, even below complete rows. With both texts on the
        // page the timeout text wins, whichever stands first.
        if (r.t.contains(TimeoutText) || r.t.contains(IndexText)) {
            out.status = text::fromGbk(r.t.contains(TimeoutText) ? TimeoutText : IndexText);
            out.pageCount = 0;
            return out;
        }
        // Reading the first count does not move forward in the page. If the loop below then finds
        // no row, the second reading meets this same count again and gets the same value.
        const QByteArray c1 = r.between(CountStart, CountEnd);
        const std::optional<qint64> n1 = value(c1);
        if (!n1) {
            out.error = QStringLiteral("'%1' is not a valid integer value").arg(text::fromGbk(c1));
            return out;
        }
        // The test is on the value, not on the text, so "0x0" and "  -0" end the page here too,
        // before any row is looked at.
        if (*n1 == 0) {
            out.status = QStringLiteral("没有找到此歌的相关信息");
            out.pageCount = 0;
            return out;
        }
        // A missing count start does not always fail above: between() then cuts from a fixed
        // offset, and what it gets may happen to be a number. In that case no rows are read, even
        // if row starts are there.
        if (r.pos(CountStart) != 0) {
            // Moving to the row start drops everything above it, the first count included, which
            // is why the count read after the loop comes from below the rows. Each pass also cuts
            // more bytes in cell(), so the loop ends on damaged pages too.
            while (const qsizetype p = r.pos(RowStart)) {
                r.rest(p);
                QList<QByteArray> fields;
                fields << r.cell();
                fields << r.between("<a href=\"", "\">&");
                // Keeps the link end itself at the front, so the search for "nbsp;" starts behind
                // the address. If the link end is missing, pos() gives 0 and nothing is cut.
                r.rest(r.pos("\">&"));
                fields << r.between("nbsp;", CellEnd);
                r.rest(r.pos(CellEnd) + 6);
                bool started = false;
                for (int i = 0; i < 6; ++i) {
                    // Asked before cell() cuts the text, and overwritten on each turn, so only the
                    // answer for the sixth cell, the check time, reaches the test below. The
                    // search runs through all the remaining text: a cell start in a later row
                    // counts as well.
                    started = r.pos(CellStart) != 0;
                    fields << r.cell();
                }
                // The fields go in by position, so their order here has to match the order of the
                // members of SearchResult.
                out.rows << SearchResult{fields[0], fields[1], fields[2], fields[3], fields[4],
                                         fields[5], fields[6], fields[7], fields[8]};
                // The row is already stored at this point; a missing last cell start stops further
                // rows but does not discard this one.
                if (!started)
                    break;
            }
        }
        // A failure from here on returns with the rows already in place, unlike a failure of the
        // first count, which returns none.
        const QByteArray c2 = r.between(CountStart, CountEnd);
        const std::optional<qint64> n2 = value(c2);
        if (!n2) {
            out.error = QStringLiteral("'%1' is not a valid integer value").arg(text::fromGbk(c2));
            return out;
        }
        // Division truncates toward zero and any remainder, negative ones too, adds a page. 45
        // gives 1 + 1 = 2, -30 gives -1 + 0 = -1, and -1 gives 0 + 1 = 1.
        const qint64 pages = *n2 / 30 + (*n2 % 30 ? 1 : 0);
        // The limits have to apply before the cast. The largest count, 2147483647, makes 71582789
        // pages, which would wrap in 16 bits; a negative result becomes 0.
        out.pageCount = quint16(std::clamp<qint64>(pages, 0, 65535));
        // Chaining arg() works here because the count text has passed value() and so holds no
        // percent sign that the second call could take for a place marker.
        out.status = QStringLiteral("共有 %1 个结果符合关键字   有 %2 页").arg(text::fromGbk(c2)).arg(*out.pageCount);
        return out;
    }

private:
    explicit LiteralReading(QByteArray text) : t(std::move(text)) {}

    // Accepts leading blanks, then either signed decimal digits or a hex prefix with at least one
    // hex digit. Nothing may follow, and a sign cannot be combined with a prefix. An empty text,
    // or a value outside its range, gives no value.
    static std::optional<qint64> value(const QByteArray &text)
    {
        static const QRegularExpression form(
            QRegularExpression::anchoredPattern(QStringLiteral(" *(?:([+-]?[0-9]+)|(?:\\$|x|X|0x|0X)([0-9A-Fa-f]+))")));
        // Latin-1 maps each byte to one character, so GBK bytes never turn into digits: full-width
        // numerals fail to match.
        const QRegularExpressionMatch m = form.match(QString::fromLatin1(text));
        if (!m.hasMatch())
            return std::nullopt;
        bool ok = false;
        if (m.hasCaptured(1)) {
            const qint64 v = m.captured(1).toLongLong(&ok);
            if (!ok || v < INT32_MIN || v > INT32_MAX)
                return std::nullopt;
            return v;
        }
        const quint64 v = m.captured(2).toULongLong(&ok, 16);
        if (!ok || v > 0xFFFFFFFFu)
            return std::nullopt;
        // The 32 bits are taken as a signed number: $7FFFFFFF stays 2147483647, while $80000000
        // becomes -2147483648. Decimal text has no such wrap and is refused beyond the signed
        // range.
        return qint64(qint32(quint32(v)));
    }

    // Positions count from 1 and 0 means not found. The callers rely on both: they use the result
    // as a condition and also calculate with it when the marker is missing.
    qsizetype pos(const QByteArray &m) const { return t.isEmpty() ? 0 : t.indexOf(m) + 1; }
    QByteArray cut(qsizetype i, qsizetype n) const
    {
        // Start 0 is treated as start 1, so rest(0) keeps the whole text. A length of zero or
        // less, or a start behind the end, gives an empty result instead of an error.
        const qsizetype s = std::max<qsizetype>(i - 1, 0);
        if (t.isEmpty() || n <= 0 || s >= t.size())
            return {};
        return t.mid(s, std::min(n, t.size() - s));
    }
    QByteArray between(const QByteArray &a, const QByteArray &b) const
    {
        // Both markers are searched from the front of the text, not b from behind a. With a
        // three-byte a at 5 and b at 10 this is cut(8, 2). If b stands before a or is missing, the
        // length is negative and the result empty. If only a is missing, the cut starts at
        // position a.size().
        return cut(pos(a) + a.size(), pos(b) - pos(a) - a.size());
    }
    void rest(qsizetype i) { t = cut(i, t.size()); }
    QByteArray cell()
    {
        const QByteArray field = between(CellStart, CellEnd);
        // The step of six passes the cell end and one byte after it, normally the line end.
        // Without a cell end this is rest(6), which still drops five bytes.
        rest(pos(CellEnd) + 6);
        return field;
    }

    // The part of the page not yet read. Each rest() replaces it, so a position found earlier is
    // no longer valid afterwards.
    QByteArray t;
};

} // namespace

class TstSearchReader : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs each private slot as a test and pairs it with its table by the _data suffix, so
    // the two names have to change together.
    void resultPages_data();
    void resultPages();
    void pagesThatEndEarly_data();
    void pagesThatEndEarly();
    void countFailures_data();
    void countFailures();
    void irregularRows_data();
    void irregularRows();
    void agreesWithTheLiteralReading();
};

void TstSearchReader::resultPages_data()
{
    QTest::addColumn<QByteArray>("countText");
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<QString>("status");

    // The page count follows from the count alone, not from the rows present: 30 gives one page,
    // 31 gives two, and 61 gives three although the page holds 30 rows.
    QTest::newRow("1 result") << QByteArray("1") << 1 << 1 << QStringLiteral("共有 1 个结果符合关键字   有 1 页");
    QTest::newRow("30 results") << QByteArray("30") << 30 << 1 << QStringLiteral("共有 30 个结果符合关键字   有 1 页");
    QTest::newRow("31 results") << QByteArray("31") << 30 << 2 << QStringLiteral("共有 31 个结果符合关键字   有 2 页");
    QTest::newRow("45 results") << QByteArray("45") << 30 << 2 << QStringLiteral("共有 45 个结果符合关键字   有 2 页");
    QTest::newRow("60 results") << QByteArray("60") << 30 << 2 << QStringLiteral("共有 60 个结果符合关键字   有 2 页");
    QTest::newRow("61 results") << QByteArray("61") << 30 << 3 << QStringLiteral("共有 61 个结果符合关键字   有 3 页");
    // The count enters the status as it stands on the page.
    QTest::newRow("leading blanks") << QByteArray("  45") << 30 << 2
                                    << QStringLiteral("共有   45 个结果符合关键字   有 2 页");
    QTest::newRow("plus sign") << QByteArray("+45") << 30 << 2 << QStringLiteral("共有 +45 个结果符合关键字   有 2 页");
    QTest::newRow("dollar hex") << QByteArray("$2d") << 30 << 2
                                << QStringLiteral("共有 $2d 个结果符合关键字   有 2 页");
    QTest::newRow("x hex") << QByteArray("x2D") << 30 << 2 << QStringLiteral("共有 x2D 个结果符合关键字   有 2 页");
    QTest::newRow("0X hex") << QByteArray("0X2D") << 30 << 2 << QStringLiteral("共有 0X2D 个结果符合关键字   有 2 页");
    QTest::newRow("leading zeros") << QByteArray("0061") << 30 << 3
                                   << QStringLiteral("共有 0061 个结果符合关键字   有 3 页");
    // Hexadecimal counts take all 32 bits: $FFFFFFFF is -1, one page by the
    // truncating division.
    QTest::newRow("hex with the top bit")
        << QByteArray("$FFFFFFFF") << 1 << 1 << QStringLiteral("共有 $FFFFFFFF 个结果符合关键字   有 1 页");
    // Page counts beyond 16 bits stop at the ends instead of wrapping.
    QTest::newRow("largest page count") << QByteArray("1966050") << 30 << 65535
                                        << QStringLiteral("共有 1966050 个结果符合关键字   有 65535 页");
    // 1966051 / 30 is 65535 with remainder 1, so 65536 pages, which would wrap to 0 in 16 bits.
    QTest::newRow("one page past 16 bits")
        << QByteArray("1966051") << 30 << 65535 << QStringLiteral("共有 1966051 个结果符合关键字   有 65535 页");
    QTest::newRow("largest count") << QByteArray("2147483647") << 30 << 65535
                                   << QStringLiteral("共有 2147483647 个结果符合关键字   有 65535 页");
    QTest::newRow("negative count") << QByteArray("-30") << 1 << 0
                                    << QStringLiteral("共有 -30 个结果符合关键字   有 0 页");
    QTest::newRow("smallest count") << QByteArray("-2147483648") << 1 << 0
                                    << QStringLiteral("共有 -2147483648 个结果符合关键字   有 0 页");
}

void TstSearchReader::resultPages()
{
    QFETCH(QByteArray, countText);
    QFETCH(int, rowCount);
    QFETCH(int, pageCount);
    QFETCH(QString, status);

    const QList<SearchResult> rows = sampleRows(rowCount);
    const SearchPage page = readSearchPage(PageBuilder::results(countText, rows));
    // A failed comparison leaves the test, so the error comes first: its text explains more than
    // the missing rows that would follow from it.
    QCOMPARE(describe(page.error), Unchanged);
    QCOMPARE(describe(page.rows), describe(rows));
    QCOMPARE(describe(page.pageCount), pageCount);
    QCOMPARE(describe(page.status), status);
}

void TstSearchReader::pagesThatEndEarly_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("status");

    const QString timeout = QStringLiteral("错误：网络超时");
    const QString index = QStringLiteral("错误：正在更新全文索引，请过2分钟再重试");
    const QString none = QStringLiteral("没有找到此歌的相关信息");
    const QByteArray results = PageBuilder::results("45", sampleRows(30));

    QTest::newRow("timeout page") << QByteArray("<html>" + TimeoutText + "</html>") << timeout;
    QTest::newRow("index page") << QByteArray("<html>" + IndexText + "</html>") << index;
    QTest::newRow("both, index first") << QByteArray(IndexText + "<br>" + TimeoutText) << timeout;
    // The 30 complete rows in front must not be returned; the text decides about the whole page
    // before any row is read.
    QTest::newRow("timeout text after rows") << QByteArray(results + TimeoutText) << timeout;
    QTest::newRow("index text before rows") << QByteArray(IndexText + results) << index;
    QTest::newRow("count 0 with rows") << PageBuilder::results("0", sampleRows(2)) << none;
    QTest::newRow("count 0 in hex") << PageBuilder::results("0x0", {}) << none;
    QTest::newRow("count -0 after blanks") << PageBuilder::results("  -0", {}) << none;
}

void TstSearchReader::pagesThatEndEarly()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, status);

    const SearchPage page = readSearchPage(body);
    QCOMPARE(describe(page.status), status);
    QCOMPARE(describe(page.rows), QStringList());
    // A page that ends early offers no pages of an earlier search.
    QCOMPARE(describe(page.pageCount), 0);
    QCOMPARE(describe(page.error), Unchanged);
}

void TstSearchReader::countFailures_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("rowsRead");
    QTest::addColumn<QString>("error");

    // Three good rows go with each bad count, so that 0 rows read shows the reader stopped at the
    // first count, not that there was nothing to find.
    const auto both = [](const QByteArray &count) { return PageBuilder::results(count, sampleRows(3)); };
    QTest::newRow("empty body") << QByteArray() << 0 << QStringLiteral("'' is not a valid integer value");
    QTest::newRow("no count markers") << PageBuilder().rows(sampleRows(3)).page() << 0
                                      << QStringLiteral("'' is not a valid integer value");
    QTest::newRow("trailing blank") << both("45 ") << 0 << QStringLiteral("'45 ' is not a valid integer value");
    QTest::newRow("blank inside") << both("4 5") << 0 << QStringLiteral("'4 5' is not a valid integer value");
    QTest::newRow("tab in front") << both("\t45") << 0 << QStringLiteral("'\t45' is not a valid integer value");
    QTest::newRow("sign before $") << both("-$2D") << 0 << QStringLiteral("'-$2D' is not a valid integer value");
    QTest::newRow("sign before 0x") << both("+0x2D") << 0 << QStringLiteral("'+0x2D' is not a valid integer value");
    QTest::newRow("prefix alone") << both("0x") << 0 << QStringLiteral("'0x' is not a valid integer value");
    QTest::newRow("sign alone") << both("-") << 0 << QStringLiteral("'-' is not a valid integer value");
    QTest::newRow("above 32-bit signed") << both("2147483648") << 0
                                         << QStringLiteral("'2147483648' is not a valid integer value");
    QTest::newRow("below 32-bit signed") << both("-2147483649") << 0
                                         << QStringLiteral("'-2147483649' is not a valid integer value");
    QTest::newRow("hex above 32 bits") << both("$100000000") << 0
                                       << QStringLiteral("'$100000000' is not a valid integer value");
    QTest::newRow("full-width digits") << both(toGbk(u"４５")) << 0
                                       << QStringLiteral("'４５' is not a valid integer value");
    // The second count is read below the rows: the rows stay.
    QTest::newRow("count only above the rows") << PageBuilder().count("45").rows(sampleRows(3)).page() << 3
                                               << QStringLiteral("'' is not a valid integer value");
    // The first count parses and lets the rows through; the error then has to quote the second
    // one.
    QTest::newRow("second count differs") << PageBuilder().count("45").rows(sampleRows(2)).count("4x").page() << 2
                                          << QStringLiteral("'4x' is not a valid integer value");
    // Nothing after a zero byte is read, the count below the rows included.
    QTest::newRow("zero byte before the second row")
        << PageBuilder().count("45").row(sampleRow(1)).html(QByteArray(1, '\0')).row(sampleRow(2)).count("45").page()
        << 1 << QStringLiteral("'' is not a valid integer value");
    // The literal is split so that the 5 does not become part of the octal escape, and the length
    // 3 is given because the text would otherwise stop at the zero. The cut at the zero byte also
    // removes the count end, so the quoted count is empty and not "4".
    QTest::newRow("zero byte inside the count") << both(QByteArray("4\0"
                                                                   "5",
                                                                   3))
                                                << 0 << QStringLiteral("'' is not a valid integer value");
}

void TstSearchReader::countFailures()
{
    QFETCH(QByteArray, body);
    QFETCH(int, rowsRead);
    QFETCH(QString, error);

    const SearchPage page = readSearchPage(body);
    QCOMPARE(describe(page.error), error);
    QCOMPARE(describe(page.rows), describe(sampleRows(rowsRead)));
    // The status label and the page count keep what they had.
    QCOMPARE(describe(page.status), Unchanged);
    QCOMPARE(describe(page.pageCount), -1);
}

void TstSearchReader::irregularRows_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QList<SearchResult>>("rows");

    const SearchResult r1 = sampleRow(1);
    const SearchResult r2 = sampleRow(2);
    const auto cell = [](const QByteArray &field) { return CellStart + field + CellEnd; };
    // Writes a row up to and including its name cell. Each case adds the remaining six cells
    // itself and so controls what stands between them. The closing line end is the byte skipped
    // after the name's cell end.
    const auto head = [&](const SearchResult &r) {
        return RowStart + "\n" + cell(r.number) + "\n" + CellStart + "<a href=\"" + r.url + "\">&nbsp;" + r.name +
               CellEnd + "\n";
    };

    {
        // The skip after the size cell eats the "<" of the file type's cell
        // start: the file type's own cell end comes before the next cell
        // start, so the file type is empty; the cells after it line up again.
        const QByteArray body = PageBuilder().count("2").page() + head(r1) + cell(r1.size) + cell(r1.filetype) + "\n" +
                                cell(r1.protocol) + "\n" + cell(r1.response) + "\n" + cell(r1.reachrate) + "\n" +
                                cell(r1.checktime) + "\n" + PageBuilder().row(r2).count("2").page();
        SearchResult expected = r1;
        expected.filetype.clear();
        QTest::newRow("cell end followed at once by a cell start") << body << QList<SearchResult>{expected, r2};
    }
    {
        // Without a cell start for the check time, the loop ends after this
        // row although another row start follows.
        const QByteArray body = PageBuilder().count("2").page() + head(r1) + cell(r1.size) + "\n" + cell(r1.filetype) +
                                "\n" + cell(r1.protocol) + "\n" + cell(r1.response) + "\n" + cell(r1.reachrate) +
                                "\n<td>" + r1.checktime + "</td>\n" + RowStart + "\n<td>x</td>\n" +
                                PageBuilder().count("2").page();
        SearchResult expected = r1;
        expected.checktime.clear();
        QTest::newRow("check time without its cell start") << body << QList<SearchResult>{expected};
    }
    {
        // The same cell lacking its start, but further cells follow: the
        // loop goes on with the next row.
        const QByteArray body = PageBuilder().count("2").page() + head(r1) + cell(r1.size) + "\n" + cell(r1.filetype) +
                                "\n" + cell(r1.protocol) + "\n" + cell(r1.response) + "\n" + cell(r1.reachrate) +
                                "\n<td>" + r1.checktime + "</td>\n" + PageBuilder().row(r2).count("2").page();
        SearchResult expected = r1;
        expected.checktime.clear();
        QTest::newRow("check time without its cell start, more rows") << body << QList<SearchResult>{expected, r2};
    }
    {
        // Without "nbsp;" the name is cut from the fifth byte of the kept
        // link end on, up to the cell end.
        const QByteArray body = PageBuilder().count("1").page() + RowStart + "\n" + cell(r1.number) + "\n" + CellStart +
                                "<a href=\"" + r1.url + "\">&amp;" + r1.name + CellEnd + "\n" +
                                cell(r1.size) + "\n" + cell(r1.filetype) + "\n" + cell(r1.protocol) + "\n" +
                                cell(r1.response) + "\n" + cell(r1.reachrate) + "\n" + cell(r1.checktime) + "\n" +
                                PageBuilder().count("1").page();
        SearchResult expected = r1;
        // The kept text begins with the link end and goes on with "amp;". A quote, ">", "&" and
        // "a" are its first four bytes, so the cut from the fifth starts at "mp;".
        expected.name = "mp;" + r1.name;
        QTest::newRow("name without nbsp") << body << QList<SearchResult>{expected};
    }
    {
        // Cells on one line with a two-byte line end: the skip leaves the
        // "\n" in front, which changes nothing.
        QByteArray body = PageBuilder().count("2").rows({r1, r2}).count("2").page();
        body.replace("\n", "\r\n");
        QTest::newRow("CR LF line ends") << body << QList<SearchResult>{r1, r2};
    }
    {
        // Text the page shows in the fields stays as it is: blanks, entities.
        SearchResult odd = r1;
        odd.name = toGbk(u" 王菲 &amp; 那英 ");
        odd.size = "&nbsp;";
        QTest::newRow("fields are not trimmed or decoded")
            << PageBuilder().count("1").row(odd).count("1").page() << QList<SearchResult>{odd};
    }
}

void TstSearchReader::irregularRows()
{
    QFETCH(QByteArray, body);
    QFETCH(QList<SearchResult>, rows);

    const SearchPage page = readSearchPage(body);
    QCOMPARE(describe(page.error), Unchanged);
    QCOMPARE(describe(page.rows), describe(rows));
    // The count differs from case to case, so only its presence is checked: a status here means
    // that the count below the rows was still found after the irregular cells.
    QVERIFY(page.status.has_value());
}

namespace {

// A page of rows whose cells go wrong now and then: a cell start or end
// missing, a cell glued to the next, a link or its name start missing.
QByteArray damagedPage(QRandomGenerator &random)
{
    // The first count is always valid and not zero, so each of these pages gets as far as the row
    // loop. It need not match the number of rows, which is 0 to 3.
    QByteArray page = "<p>" + CountStart + "45" + CountEnd + "</p>\n";
    const int rows = random.bounded(4);
    for (int r = 0; r < rows; ++r) {
        page += RowStart + "\n";
        // Eight cells make nine fields, because the second cell holds both the address and the
        // name.
        for (int c = 0; c < 8; ++c) {
            QByteArray content = "f" + QByteArray::number(c);
            if (c == 1) {
                // Three of the six values each spoil one part: 0 the link start, 1 the "&" of the
                // link end, 2 the name start. The others leave the link whole.
                const int link = random.bounded(6);
                content = (link == 0 ? "" : "<a href=\"") + content + (link == 1 ? "\">" : "\">&") +
                          (link == 2 ? "" : "nbsp;") + "name";
            }
            // One cell in three is irregular: 0 spoils the cell start, 1 drops the cell end, 2
            // glues the cell to what follows, 3 puts two bytes where the skip expects one.
            const int damage = random.bounded(12);
            page += (damage == 0 ? QByteArray("<td>") : CellStart) + content + (damage == 1 ? "" : CellEnd) +
                    (damage == 2   ? ""
                     : damage == 3 ? "\r\n"
                                   : "\n");
        }
    }
    // One page in four lacks the lower count, so the rows have to survive an error as well.
    if (random.bounded(4) != 0)
        page += "<p>" + CountStart + "45" + CountEnd + "</p>\n";
    return page;
}

} // namespace

void TstSearchReader::agreesWithTheLiteralReading()
{
    // Pages strung together from the markers, pieces of them, counts and
    // plain text, in every order, and pages of damaged rows: whatever the
    // reader makes of them must be what the literal reading makes of them.
    const QList<QByteArray> common = {CountStart,
                                      CountEnd,
                                      RowStart,
                                      CellStart,
                                      CellEnd,
                                      "<a href=\"",
                                      "\">&",
                                      "nbsp;",
                                      "\">&nbsp;",
                                      "45",
                                      "0",
                                      " 7",
                                      "$1F",
                                      "-31",
                                      "x",
                                      "61",
                                      "0x0",
                                      "abc",
                                      toGbk(u"歌手"),
                                      "\n",
                                      "<",
                                      "d",
                                      "td>",
                                      "</",
                                      RowStart.left(10),
                                      CellStart.left(5),
                                      CountEnd.left(8),
                                      CellEnd + "\n",
                                      CellEnd + CellStart,
                                      PageBuilder().row(sampleRow(7)).page(),
                                      "<td>abc</td>\n"};
    // Pieces that end a page early come up in one page of ten.
    const QList<QByteArray> rare = {QByteArray(1, '\0'), TimeoutText, IndexText};
    // The fixed seed makes each run produce the same pages, so a reported page number can be run
    // again. Adding a piece or another random draw changes the pages that follow.
    QRandomGenerator random(20030501);
    for (int round = 0; round < 20000; ++round) {
        QByteArray page;
        if (round % 2 == 0) {
            page = damagedPage(random);
        } else {
            // With the rare pieces in each list, 3 of 34 draws would end a page early, and only
            // about 2 in 100 pages of 40 pieces would escape that. Most rounds would then never
            // test the row loop.
            const QList<QByteArray> pieces = random.bounded(10) == 0 ? common + rare : common;
            const int length = random.bounded(80);
            for (int i = 0; i < length; ++i)
                page += pieces[random.bounded(pieces.size())];
        }
        const SearchPage expected = LiteralReading::read(page);
        const SearchPage actual = readSearchPage(page);
        // Compares the values directly and builds the readable forms only after a mismatch, which
        // matters over 20000 rounds. The optionals compare unset and empty as different.
        if (actual.error != expected.error || actual.status != expected.status ||
            actual.pageCount != expected.pageCount || actual.rows != expected.rows) {
            const auto show = [](const SearchPage &p) {
                return QStringLiteral("error %1, status %2, pages %3, rows:\n  %4")
                    .arg(describe(p.error), describe(p.status))
                    .arg(describe(p.pageCount))
                    .arg(describe(p.rows).join(QStringLiteral("\n  ")));
            };
            // QFAIL leaves the test at the first mismatch. The page is percent-encoded so that its
            // exact bytes can be restored from the message, and the last arg() takes all three
            // texts at once so that those percent signs are not read as place markers.
            QFAIL(qPrintable(
                QStringLiteral("page %1: %2\nread: %3\nliteral: %4")
                    .arg(round)
                    .arg(QString::fromLatin1(page.toPercentEncoding(" <>/=\"#$&;")), show(actual), show(expected))));
        }
    }
}

// The reader needs no window system, so the test runs with a core application only. The moc
// include below is required because the class with Q_OBJECT is declared in a source file.
QTEST_GUILESS_MAIN(TstSearchReader)
#include "tst_searchreader.moc"
