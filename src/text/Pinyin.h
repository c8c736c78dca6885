#pragma once

#include <QString>
#include <QStringView>

#include <string>

// Finding a name by what the user types: the characters themselves or their
// pinyin.
//
// Both the name and the query are folded first: Traditional characters to
// Simplified (周華健 and 周华健 are one name), full-width letters, digits and
// signs to their ASCII forms, letters to one case. Blanks and apostrophes in
// the query only part syllables and are dropped.
//
// The query then matches when it spells a run of consecutive characters of
// the name, starting at any character (a filter finds "jl" in 周杰伦 as it
// finds "ey" in Beyond), each character spelt by
//   - itself: a letter, digit, sign or Chinese character typed as such;
//   - for a Chinese character, any non-empty beginning of any of its
//     readings, so full pinyin, initials and their mixtures all match
//     ("zhoujielun", "zjl", "zjlun", "zhoujl", "zhjl"), and a polyphone
//     by each reading (乐: "le", "yue"). ü is typed v or u (绿: "lv", "lu");
//   - for a blank or sign between words, also nothing, so "beyondhk" finds
//     Beyond-海阔天空.
// An empty query matches every name; one of more than 63 characters (no one
// spells that much) only as plain text of the folded name.
namespace lumora::text {

class PinyinQuery;

// What the matcher needs of one name, computed once (a filter reuses it for
// every keystroke).
class PinyinIndex
{
public:
    PinyinIndex() = default;
    explicit PinyinIndex(QStringView name);

private:
    friend bool pinyinMatches(const PinyinIndex &, const PinyinQuery &);
    QString m_folded;
    // Letters, digits and (hashed) other characters anything in the name
    // can be spelt with: a query using one outside it cannot match.
    quint64 m_spelling = 0;
};

// One query, prepared once per keystroke.
class PinyinQuery
{
public:
    PinyinQuery() = default;
    explicit PinyinQuery(QStringView typed);
    bool isEmpty() const { return m_chars.empty(); }

private:
    friend bool pinyinMatches(const PinyinIndex &, const PinyinQuery &);
    // As typed, folded; for a query too long to spell.
    QString m_folded;
    // Without blanks and apostrophes: what is spelt.
    std::u32string m_chars;
    quint64 m_spelling = 0;
    // Bit p of m_ascii[c]: the query's character p is c.
    quint64 m_ascii[128] = {};
};

bool pinyinMatches(const PinyinIndex &name, const PinyinQuery &query);

inline bool pinyinMatches(QStringView name, QStringView query)
{
    return pinyinMatches(PinyinIndex(name), PinyinQuery(query));
}

// `text` with Traditional characters replaced by their Simplified forms, one
// code point for one, everything else as it is.
QString foldTraditional(QStringView text);
// Whether another character has the same Simplified form as `c` (it has one
// itself, or is one): where two names can differ and still fold alike.
bool hasTraditionalVariant(char32_t c);

} // namespace lumora::text
