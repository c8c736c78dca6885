#pragma once

#include <QtGlobal>

// The pinyin matcher's data, generated at build time by lumora-mkpinyin
// (data/mkpinyin.cpp) from Unicode's Unihan files.
namespace lumora::text::pinyintable {

// Syllable k (1 … kSyllableCount) is kSyllableText[kSyllableStart[k] ..
// kSyllableStart[k + 1]), toneless, lower case, ü as v or u.
extern const char kSyllableText[];
extern const quint16 kSyllableStart[];
extern const int kSyllableCount;

// A character's code (looked up after folding): 0 none, below 0x8000 its one syllable, otherwise
// kLists[code & 0x7fff] is the number of its syllables, which follow.
extern const quint16 kLists[];
extern const quint16 kCodes[];

// Characters first … first + count - 1 have codes kCodes[offset …].
struct Run
{
    char32_t first;
    quint32 count;
    quint32 offset;
};
extern const Run kRuns[];
extern const int kRunCount;

// Traditional → Simplified, sorted by `from`.
struct Fold
{
    char32_t from;
    char32_t to;
};
extern const Fold kFolds[];
extern const int kFoldCount;

} // namespace lumora::text::pinyintable
