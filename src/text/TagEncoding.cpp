#include "text/TagEncoding.h"

#include "text/Gbk.h"
#include "text/ImportedText.h"

#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace lumora::text {

namespace {

// What a character adds to how well a reading fits: the common characters
// of GB2312 and Big5 most, rare but real ones a little, user-defined and
// unassigned places (what the other encoding's bytes mostly land on) count
// against it.
constexpr int Common = 3;
constexpr int Frequent = 2;
constexpr int Rare = 1;
constexpr int Symbol = 0;
constexpr int Implausible = -4;

enum class Kind
{
    Ascii,
    Double,
    Quad
};

struct Token
{
    Kind kind;
    unsigned char lead;
    unsigned char trail;
};

bool isAsciiLetter(int b)
{
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

// A letter of Latin-1's upper half (À to ÿ, not × and ÷).
bool isLatinLetter(unsigned char b)
{
    return b >= 0xC0 && b != 0xD7 && b != 0xF7;
}

bool isHigh(char c)
{
    return static_cast<unsigned char>(c) >= 0x80;
}

// GB18030: a lead 81-FE with a trail 40-7E or 80-FE, or with 30-39 and
// another such pair of bytes.
bool tokenizeGbk(QByteArrayView bytes, QList<Token> &tokens)
{
    for (qsizetype i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            tokens.append({Kind::Ascii, b, 0});
            ++i;
            continue;
        }
        if (b == 0x80 || b == 0xFF || i + 1 >= bytes.size())
            return false;
        const auto t = static_cast<unsigned char>(bytes[i + 1]);
        if (t >= 0x30 && t <= 0x39) {
            if (i + 3 >= bytes.size())
                return false;
            const auto b3 = static_cast<unsigned char>(bytes[i + 2]);
            const auto b4 = static_cast<unsigned char>(bytes[i + 3]);
            if (b3 < 0x81 || b3 == 0xFF || b4 < 0x30 || b4 > 0x39)
                return false;
            tokens.append({Kind::Quad, b, t});
            i += 4;
            continue;
        }
        if (t < 0x40 || t == 0x7F || t == 0xFF)
            return false;
        tokens.append({Kind::Double, b, t});
        i += 2;
    }
    return true;
}

// Big5: a lead A1-F9 with a trail 40-7E or A1-FE.
bool tokenizeBig5(QByteArrayView bytes, QList<Token> &tokens)
{
    for (qsizetype i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            tokens.append({Kind::Ascii, b, 0});
            ++i;
            continue;
        }
        if (b < 0xA1 || b > 0xF9 || i + 1 >= bytes.size())
            return false;
        const auto t = static_cast<unsigned char>(bytes[i + 1]);
        if (!((t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE)))
            return false;
        tokens.append({Kind::Double, b, t});
        i += 2;
    }
    return true;
}

int gbkWeight(const Token &t)
{
    if (t.kind == Kind::Quad)
        return Symbol; // beyond GBK: real, but seldom in a name
    const int code = t.lead << 8 | t.trail;
    if (t.trail >= 0xA1) {
        if (code >= 0xB0A1 && code <= 0xD7F9)
            return Common; // GB2312 level 1
        if (t.lead >= 0xD8 && t.lead <= 0xF7)
            return Frequent; // GB2312 level 2
        if ((code >= 0xA4A1 && code <= 0xA4F3) || (code >= 0xA5A1 && code <= 0xA5F6))
            return Frequent; // kana: Japanese names beside Chinese
        if (t.lead == 0xA1 || t.lead == 0xA3)
            return Rare; // punctuation, full-width forms
        if (t.lead <= 0xA9)
            return Symbol;
        return Implausible; // AA-AF, F8-FE: user-defined
    }
    if (t.lead <= 0xA0 || t.lead >= 0xAA)
        return Rare; // GBK's own characters (喆 and the traditional forms)
    if (t.lead >= 0xA8)
        return Symbol;
    return Implausible; // A1-A7 with 40-A0: user-defined
}

int big5Weight(const Token &t)
{
    const int code = t.lead << 8 | t.trail;
    if (code >= 0xA440 && code <= 0xC67E)
        return Common; // the frequent characters
    if (code >= 0xC940 && code <= 0xF9D5)
        return Rare; // the less frequent ones
    if (code >= 0xA140 && code <= 0xA3BF)
        return Rare;    // punctuation and symbols
    return Implausible; // reserved and user-defined places
}

