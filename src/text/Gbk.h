#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Texts on disk and on the wire are GBK. We read and write them as GB18030,
// which equals GBK on every GBK character and can encode every other one, so
// nothing the user types is lost.
namespace lumora::text {

// GB18030-2022: the mapping of the 2022 standard (ICU has the 2005 one).
// A lone byte 80 reads as the euro sign, as Windows writes it; the sign is
// written as A2E3, its GB18030 code.
QByteArray toGbk(QStringView text);

// Decodes one complete text. A trailing half character (as written by older
// programs that cut at a byte count) becomes U+FFFD instead of vanishing.
QString fromGbk(QByteArrayView bytes);

// Length in bytes of the longest prefix of `bytes` that ends on a character
// boundary and is at most `maxBytes` long.
qsizetype wholeCharPrefix(QByteArrayView bytes, qsizetype maxBytes);

} // namespace lumora::text
