#pragma once

#include "search/SearchReader.h"
#include "text/Gbk.h"

#include <QByteArray>
#include <QList>

// Results pages of the search service for tests, built from its markup.
namespace testutil {

using lumora::SearchResult;
using lumora::text::toGbk;

// The service's markup, written out here on its own so that a slip in the
// reader's copy shows.
inline const QByteArray CountStart = "<font color=#5896F3>";
inline const QByteArray CountEnd = toGbk(u"</font> <font color=#000000>个结果符合关键字</font>");
inline const QByteArray RowStart = "<tr bgcolor=#EEEEEE height=18  align=center>";
inline const QByteArray CellStart = "<td bgcolor=\"#F5F5F5\">";
inline const QByteArray CellEnd = "</td>";
inline const QByteArray TimeoutText = toGbk(u"错误：网络超时");
inline const QByteArray IndexText = toGbk(u"错误：正在更新全文索引，请过2分钟再重试");

inline SearchResult sampleRow(int n)
{
    return {QByteArray::number(n),
            toGbk(QStringLiteral("http://mp3.example.cn/歌曲/%1.mp3").arg(n)),
            toGbk(QStringLiteral("刘德华-忘情水%1").arg(n)),
            QByteArray::number(n % 9) + ".2M",
            "mp3",
            "http",
            toGbk(u"快"),
            QByteArray::number(50 + n % 50) + "%",
            "2003-5-" + QByteArray::number(1 + n % 28)};
}

inline QList<SearchResult> sampleRows(int count)
{
    QList<SearchResult> rows;
    for (int i = 1; i <= count; ++i)
        rows << sampleRow(i);
    return rows;
}

// Builds results pages the way the service lays them out: each cell on a
// line of its own, so one byte (the line break) follows every cell end.
class PageBuilder
{
public:
    PageBuilder &html(const QByteArray &bytes)
    {
        page_ += bytes;
        return *this;
    }
    PageBuilder &count(const QByteArray &text)
    {
        page_ += "<p>" + CountStart + text + CountEnd + "</p>\n";
        return *this;
    }
    PageBuilder &row(const SearchResult &r)
    {
        page_ += RowStart + "\n";
        cell(r.number);
        page_ += CellStart + "<a href=\"" + r.url + "\">&nbsp;" + r.name + CellEnd + "\n";
        for (const QByteArray *field : {&r.size, &r.filetype, &r.protocol, &r.response, &r.reachrate, &r.checktime})
            cell(*field);
        page_ += "</tr>\n";
        return *this;
    }
    PageBuilder &rows(const QList<SearchResult> &rows)
    {
        for (const SearchResult &r : rows)
            row(r);
        return *this;
    }
    // A whole results page: the count above and below the rows.
    static QByteArray results(const QByteArray &countText, const QList<SearchResult> &rows)
    {
        return PageBuilder()
            .html("<html><body>")
            .count(countText)
            .html("<table>\n")
            .rows(rows)
            .html("</table>\n")
            .count(countText)
            .html("</body></html>")
            .page();
    }
    QByteArray page() const { return page_; }

private:
    void cell(const QByteArray &field) { page_ += CellStart + field + CellEnd + "\n"; }

    QByteArray page_;
};

} // namespace testutil
