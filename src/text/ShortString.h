#pragma once

#include <QByteArrayView>
#include <QString>

// The fixed-size field of every record the program stores: one unsigned
// length byte followed by a text area of `capacity` bytes (at most 255).
namespace lumora::text {

// Writes GB18030 `bytes` into field[0 .. capacity]; bytes that do not fit
// are cut at the last whole character. Unused bytes of the area are zeroed.
void writeShortString(char *field, int capacity, QByteArrayView bytes);
void writeShortString(char *field, int capacity, const QString &text);

// The counted bytes of a field; a length byte above the capacity counts as
// the capacity. Bytes after the counted text are ignored.
QByteArrayView shortStringBytes(const char *field, int capacity);

QString readShortString(const char *field, int capacity);

} // namespace lumora::text
