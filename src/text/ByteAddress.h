#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Addresses and paths kept as the bytes they came as: a results page's GBK
// bytes, or a file name's bytes from the file system, which need not be
// valid in any encoding. Decoding is for display only; these turn the bytes
// into what a peer or the engine is handed without losing any of them.
namespace lumora::text {

// A web address: "http://" or "https://" at the start, ASCII letter case
// ignored. The one rule for bytes and text alike; anything else, "file://"
// and the engine's own prefixes among them, is no web address.
bool isWebAddress(QByteArrayView address);
bool isWebAddress(QStringView address);

// A web address as it goes on the wire: blanks, controls and bytes of 127
// and above (GBK text in a page's link) become %XX, so the server receives
// the address's own bytes whatever they are; everything else stays.
QByteArray wireAddress(QByteArrayView address);

// A file-system name or path shown to the user: UTF-8 when it is valid
// UTF-8, else GB18030 (file names from older archives).
QString displayedFileName(QByteArrayView fsBytes);

// A file-system path as text, each component on its own: UTF-8 where it is
// valid UTF-8, else GB18030 ("/home/用户/" + a GBK file name from an old
// archive reads right). Where every component is UTF-8 this is the plain
// UTF-8 text.
QString fileNameText(QByteArrayView fsPath);

// What a list record keeps for a file-system path: the GB18030 bytes of its
// text when it is valid UTF-8 (so records read the same as ever), else its
// raw bytes, which are then the only way back to the file.
QByteArray recordBytesForPath(QByteArrayView fsPath);

} // namespace lumora::text