bool isCjk(char32_t u)
{
    return (u >= 0x3040 && u <= 0x30FF) || (u >= 0x3400 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) ||
           (u >= 0x20000 && u <= 0x3FFFF);
}

bool isPrivateUse(char32_t u)
{
    return (u >= 0xE000 && u <= 0xF8FF) || u >= 0xF0000;
}

// How one encoding reads the tag's texts.
struct Reading
{
    bool valid = true;
    int score = 0;
    int doubles = 0; // characters of more than one byte
    int western = 0; // of them, those shaped like an accented letter in a Western word
    bool cjk = false;
};

bool isSeparator(const Token &t)
{
    return t.kind == Kind::Ascii && !isAsciiLetter(t.lead) && !(t.lead >= '0' && t.lead <= '9');
}

// A Western word puts single accented letters among ASCII letters
// ("Bj\xF6rk", "\xC1g\xE6tis", "\xC9dith", "Can\xE7\xE3o"). Read as pairs,
// each such byte takes the next ASCII letter as its trail: a run of such
// characters only, or a character between ASCII letters, or a pair of Latin
// letters that is the only non-ASCII part of a word. Chinese characters come
// in runs whose trail bytes are mostly not letters, and are seldom glued to
// ASCII letters.
QList<bool> westernShaped(const QList<Token> &tokens, int (*weight)(const Token &))
{
    QList<bool> western(tokens.size(), false);
    const auto letter = [&](qsizetype i) {
        return i >= 0 && i < tokens.size() && tokens[i].kind == Kind::Ascii && isAsciiLetter(tokens[i].lead);
    };
    for (qsizetype i = 0; i < tokens.size();) {
        if (tokens[i].kind == Kind::Ascii) {
            ++i;
            continue;
        }
        qsizetype end = i;
        bool letterTrails = true;
        for (; end < tokens.size() && tokens[end].kind != Kind::Ascii; ++end)
            letterTrails &= tokens[end].kind == Kind::Double && isAsciiLetter(tokens[end].trail);
        const bool glued = letter(i - 1) || letter(end);
        // A lone pair that is a word of its own is Western ("\xC7a ira")
        // unless it is a common character (出 in Big5 is A5 58).
        const bool lone = end - i == 1 && weight(tokens[i]) < Common;
        if (letterTrails && (glued || lone)) {
            for (qsizetype j = i; j < end; ++j)
                western[j] = true;
        } else if (end - i == 1 && letter(i - 1) && letter(end)) {
            western[i] = true;
        } else if (end - i == 1 && glued && isLatinLetter(tokens[i].lead) && isLatinLetter(tokens[i].trail)) {
            bool alone = true;
            for (qsizetype j = i - 1; j >= 0 && !isSeparator(tokens[j]); --j)
                alone &= tokens[j].kind == Kind::Ascii;
            for (qsizetype j = end; j < tokens.size() && !isSeparator(tokens[j]); ++j)
                alone &= tokens[j].kind == Kind::Ascii;
            western[i] = alone;
        }
        i = end;
    }
    return western;
}

Reading readAs(const QList<QByteArray> &texts, TagEncoding encoding)
{
    Reading reading;
    QList<Token> tokens;
    for (const QByteArray &text : texts) {
        tokens.clear();
        const bool ok = encoding == TagEncoding::Gbk ? tokenizeGbk(text, tokens) : tokenizeBig5(text, tokens);
        if (!ok)
            return {false};
        const QList<bool> western = westernShaped(tokens, encoding == TagEncoding::Gbk ? gbkWeight : big5Weight);
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            if (tokens[i].kind == Kind::Ascii)
                continue;
            ++reading.doubles;
            reading.score += encoding == TagEncoding::Gbk ? gbkWeight(tokens[i]) : big5Weight(tokens[i]);
            reading.western += western[i];
        }
        // The readings the program shows: GB18030 with the 2022 mapping.
        const QString decoded = encoding == TagEncoding::Gbk ? fromGbk(text) : fromBig5(text);
        if (decoded.contains(QChar::ReplacementCharacter))
            return {false};
        for (char32_t u : decoded.toUcs4()) {
            if (isPrivateUse(u))
                reading.score += Implausible;
            reading.cjk |= isCjk(u);
        }
    }
    return reading;
}

