#pragma once

#include "text/TagEncoding.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <utility>

// Text files from elsewhere (M3U/PLS lists, .lrc lyrics): one rule says how
// their bytes read. A byte order mark decides; without one, strict UTF-8 is
// UTF-8 and anything else GB18030 or Big5, decided over the whole file.
namespace lumora::text {

enum class TextEncoding
{
    Utf8,
    Utf16Le,
    Utf16Be,
    Gb18030,
    Big5, // as Windows' code page 950 has it
    Latin1
};

struct TextForm
{
    TextEncoding encoding;
    qsizetype bomLength; // bytes of the byte order mark; 0 without one
};

// Strict: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isStrictUtf8(QByteArrayView bytes);

// Whether double-byte text that is no UTF-8 reads as Big5 rather than GB18030.
// Both take a lead byte 81-FE and one trail byte, and both put their most
// used characters first: Big5's symbols and 5401 common characters in
// A140-C6FE, GB2312's symbols and 3755 common characters in A1A1-A3FE and
// B0A1-D7FE. Real text falls mostly into its own encoding's common area, so
// the pairs in each are counted over the whole file; pairs that are no Big5
// at all (a lead 81-A0 or FA-FE, a trail 80-A0, a four-byte sequence) count
// for GB18030, and a tie is GB18030.
bool looksBig5(QByteArrayView bytes);

// The byte order marks of UTF-8, UTF-16LE, UTF-16BE and GB18030 are known.
TextForm detectTextForm(QByteArrayView bytes);
// The same with the user's choice for a file the rule reads wrong: a byte
// order mark still decides (it is the writer's word, never a guess); without
// one `forced` does, unless Auto. GBK reads as GB18030.
TextForm detectTextForm(QByteArrayView bytes, TagEncoding forced);

// Big5 (code page 950). A trailing half character is U+FFFD, as fromGbk()
// has it; a character Big5 lacks is written as "?".
QString fromBig5(QByteArrayView bytes);
QByteArray toBig5(QStringView text);

// The bytes after the byte order mark as text. UTF-16 is read unit for unit
// (a last odd byte is U+FFFD), so text positions map back to bytes; bytes that
// do not decode become U+FFFD without touching the line breaks, so the lines
// of the text are the lines of the bytes. A U+FEFF in the text is kept.
QString decodeTextBody(QByteArrayView body, TextEncoding encoding);

// A whole file: its form detected, its body decoded.
QString decodeImportedText(QByteArrayView bytes, TagEncoding forced = TagEncoding::Auto);

// CR LF, CR or LF: the position of the next break at or after `from` (size()
// when none) and its length.
template <typename View> std::pair<qsizetype, qsizetype> nextLineBreak(View text, qsizetype from)
{
    for (qsizetype i = from; i < text.size(); ++i) {
        if (text[i] == u'\n')
            return {i, 1};
        if (text[i] == u'\r')
            return {i, i + 1 < text.size() && text[i + 1] == u'\n' ? 2 : 1};
    }
    return {text.size(), 0};
}

} // namespace lumora::text
