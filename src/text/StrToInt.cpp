/*
 * Parses an integer in one pass: blanks, sign and base prefix are consumed in that order, then
 * each remaining character must be a digit of the chosen base. Any failure gives nullopt, never a
 * partial value; "-0x10" gives -16.
 */
#include "text/StrToInt.h"

#include <cstdint>

namespace lumora::text {

namespace {

int digitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    int v = -1;
    if (u >= '0' && u <= '9')
        v = u - '0';
    else if (base == 16 && u >= 'a' && u <= 'f')
        v = u - 'a' + 10;
    else if (base == 16 && u >= 'A' && u <= 'F')
        v = u - 'A' + 10;
    return v < base ? v : -1;
}

} // namespace

std::optional<int> strToInt(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // Rejects empty or blank text and a sign or prefix without digits, such as "-" or "0x".
    if (i == n)
        return std::nullopt;

    // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is not.
    const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
    std::int64_t value = 0;
    for (; i < n; ++i) {
        const int d = digitValue(text[i], base);
        if (d < 0)
            return std::nullopt;
        value = value * base + d;
        // Testing after each digit keeps value within 32-bit size, so the next multiplication
        // cannot overflow 64 bits.
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<int>(negative ? -value : value);
}

} // namespace lumora::text
