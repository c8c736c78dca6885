/*
 * Finds out how a buffer of text is encoded and decodes it. Detection tries the byte order marks,
 * then strict UTF-8, and last weighs Big5 against GB18030 by counting byte pairs; a forced choice
 * replaces that result only where there is no mark. Decoding starts after the mark. UTF-16 and
 * valid UTF-8 are converted in one go, while everything else is cut at its line breaks and
 * converted line by line.
 */
#include "text/ImportedText.h"

#include "text/Gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace lumora::text {

namespace {

QString decodeUtf16(QByteArrayView body, bool bigEndian)
{
    // Unit for unit, so that text positions map back to bytes.
    QString text(body.size() / 2, Qt::Uninitialized);
    const auto *b = reinterpret_cast<const unsigned char *>(body.data());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Little-endian bytes 2D 4E give 4E << 8 | 2D, which is U+4E2D.
        const unsigned char first = b[2 * i], second = b[2 * i + 1];
        text[i] = QChar(bigEndian ? char16_t(first << 8 | second) : char16_t(second << 8 | first));
    }
    // The halved size leaves out an odd last byte: five bytes give two units and then U+FFFD.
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
    switch (encoding) {
    case TextEncoding::Utf8:
        return fromUtf8(bytes);
    case TextEncoding::Big5:
        return fromBig5(bytes);
    case TextEncoding::Latin1:
        return QString::fromLatin1(bytes);
    // From decodeTextBody only Gb18030 gets here, as both UTF-16 forms have returned before it
    // calls this.
    default:
        return fromGbk(bytes);
    }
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
        // C0 and C1 could only start overlong forms, so two-byte leads begin at C2.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            // After E0 a second byte below A0 would be overlong; after ED one above 9F would make
            // a surrogate, as ED A0 80 would be U+D800.
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            // F0 needs at least 90 to get past U+FFFF, and F4 at most 8F, since F4 8F BF BF is
            // U+10FFFF.
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        // The length is tested first, so p[1] is read only when it lies inside the buffer.
        if (end - p < length || p[1] < low || p[1] > high)
            return false;
        for (qsizetype i = 2; i < length; ++i)
            if ((p[i] & 0xC0) != 0x80)
                return false;
        p += length;
    }
    return true;
}

bool looksBig5(QByteArrayView bytes)
{
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
    qsizetype big5Common = 0, gbCommon = 0, noBig5 = 0;
    for (qsizetype i = 0; i < bytes.size();) {
        const unsigned char lead = b[i];
        if (lead < 0x81 || lead == 0xFF || i + 1 == bytes.size()) {
            ++i;
            continue;
        }
        const unsigned char trail = b[i + 1];
        if (trail >= 0x30 && trail <= 0x39) {
            ++noBig5; // GB18030's four-byte form
            // This may step past the end when the sequence is cut short; the loop condition then
            // stops before another read.
            i += 4;
            continue;
        }
        if (trail < 0x40) {
            // A lone lead byte before a line break or a blank counts for
            // neither, so a line added after a half character at the end of a
            // file leaves the decision as it was.
            ++i;
            continue;
        }
        i += 2;
        const bool lowTrail = trail >= 0x40 && trail <= 0x7E, highTrail = trail >= 0xA1 && trail <= 0xFE;
        if (lead <= 0xA0 || lead >= 0xFA || !(lowTrail || highTrail))
            ++noBig5;
        else if (lead <= 0xC6)
            ++big5Common;
        // Not an else branch, because a pair can lie in both common areas. B0A1 adds one to each
        // count and cancels out, A4A4 counts for Big5 alone, and D6D0 for GB18030 alone.
        if (highTrail && ((lead >= 0xA1 && lead <= 0xA3) || (lead >= 0xB0 && lead <= 0xD7)))
            ++gbCommon;
    }
    return big5Common > gbCommon + noBig5;
}

QString fromBig5(QByteArrayView bytes)
{
    thread_local QStringDecoder decoder("Big5", QStringConverter::Flag::Stateless);
    // Every lead byte takes one trail byte; the decoder drops a lone last one.
    qsizetype whole = 0;
    // A lead byte in last place takes the sum to size() + 1, which is how the missing trail byte
    // shows below.
    while (whole < bytes.size())
        whole += static_cast<unsigned char>(bytes[whole]) >= 0x81 ? 2 : 1;
    if (whole == bytes.size())
        return decoder.decode(bytes);
    return decoder.decode(bytes.first(bytes.size() - 1)) + QChar(QChar::ReplacementCharacter);
}

QByteArray toBig5(QStringView text)
{
    thread_local QStringEncoder encoder("Big5", QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}

TextForm detectTextForm(QByteArrayView bytes)
{
    // The marks have to come before the strict test: EF BB BF is valid UTF-8 itself and would be
    // reported with a mark length of 0, leaving U+FEFF in the text.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return {TextEncoding::Utf8, 3};
    if (bytes.startsWith("\xFF\xFE"))
        return {TextEncoding::Utf16Le, 2};
    if (bytes.startsWith("\xFE\xFF"))
        return {TextEncoding::Utf16Be, 2};
    if (bytes.startsWith("\x84\x31\x95\x33")) // U+FEFF in GB18030
        return {TextEncoding::Gb18030, 4};
    // Empty and pure ASCII input pass this test too and are reported as UTF-8.
    if (isStrictUtf8(bytes))
        return {TextEncoding::Utf8, 0};
    return {looksBig5(bytes) ? TextEncoding::Big5 : TextEncoding::Gb18030, 0};
}

QString decodeTextBody(QByteArrayView body, TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf16Le:
        return decodeUtf16(body, false);
    case TextEncoding::Utf16Be:
        return decodeUtf16(body, true);
    case TextEncoding::Utf8:
        // When the form comes from detection, this fails only for UTF-8 named by a mark or by the
        // forced choice; such a body is then decoded line by line.
        if (isStrictUtf8(body))
            return fromUtf8(body);
        break;
    case TextEncoding::Gb18030:
    case TextEncoding::Big5:
    case TextEncoding::Latin1:
        break;
    }
    // Line by line, so that no broken character can take a line break with it:
    // the lines of the text are the lines of the bytes.
    QString text;
    text.reserve(body.size());
    qsizetype at = 0;
    for (;;) {
        // Without a further break, end is size() and the length 0, so the last line is still
        // decoded before the loop ends. For "a", CR, LF, "b" the first round gives end 1 and
        // length 2, the second starts at 3.
        const auto [end, breakLength] = nextLineBreak(body, at);
        text += decodePiece(body.sliced(at, end - at), encoding);
        if (!breakLength)
            break;
        text += QLatin1StringView(body.sliced(end, breakLength));
        at = end + breakLength;
    }
    return text;
}

TextForm detectTextForm(QByteArrayView bytes, TagEncoding forced)
{
    const TextForm form = detectTextForm(bytes);
    if (form.bomLength > 0)
        return form;
    switch (forced) {
    case TagEncoding::Gbk:
        return {TextEncoding::Gb18030, 0};
    case TagEncoding::Big5:
        return {TextEncoding::Big5, 0};
    case TagEncoding::Latin1:
        return {TextEncoding::Latin1, 0};
    case TagEncoding::Utf8:
        return {TextEncoding::Utf8, 0};
    case TagEncoding::Auto:
        break;
    }
    return form;
}

QString decodeImportedText(QByteArrayView bytes, TagEncoding forced)
{
    const TextForm form = detectTextForm(bytes, forced);
    return decodeTextBody(bytes.sliced(form.bomLength), form.encoding);
}

} // namespace lumora::text
