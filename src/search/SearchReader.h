#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace lumora {

// One result of the online search, each field the bytes cut from the page
// (no entity decoding, no trimming). They are decoded from GB18030 only for
// display: the name and address go to the playlist and the download as
// these bytes, also when a cut split a character.
struct SearchResult
{
    QByteArray number;
    QByteArray url;
    QByteArray name;
    QByteArray size;
    QByteArray filetype;
    QByteArray protocol;
    QByteArray response;
    QByteArray reachrate;
    QByteArray checktime;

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
