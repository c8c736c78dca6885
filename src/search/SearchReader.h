#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace lumora {

// One result of the online search, each field the bytes cut from the page
// (no entity decoding, no trimming), decoded from GB18030 for display.
struct SearchResult
{
    QString number;
    QString url;
    QString name;
    QString size;
    QString filetype;
    QString protocol;
    QString response;
    QString reachrate;
    QString checktime;

    friend bool operator==(const SearchResult &, const SearchResult &) = default;
};

// What one results page makes of the search window. The result list is
// always replaced by `rows` (emptied first, also when a count text fails);
// the status label and the page count change only when they are set.
struct SearchPage
{
    QList<SearchResult> rows;
    std::optional<QString> status;
    std::optional<quint16> pageCount;
    // "'…' is not a valid integer value" when a count text is no integer;
    // the window shows it after taking the rows.
    std::optional<QString> error;
};

// Reads a results page of the search service by its fixed markers. Pure and
// linear in the size of the page.
SearchPage readSearchPage(QByteArrayView body);

} // namespace lumora
