#include "text/ShortString.h"

#include "text/Gbk.h"

#include <algorithm>
#include <cstring>

namespace lumora::text {

void writeShortString(char *field, int capacity, const QString &text)
{
    Q_ASSERT(capacity >= 0 && capacity <= 255);
    const QByteArray bytes = toGbk(text);
    const auto length = static_cast<int>(wholeCharPrefix(bytes, capacity));
    field[0] = static_cast<char>(static_cast<unsigned char>(length));
    std::memcpy(field + 1, bytes.constData(), static_cast<size_t>(length));
    std::memset(field + 1 + length, 0, static_cast<size_t>(capacity - length));
}

QByteArray shortStringBytes(const char *field, int capacity)
{
    const int length = std::min<int>(static_cast<unsigned char>(field[0]), capacity);
    return QByteArray(field + 1, length);
}

QString readShortString(const char *field, int capacity)
{
    const int length = std::min<int>(static_cast<unsigned char>(field[0]), capacity);
    return fromGbk(QByteArrayView(field + 1, length));
}

} // namespace lumora::text