bool convincing(const Reading &r)
{
    return r.valid && r.cjk && r.score > 0 && 2 * r.western <= r.doubles;
}

enum class Script
{
    Latin,
    Greek,
    Cyrillic,
    Hebrew,
    Arabic,
    Other
};

Script scriptOf(char32_t u)
{
    if (u < 0x250)
        return Script::Latin;
    if (u >= 0x370 && u < 0x400)
        return Script::Greek;
    if (u >= 0x400 && u < 0x530)
        return Script::Cyrillic;
    if (u >= 0x590 && u < 0x600)
        return Script::Hebrew;
    if (u >= 0x600 && u < 0x700)
        return Script::Arabic;
    return Script::Other;
}

bool isAsciiLetter(QChar c)
{
    return c.unicode() < 0x80 && isAsciiLetter(c.unicode());
}

// UTF-8 written into a Latin-1 frame by a tagger that did not say so. Many
// short GBK texts are valid UTF-8 by chance, for two-byte characters from
// all over (之一 reads as a Hebrew accent and a Cyrillic letter). So
// two-byte characters alone count only as what real text holds: Latin
// letters among ASCII letters, or at least two letters of one other
// alphabet. Three-byte ones (CJK) seldom come from GBK by chance.
bool plausibleUtf8(const QList<QByteArray> &texts)
{
    bool wide = false;
    bool western = false;
    int letters = 0;
    std::optional<Script> script;
    for (const QByteArray &text : texts) {
        QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        const QString decoded = decoder.decode(text);
        if (decoder.hasError() || decoded.contains(QChar::ReplacementCharacter))
            return false;
        for (qsizetype i = 0; i < decoded.size(); ++i) {
            const char32_t u = decoded.at(i).unicode();
            if (u < 0x80 || decoded.at(i).isSurrogate()) {
                wide |= decoded.at(i).isSurrogate();
                continue;
            }
            if ((u >= 0x80 && u <= 0x9F) || (u >= 0x250 && u <= 0x36F) || isPrivateUse(u))
                return false;
            if (u >= 0x800) {
                wide = true;
                continue;
            }
            const Script s = scriptOf(u);
            if (s == Script::Other || (script && *script != s))
                return false;
            script = s;
            ++letters;
            if (s == Script::Latin) {
                const bool glued = (i > 0 && isAsciiLetter(decoded.at(i - 1))) ||
                                   (i + 1 < decoded.size() && isAsciiLetter(decoded.at(i + 1)));
                if (!glued)
                    return false;
                western = true;
            }
        }
    }
    return wide || western || letters >= 2;
}

} // namespace

TagEncoding guessTagEncoding(const QList<QByteArray> &texts)
{
    if (std::none_of(texts.begin(), texts.end(),
                     [](const QByteArray &t) { return std::any_of(t.begin(), t.end(), isHigh); }))
        return TagEncoding::Latin1; // ASCII reads the same in all of them
    if (plausibleUtf8(texts))
        return TagEncoding::Utf8;
    const Reading gbk = readAs(texts, TagEncoding::Gbk);
    const Reading big5 = readAs(texts, TagEncoding::Big5);
    // GBK wins a tie: the bytes of many common characters are common in
    // both, and far more tags come from mainland taggers.
    if (convincing(gbk) && (!convincing(big5) || gbk.score >= big5.score))
        return TagEncoding::Gbk;
    if (convincing(big5))
        return TagEncoding::Big5;
    return TagEncoding::Latin1;
}

QString decodeTagText(QByteArrayView bytes, TagEncoding encoding)
{
    switch (encoding) {
    case TagEncoding::Gbk:
        return fromGbk(bytes);
    case TagEncoding::Big5:
        return fromBig5(bytes); // a broken last character shows, as with GBK
    case TagEncoding::Utf8:
        return QString::fromUtf8(bytes);
    case TagEncoding::Auto:
    case TagEncoding::Latin1:
        break;
    }
    return QString::fromLatin1(bytes);
}

} // namespace lumora::text
