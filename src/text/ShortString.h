#pragma once

#include <QByteArray>
#include <QString>

// The fixed-size field of every record the program stores: one unsigned
// length byte followed by a text area of `capacity` bytes (at most 255).
namespace lumora::text {

// Writes `text` as GB18030 into field[0 .. capacity], cut at the last whole
// character that fits. Unused bytes of the text area are zeroed.
void writeShortString(char *field, int capacity, const QString &text);

// The counted bytes of a field; a length byte above the capacity counts as
// the capacity. Bytes after the counted text are ignored.
QByteArray shortStringBytes(const char *field, int capacity);

QString readShortString(const char *field, int capacity);

} // namespace lumora::text
