/*
 * Recognises, escapes and decodes addresses and paths that are held as raw bytes. Path handling
 * rests on one strict UTF-8 test: bytes that pass are decoded as UTF-8, and bytes that fail go to
 * the GB18030 decoder, whole or one component at a time. The record form runs the other way,
 * turning valid UTF-8 into GB18030 and keeping other bytes as they are.
 */
#include "text/ByteAddress.h"

#include "text/Gbk.h"
#include "text/ImportedText.h"

#include <QStringDecoder>

namespace lumora::text {

namespace {

char32_t unit(char c)
{
    // Plain char may be signed; without the cast a byte such as C4 would widen to a huge value.
    return static_cast<unsigned char>(c);
}

char32_t unit(QChar c)
{
    return c.unicode();
}

// Only ASCII letters fold: a full Unicode fold would take "httpſ://" for
// "https://", which no server or engine does.
template <typename View> bool startsWithAsciiNoCase(View text, QLatin1StringView prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        char32_t c = unit(text[i]);
        if (c >= u'A' && c <= u'Z')
            c += u'a' - u'A';
        // Only the text is folded, so the prefix has to be lower case.
        if (c != prefix[i].unicode())
            return false;
    }
    return true;
}

template <typename View> bool startsWithWebScheme(View address)
{
    return startsWithAsciiNoCase(address, QLatin1StringView("http://")) ||
           startsWithAsciiNoCase(address, QLatin1StringView("https://"));
}

std::optional<QString> strictUtf8(QByteArrayView bytes)
{
    if (!isStrictUtf8(bytes))
        return std::nullopt;
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

} // namespace

bool isWebAddress(QByteArrayView address)
{
    return startsWithWebScheme(address);
}

bool isWebAddress(QStringView address)
{
    return startsWithWebScheme(address);
}

QByteArray wireAddress(QByteArrayView address)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    QByteArray wire;
    wire.reserve(address.size());
    for (const char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        // A '%' is 37 and passes through, so an escape already in the address is not escaped
        // again. Byte C4 becomes "%C4": C4 >> 4 is 12 and C4 & F is 4.
        if (byte <= 32 || byte >= 127) {
            wire += '%';
            wire += Hex[byte >> 4];
            wire += Hex[byte & 0xF];
        } else {
            wire += c;
        }
    }
    return wire;
}

QString displayedFileName(QByteArrayView fsBytes)
{
    if (std::optional<QString> text = strictUtf8(fsBytes))
        return *text;
    return fromGbk(fsBytes);
}

QString fileNameText(QByteArrayView fsPath)
{
    if (std::optional<QString> text = strictUtf8(fsPath))
        return *text;
    QString text;
    while (true) {
        // Byte 2F is never a later byte of a GB18030 or UTF-8 character, so the split cannot cut
        // one.
        const qsizetype slash = fsPath.indexOf('/');
        text += displayedFileName(slash < 0 ? fsPath : fsPath.first(slash));
        if (slash < 0)
            return text;
        text += u'/';
        fsPath = fsPath.sliced(slash + 1);
    }
}

QByteArray recordBytesForPath(QByteArrayView fsPath)
{
    if (std::optional<QString> text = strictUtf8(fsPath))
        return toGbk(*text);
    return fsPath.toByteArray();
}

} // namespace lumora::text
