/*
 * Matches a typed query against a name by its characters or their pinyin, in one pass and without
 * backtracking. Both sides are folded the same way and carry a 64-bit mask of spelling characters,
 * so a query that needs a bit the name lacks is refused at once. Otherwise the name is walked with
 * a set of bits that records how much of the query may be spelt so far. The fold and run tables
 * are searched by bisection and must stay sorted by code point.
 */
#include "text/Pinyin.h"

#include "text/PinyinTable.h"

#include <algorithm>
#include <vector>

namespace lumora::text {

namespace {

namespace table = pinyintable;

// Longer queries have no bit for their end; they match as plain text.
constexpr qsizetype kMaxSpeltQuery = 63;

char32_t foldChinese(char32_t c)
{
    if (c < 0x3400)
        return c;
    const table::Fold *end = table::kFolds + table::kFoldCount;
    const table::Fold *at =
        std::lower_bound(table::kFolds, end, c, [](const table::Fold &f, char32_t v) { return f.from < v; });
    return at != end && at->from == c ? at->to : c;
}

char32_t fold(char32_t c)
{
    // Full-width 'A' is FF21; less FEE0 it is 41, which the ASCII step below then makes 'a'.
    if (c >= 0xFF01 && c <= 0xFF5E)
        c -= 0xFEE0;
    else if (c == 0x3000)
        c = u' ';
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    if (c >= 0x3400) {
        if (const char32_t to = foldChinese(c); to != c)
            return to;
    }
    return QChar::toCaseFolded(c);
}

quint16 readingCode(char32_t c)
{
    // Below the first run the search would return the table's start, and the - 1 would step in
    // front of it.
    if (c < table::kRuns[0].first)
        return 0;
    const table::Run *end = table::kRuns + table::kRunCount;
    const table::Run *run = std::upper_bound(table::kRuns, end, c,
                                             [](char32_t v, const table::Run &r) { return v < r.first; }) - 1;
    // The run found is the last one starting at or before c, but c may lie in the gap behind it.
    if (c - run->first >= run->count)
        return 0;
    return table::kCodes[run->offset + (c - run->first)];
}

// Calls f(text, size) for each reading of a character's code.
template<typename F>
void forEachReading(quint16 code, F &&f)
{
    auto one = [&f](quint16 id) {
        const quint16 start = table::kSyllableStart[id];
        // A syllable's size comes from where the next one starts, so the start table needs one
        // entry after the last id.
        f(table::kSyllableText + start, table::kSyllableStart[id + 1] - start);
    };
    // With the top bit clear the code is a syllable id; with it set, the low 15 bits are an offset
    // into kLists, where a count comes first and then that many ids.
    if (!(code & 0x8000)) {
        one(code);
        return;
    }
    const quint16 *list = table::kLists + (code & 0x7FFF);
    for (quint16 i = 1; i <= list[0]; ++i)
        one(list[i]);
}

quint64 spellingBit(char32_t c)
{
    if (c >= 'a' && c <= 'z')
        return quint64(1) << (c - 'a');
    if (c >= '0' && c <= '9')
        return quint64(1) << (26 + c - '0');
    // Letters take bits 0 to 25 and digits 26 to 35; other characters share the 28 bits from 36
    // up. Two may collide, which only lets a hopeless query through to the full match and never
    // refuses a good one.
    return quint64(1) << (36 + c % 28);
}

bool isSeparator(char32_t c, quint16 code)
{
    return !code && !QChar::isLetterOrNumber(c);
}

template<typename F>
void forEachCodePoint(QStringView text, F &&f)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // A surrogate without its partner is passed on by itself, and append() writes it back
        // unchanged.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        f(c);
    }
}

void append(QString &to, char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        to += QChar(QChar::highSurrogate(c));
        to += QChar(QChar::lowSurrogate(c));
    } else {
        to += QChar(char16_t(c));
    }
}

} // namespace

