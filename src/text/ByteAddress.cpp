#include "text/ByteAddress.h"

#include "text/Gbk.h"

#include <QStringDecoder>

namespace lumora::text {

namespace {

bool startsWithNoCase(QByteArrayView bytes, QByteArrayView prefix)
{
    return bytes.size() >= prefix.size() && bytes.first(prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0;
}

std::optional<QString> strictUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

bool isWebAddress(QByteArrayView address)
{
    return startsWithNoCase(address, "http://") || startsWithNoCase(address, "https://");
}

QByteArray wireAddress(QByteArrayView address)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    QByteArray wire;
    wire.reserve(address.size());
    for (const char c : address) {
        const auto byte = static_cast<unsigned char>(c);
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
