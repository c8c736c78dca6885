#include "text/Gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <array>
#include <utility>

namespace lumora::text {

namespace {

// ICU's GB18030 is the 2005 mapping, which gives eighteen two-byte codes
// private-use code points; the 2022 mapping gives them the standard ones and
// hands the private-use code points the four-byte codes the standard ones had
// (84318236.. for U+FE10.., 82359037.. for U+9FB4..). Swapping each pair in
// the text on both sides turns one mapping into the other, and every byte
// sequence still reads and writes back as itself. The six codes in FE51..FE91
// whose characters are in CJK Extension B (U+20087 and the like) stay
// private-use in 2022 too: those characters' four-byte codes are computed,
// not tabled, so they cannot trade places.
constexpr std::array<std::pair<char16_t, char16_t>, 18> Gb2022Swaps{{
    {0xE78D, 0xFE10}, // A6D9
    {0xE78E, 0xFE12}, // A6DA
    {0xE78F, 0xFE11}, // A6DB
    {0xE790, 0xFE13}, // A6DC
    {0xE791, 0xFE14}, // A6DD
    {0xE792, 0xFE15}, // A6DE
    {0xE793, 0xFE16}, // A6DF
    {0xE794, 0xFE17}, // A6EC
    {0xE795, 0xFE18}, // A6ED
    {0xE796, 0xFE19}, // A6F3
    {0xE81E, 0x9FB4}, // FE59
    {0xE826, 0x9FB5}, // FE61
    {0xE82B, 0x9FB6}, // FE66
    {0xE82C, 0x9FB7}, // FE67
    {0xE832, 0x9FB8}, // FE6D
    {0xE843, 0x9FB9}, // FE7E
    {0xE854, 0x9FBA}, // FE90
    {0xE864, 0x9FBB}, // FEA0
}};

// Whether the converter still has the 2005 table (ICU before 73): only then
// are the code points swapped; a converter with the 2022 table already reads
// and writes them so.
bool converterIs2005()
{
    static const bool is2005 = [] {
        QStringDecoder decoder("GB18030", QStringConverter::Flag::Stateless);
        return decoder.decode(QByteArrayView("\xA6\xD9")) != QString(QChar(0xFE10));
    }();
    return is2005;
}

bool mayBeSwapped(char16_t u)
{
    return ((u >= 0xE78D && u <= 0xE864) || (u >= 0xFE10 && u <= 0xFE19) || (u >= 0x9FB4 && u <= 0x9FBB)) &&
           converterIs2005();
}

char16_t swapped(char16_t u)
{
    if (!mayBeSwapped(u))
        return u;
    for (const auto &[privateUse, standard] : Gb2022Swaps) {
        if (u == privateUse)
            return standard;
        if (u == standard)
            return privateUse;
    }
    return u;
}

// The swap is its own inverse: the same pass serves decoding and encoding.
// Surrogates never match, so code units can be looked at one by one.
void swapGb2022(QString &text)
{
    const auto first = std::find_if(text.cbegin(), text.cend(), [](QChar c) { return mayBeSwapped(c.unicode()); });
    for (qsizetype i = first - text.cbegin(); i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        if (mayBeSwapped(u))
            text[i] = QChar(swapped(u));
    }
}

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
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return mayBeSwapped(c.unicode()); }))
        return encoder.encode(text);
    QString swappedText = text.toString();
    swapGb2022(swappedText);
    return encoder.encode(swappedText);
}

QString fromGbk(QByteArrayView bytes)
{
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    thread_local QStringDecoder decoder("GB18030", QStringConverter::Flag::Stateless);
    // The decoder drops an incomplete last character (or keeps it for the next
    // call); it is shown as one replacement character instead.
    const qsizetype whole = wholeCharPrefix(bytes, bytes.size());
    QString text;
    if (!bytes.contains('\x80')) {
        text = decoder.decode(bytes.first(whole));
    } else {
        // A byte 80 where a character starts is no GB18030; Windows' code page
        // 936 writes the euro sign so, and so it reads. A text has one
        // spelling, and the sign's is GB18030's own A2E3: a record read with
        // 80 keeps its bytes where records are kept as bytes (the playlist's
        // pool); only text that is encoded anew is written as A2E3.
        qsizetype from = 0;
        for (qsizetype at = 0; at < whole; at += charLength(bytes, at)) {
            if (bytes[at] != '\x80')
                continue;
            text += decoder.decode(bytes.sliced(from, at - from));
            text += QChar(0x20AC);
            from = at + 1;
        }
        text += decoder.decode(bytes.sliced(from, whole - from));
    }
    if (whole < bytes.size())
        text += QChar(QChar::ReplacementCharacter);
    swapGb2022(text);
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
