#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Texts on disk and on the wire are GBK. We read and write them as GB18030,
// which equals GBK on every GBK character and can encode every other one, so
// nothing the user types is lost.
namespace lumora::text {

QByteArray toGbk(QStringView text);

// Decodes one complete text. A trailing half character (as written by older
// programs that cut at a byte count) becomes U+FFFD instead of vanishing.
QString fromGbk(QByteArrayView bytes);

// Length in bytes of the longest prefix of `bytes` that ends on a character
// boundary and is at most `maxBytes` long.
qsizetype wholeCharPrefix(QByteArrayView bytes, qsizetype maxBytes);

} // namespace lumora::text
