#include "text/ImportedText.h"

#include "text/Gbk.h"

#include <QStringDecoder>

namespace lumora::text {

namespace {

QString decodeUtf16(QByteArrayView body, bool bigEndian)
{
    // Unit for unit, so that text positions map back to bytes.
    QString text(body.size() / 2, Qt::Uninitialized);
    const auto *b = reinterpret_cast<const unsigned char *>(body.data());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const unsigned char first = b[2 * i], second = b[2 * i + 1];
        text[i] = QChar(bigEndian ? char16_t(first << 8 | second) : char16_t(second << 8 | first));
    }
    if (body.size() % 2)
        text += QChar(QChar::ReplacementCharacter);
    return text;
}

// A U+FEFF that follows the byte order mark, or starts a line, is text like
// any other character: QString::fromUtf8 would drop it.
QString fromUtf8(QByteArrayView bytes)
{
    thread_local QStringDecoder decoder(QStringConverter::Utf8,
                                        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

QString decodePiece(QByteArrayView bytes, TextEncoding encoding)
{
    return encoding == TextEncoding::Utf8 ? fromUtf8(bytes) : fromGbk(bytes);
}

} // namespace

bool isStrictUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        qsizetype length;
        unsigned char low = 0x80, high = 0xBF; // the second byte's range
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (end - p < length || p[1] < low || p[1] > high)
            return false;
        for (qsizetype i = 2; i < length; ++i)
            if ((p[i] & 0xC0) != 0x80)
                return false;
        p += length;
    }
    return true;
}

TextForm detectTextForm(QByteArrayView bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return {TextEncoding::Utf8, 3};
    if (bytes.startsWith("\xFF\xFE"))
        return {TextEncoding::Utf16Le, 2};
    if (bytes.startsWith("\xFE\xFF"))
        return {TextEncoding::Utf16Be, 2};
    if (bytes.startsWith("\x84\x31\x95\x33")) // U+FEFF in GB18030
        return {TextEncoding::Gb18030, 4};
    return {isStrictUtf8(bytes) ? TextEncoding::Utf8 : TextEncoding::Gb18030, 0};
}

QString decodeTextBody(QByteArrayView body, TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf16Le:
        return decodeUtf16(body, false);
    case TextEncoding::Utf16Be:
        return decodeUtf16(body, true);
    case TextEncoding::Utf8:
        if (isStrictUtf8(body))
            return fromUtf8(body);
        break;
    case TextEncoding::Gb18030:
        break;
    }
    // Line by line, so that no broken character can take a line break with it:
    // the lines of the text are the lines of the bytes.
    QString text;
    text.reserve(body.size());
    qsizetype at = 0;
    for (;;) {
        const auto [end, breakLength] = nextLineBreak(body, at);
        text += decodePiece(body.sliced(at, end - at), encoding);
        if (!breakLength)
            break;
        text += QLatin1StringView(body.sliced(end, breakLength));
        at = end + breakLength;
    }
    return text;
}

QString decodeImportedText(QByteArrayView bytes)
{
    const TextForm form = detectTextForm(bytes);
    return decodeTextBody(bytes.sliced(form.bomLength), form.encoding);
}

} // namespace lumora::text