PinyinIndex::PinyinIndex(QStringView name)
{
    m_folded.reserve(name.size());
    forEachCodePoint(name, [this](char32_t original) {
        const char32_t c = fold(original);
        append(m_folded, c);
        m_spelling |= spellingBit(c);
        if (const quint16 code = readingCode(c)) {
            forEachReading(code, [this](const char *text, int size) {
                for (int i = 0; i < size; ++i)
                    m_spelling |= spellingBit(char32_t(text[i]));
            });
        }
    });
    m_folded.squeeze();
}

PinyinQuery::PinyinQuery(QStringView typed)
{
    forEachCodePoint(typed, [this](char32_t original) {
        const char32_t c = fold(original);
        append(m_folded, c);
        // The blank is already in m_folded for the plain-text match, but gets no position and no
        // spelling bit.
        if (c == u'\'' || QChar::isSpace(c))
            return;
        m_chars += c;
        m_spelling |= spellingBit(c);
    });
    if (m_chars.size() > kMaxSpeltQuery)
        return;
    for (size_t p = 0; p < m_chars.size(); ++p) {
        if (m_chars[p] < 128)
            m_ascii[m_chars[p]] |= quint64(1) << p;
    }
}

bool pinyinMatches(const PinyinIndex &name, const PinyinQuery &query)
{
    if (query.m_chars.empty())
        return true;
    if (query.m_spelling & ~name.m_spelling)
        return false;
    if (query.m_chars.size() > kMaxSpeltQuery)
        return name.m_folded.contains(query.m_folded);

    // At most 63 characters get here, so the shift stays within 64 bits.
    const quint64 done = quint64(1) << query.m_chars.size();
    auto positionsOf = [&query](char32_t c) -> quint64 {
        if (c < 128)
            return query.m_ascii[c];
        quint64 at = 0;
        for (size_t p = 0; p < query.m_chars.size(); ++p) {
            if (query.m_chars[p] == c)
                at |= quint64(1) << p;
        }
        return at;
    };

    // Bit p of `spelt`: the query's first p characters spell the characters
    // of the name up to here, ending with a whole one. Bit 0 is always set,
    // a match may start at any character.
    quint64 spelt = 1;
    bool found = false;
    forEachCodePoint(name.m_folded, [&](char32_t c) {
        if (found)
            return;
        const quint16 code = readingCode(c);
        // For "zjl" against 周杰伦: "zhou" takes bit 0 to bit 1, "jie" takes bit 1 to bit 2 and "lun"
        // takes bit 2 to bit 3, which is `done`.
        quint64 next = 1 | ((spelt & positionsOf(c)) << 1);
        if (code) {
            forEachReading(code, [&](const char *text, int size) {
                quint64 at = spelt;
                for (int i = 0; i < size && at; ++i) {
                    at = (at & query.m_ascii[uchar(text[i])]) << 1;
                    // Recorded after every letter, so that each beginning of the reading counts as
                    // the whole character.
                    next |= at;
                }
            });
        } else if (isSeparator(c, code)) {
            // The old bits are kept, so a separator can be skipped; a letter or digit that is not
            // matched drops them.
            next |= spelt;
        }
        spelt = next;
        found = (spelt & done) != 0;
    });
    return found;
}

QString foldTraditional(QStringView text)
{
    QString folded;
    folded.reserve(text.size());
    forEachCodePoint(text, [&folded](char32_t c) { append(folded, foldChinese(c)); });
    return folded;
}

bool hasTraditionalVariant(char32_t c)
{
    if (c < 0x3400)
        return false;
    if (foldChinese(c) != c)
        return true;
    // The fold table is searched by its `from` side, so the `to` side needs its own sorted list;
    // characters that share a target leave repeats to remove.
    static const std::vector<char32_t> targets = [] {
        std::vector<char32_t> to;
        to.reserve(table::kFoldCount);
        for (int i = 0; i < table::kFoldCount; ++i)
            to.push_back(table::kFolds[i].to);
        std::sort(to.begin(), to.end());
        to.erase(std::unique(to.begin(), to.end()), to.end());
        return to;
    }();
    return std::binary_search(targets.begin(), targets.end(), c);
}

} // namespace lumora::text
