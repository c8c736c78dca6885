#include "search/SearchReader.h"

#include "text/Gbk.h"

#include <QByteArrayMatcher>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace lumora {

namespace {

// The service's markup, in GBK. Lengths in bytes enter the arithmetic below.
struct Markers
{
    QByteArray timeoutPage = text::toGbk(u"错误：网络超时");
    QByteArray indexRebuildPage = text::toGbk(u"错误：正在更新全文索引，请过2分钟再重试");
    QByteArray countStart = QByteArrayLiteral("<font color=#5896F3>");
    QByteArray countEnd = text::toGbk(u"</font> <font color=#000000>个结果符合关键字</font>");
    QByteArray rowStart = QByteArrayLiteral("<tr bgcolor=#EEEEEE height=18  align=center>");
    QByteArray cellStart = QByteArrayLiteral("<td bgcolor=\"#F5F5F5\">");
    QByteArray cellEnd = QByteArrayLiteral("</td>");
    QByteArray linkStart = QByteArrayLiteral("<a href=\"");
    QByteArray linkEnd = QByteArrayLiteral("\">&");
    QByteArray nameStart = QByteArrayLiteral("nbsp;");
};

const Markers &markers()
{
    static const Markers m;
    return m;
}

// A marker and where it next occurs. The working text only ever loses bytes
// at its front, so a search never looks again at bytes it has passed: a hit
// stays valid until the front moves beyond it, and a miss stays a miss. That
// keeps a whole page at one pass per marker, however its rows are shaped.
class Marker
{
public:
    explicit Marker(const QByteArray &text) : matcher_(text), size_(text.size()) {}

    qsizetype size() const { return size_; }

    // 0-based offset of the first occurrence at or after `from`, -1 for none.
    qsizetype find(QByteArrayView page, qsizetype from)
    {
        if (from < searchedFrom_ || (hit_ >= 0 && from > hit_)) {
            hit_ = matcher_.indexIn(page.data(), page.size(), from);
            searchedFrom_ = from;
        }
        return hit_;
    }

private:
    QByteArrayMatcher matcher_;
    qsizetype size_;
    qsizetype searchedFrom_ = std::numeric_limits<qsizetype>::max();
    qsizetype hit_ = -1;
};

// The working text: the page from `start` to its end. Positions are 1-based
// and 0 means "not found"; cut() and between() keep to that arithmetic for
// missing and misplaced markers too, shifted or empty fields included.
class WorkingText
{
public:
    explicit WorkingText(QByteArrayView page) : page_(page) {}

    qsizetype size() const { return page_.size() - start_; }

    qsizetype pos(Marker &m) const
    {
        if (size() == 0)
            return 0;
        const qsizetype at = m.find(page_, start_);
        return at < 0 ? 0 : at - start_ + 1;
    }

    QByteArrayView cut(qsizetype i, qsizetype n) const
    {
        const qsizetype s = std::max<qsizetype>(i - 1, 0);
        if (size() == 0 || n <= 0 || s >= size())
            return {};
        return page_.sliced(start_ + s, std::min(n, size() - s));
    }

    QByteArrayView between(Marker &a, Marker &b) const
    {
        const qsizetype pa = pos(a);
        const qsizetype pb = pos(b);
        return cut(pa + a.size(), pb - pa - a.size());
    }

    // T := rest(i), the text from position i on.
    void restFrom(qsizetype i) { start_ = std::min(start_ + std::max<qsizetype>(i - 1, 0), page_.size()); }

private:
    QByteArrayView page_;
    qsizetype start_ = 0;
};

// Count texts: leading blanks, then a signed decimal number in the 32-bit
// range, or an unsigned 32-bit hexadecimal one after "$", "x", "X", "0x" or
// "0X" (no sign before the prefix), with nothing after the digits. Unlike
// the settings file's rule, a sign before a hexadecimal prefix is refused and
// hexadecimal takes all 32 bits.
std::optional<qint32> countValue(QByteArrayView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    int base = 10;
    bool negative = false;
    if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    } else if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == n)
        return std::nullopt;

    const std::int64_t limit = base == 16 ? 0xFFFFFFFFLL : negative ? (1LL << 31) : (1LL << 31) - 1;
    std::int64_t value = 0;
    for (; i < n; ++i) {
        const char c = text[i];
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        if (d < 0)
            return std::nullopt;
        value = value * base + d;
        if (value > limit)
            return std::nullopt;
    }
    if (base == 16)
        return static_cast<qint32>(static_cast<quint32>(value));
    return static_cast<qint32>(negative ? -value : value);
}

