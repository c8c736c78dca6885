// Results pages of the search service: any bytes, as a server may send them.
#include "search/SearchReader.h"

#include <cstdint>
#include <cstdlib>

using namespace lumora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView body(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const SearchPage page = readSearchPage(body);
    // Every field is a piece of the page: none can be longer than it.
    for (const SearchResult &row : page.rows) {
        for (const QByteArray *field : {&row.number, &row.url, &row.name, &row.size, &row.filetype, &row.protocol,
                                        &row.response, &row.reachrate, &row.checktime}) {
            if (field->size() > body.size())
                std::abort();
        }
    }
    // A page yields at most one row per row start in it.
    if (page.rows.size() > body.count("<tr bgcolor=#EEEEEE height=18  align=center>"))
        std::abort();
    // An error and a new page count never come together.
    if (page.error && page.pageCount)
        std::abort();
    return 0;
}
