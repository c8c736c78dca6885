#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// Tag fields marked Latin-1 (ID3v1, Latin-1 ID3v2 frames) often hold the
// bytes of another encoding: GBK from mainland taggers, Big5 from Taiwan and
// Hong Kong, now and then UTF-8. Tag texts are too short for a charset
// detector, so the choice is made by a byte-level rule over all of one tag's
// Latin-1 texts together (names and lyrics), which then read alike.
namespace lumora::text {

enum class TagEncoding
{
    Auto,
    Gbk,
    Big5,
    Latin1,
    Utf8
};

// What the texts of one tag are, never Auto: Latin-1 when the bytes read as
// Western text or as no East Asian encoding convincingly.
TagEncoding guessTagEncoding(const QList<QByteArray> &texts);

// `bytes` read as `encoding` (Auto reads as Latin-1); a byte sequence that
// is none of it shows as U+FFFD, never silently lost. GBK reads as GB18030.
QString decodeTagText(QByteArrayView bytes, TagEncoding encoding);

} // namespace lumora::text