QString notAnInteger(QByteArrayView text)
{
    return QStringLiteral("'%1' is not a valid integer value").arg(text::fromGbk(text));
}

// 30 results to a page, rounded up with truncating division. Counts whose
// page count does not fit 16 bits (a negative count, or more than 1,966,050
// results) are held at the nearest end instead of wrapping around.
quint16 pagesFor(qint32 count)
{
    const std::int64_t pages = count / 30 + (count % 30 != 0 ? 1 : 0);
    return static_cast<quint16>(std::clamp<std::int64_t>(pages, 0, 65535));
}

SearchResult readRow(WorkingText &t, Marker &cellStart, Marker &cellEnd, Marker &linkStart, Marker &linkEnd,
                     Marker &nameStart, bool &lastCellHadStart)
{
    // Each cell end is followed by one byte (a line break on the service's
    // pages) that is skipped with it.
    const auto cell = [&](QByteArray &field) {
        lastCellHadStart = t.pos(cellStart) != 0;
        field = t.between(cellStart, cellEnd).toByteArray();
        t.restFrom(t.pos(cellEnd) + 6);
    };

    SearchResult row;
    cell(row.number);
    row.url = t.between(linkStart, linkEnd).toByteArray();
    // The link end stays in the text: the name start follows inside it.
    t.restFrom(t.pos(linkEnd));
    row.name = t.between(nameStart, cellEnd).toByteArray();
    t.restFrom(t.pos(cellEnd) + 6);
    for (QByteArray *field : {&row.size, &row.filetype, &row.protocol, &row.response, &row.reachrate, &row.checktime})
        cell(*field);
    return row;
}

} // namespace

SearchPage readSearchPage(QByteArrayView body)
{
    const Markers &m = markers();
    SearchPage result;

    // Nothing after a zero byte counts.
    const qsizetype zero = body.indexOf('\0');
    const QByteArrayView page = zero < 0 ? body : body.first(zero);

    if (page.indexOf(m.timeoutPage) >= 0) {
        result.status = text::fromGbk(m.timeoutPage);
        result.pageCount = 0;
        return result;
    }
    if (page.indexOf(m.indexRebuildPage) >= 0) {
        result.status = text::fromGbk(m.indexRebuildPage);
        result.pageCount = 0;
        return result;
    }

    Marker countStart(m.countStart);
    Marker countEnd(m.countEnd);
    WorkingText t(page);

    const QByteArrayView firstCount = t.between(countStart, countEnd);
    const std::optional<qint32> n1 = countValue(firstCount);
    if (!n1) {
        result.error = notAnInteger(firstCount);
        return result;
    }
    if (*n1 == 0) {
        result.status = QStringLiteral("没有找到此歌的相关信息");
        result.pageCount = 0;
        return result;
    }

    if (t.pos(countStart) != 0) {
        Marker rowStart(m.rowStart);
        Marker cellStart(m.cellStart);
        Marker cellEnd(m.cellEnd);
        Marker linkStart(m.linkStart);
        Marker linkEnd(m.linkEnd);
        Marker nameStart(m.nameStart);
        // Every round starts at a row start and moves at least five bytes
        // past it, so there are at most as many rounds as row starts.
        for (;;) {
            const qsizetype r = t.pos(rowStart);
            if (r == 0)
                break;
            t.restFrom(r);
            bool lastCellHadStart = false;
            result.rows.append(readRow(t, cellStart, cellEnd, linkStart, linkEnd, nameStart, lastCellHadStart));
            if (!lastCellHadStart)
                break;
        }
    }

    // The count again, below the last row read (the whole page without rows).
    const QByteArrayView secondCount = t.between(countStart, countEnd);
    const std::optional<qint32> n2 = countValue(secondCount);
    if (!n2) {
        result.error = notAnInteger(secondCount);
        return result;
    }
    const quint16 pages = pagesFor(*n2);
    result.pageCount = pages;
    result.status = QStringLiteral("共有 ") + text::fromGbk(secondCount) + QStringLiteral(" 个结果符合关键字") +
                    QStringLiteral("   有 ") + QString::number(pages) + QStringLiteral(" 页");
    return result;
}

} // namespace lumora
