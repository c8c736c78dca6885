#include "text/Gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>

namespace lumora::text {

namespace {

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// GB18030 byte sequences: 00-7F alone; a lead byte 81-FE followed by 30-39
// starts a four-byte sequence, by anything else a two-byte one.
qsizetype charLength(QByteArrayView bytes, qsizetype at)
{
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x81 || lead == 0xFF)
        return 1;
    if (at + 1 < bytes.size()) {
        const auto next = static_cast<unsigned char>(bytes[at + 1]);
        if (next >= 0x30 && next <= 0x39)
            return 4;
    }
    return 2;
}

} // namespace

QByteArray toGbk(QStringView text)
{
    if (isAscii(text))
        return text.toLatin1();
    // The converters hold ICU state; one per thread avoids re-opening it for
    // each of the many short texts of a list file.
    thread_local QStringEncoder encoder("GB18030", QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}

QString fromGbk(QByteArrayView bytes)
{
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    thread_local QStringDecoder decoder("GB18030", QStringConverter::Flag::Stateless);
    // The decoder drops an incomplete last character (or keeps it for the next
    // call); it is shown as one replacement character instead.
    const qsizetype whole = wholeCharPrefix(bytes, bytes.size());
    QString text = decoder.decode(bytes.first(whole));
    if (whole < bytes.size())
        text += QChar(QChar::ReplacementCharacter);
    return text;
}

qsizetype wholeCharPrefix(QByteArrayView bytes, qsizetype maxBytes)
{
    qsizetype at = 0;
    const qsizetype limit = std::clamp<qsizetype>(maxBytes, 0, bytes.size());
    while (at < limit) {
        const qsizetype next = at + charLength(bytes, at);
        if (next > limit)
            break;
        at = next;
    }
    return at;
}

} // namespace lumora::text
