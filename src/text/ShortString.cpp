#include "text/ShortString.h"

#include "text/Gbk.h"

#include <algorithm>
#include <cstring>

namespace lumora::text {

void writeShortString(char *field, int capacity, QByteArrayView bytes)
{
    Q_ASSERT(capacity >= 0 && capacity <= 255);
    // A text that fits is stored as it is; only a cut needs a boundary.
    const auto length = static_cast<int>(bytes.size() <= capacity ? bytes.size() : wholeCharPrefix(bytes, capacity));
    field[0] = static_cast<char>(static_cast<unsigned char>(length));
    if (length > 0) // an empty view may have no data pointer, and memcpy takes none
        std::memcpy(field + 1, bytes.data(), static_cast<size_t>(length));
    std::memset(field + 1 + length, 0, static_cast<size_t>(capacity - length));
}

void writeShortString(char *field, int capacity, const QString &text)
{
    writeShortString(field, capacity, QByteArrayView(toGbk(text)));
}

QByteArrayView shortStringBytes(const char *field, int capacity)
{
    const int length = std::min<int>(static_cast<unsigned char>(field[0]), capacity);
    return QByteArrayView(field + 1, length);
}

QString readShortString(const char *field, int capacity)
{
    return fromGbk(shortStringBytes(field, capacity));
}

} // namespace lumora::text
