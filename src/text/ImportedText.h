#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <utility>

// Text files from elsewhere (M3U/PLS lists, .lrc lyrics): one rule says how
// their bytes read. A byte order mark decides; without one, strict UTF-8 is
// UTF-8 and anything else GB18030, decided over the whole file.
namespace lumora::text {

enum class TextEncoding
{
    Utf8,
    Utf16Le,
    Utf16Be,
    Gb18030
};

struct TextForm
{
    TextEncoding encoding;
    qsizetype bomLength; // bytes of the byte order mark; 0 without one
};

// Strict: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isStrictUtf8(QByteArrayView bytes);

// The byte order marks of UTF-8, UTF-16LE, UTF-16BE and GB18030 are known.
TextForm detectTextForm(QByteArrayView bytes);

// The bytes after the byte order mark as text. UTF-16 is read unit for unit
// (a last odd byte is U+FFFD), so text positions map back to bytes; bytes that
// do not decode become U+FFFD without touching the line breaks, so the lines
// of the text are the lines of the bytes. A U+FEFF in the text is kept.
QString decodeTextBody(QByteArrayView body, TextEncoding encoding);

// A whole file: its form detected, its body decoded.
QString decodeImportedText(QByteArrayView bytes);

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
