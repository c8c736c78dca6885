/*
 * Checks the conversions between bytes and text: GBK and GB18030 both ways, addresses and list
 * records kept as bytes, guesses at the encoding of imported files and song tags, integer parsing,
 * and the search of names by pinyin. Most tests come in pairs, a _data function that fills a table
 * and a function of the same name that runs once per row and compares. The remaining ones walk
 * whole ranges in loops or follow one sequence of calls. No test depends on another having run,
 * and written() turns texts into the raw bytes that the tag tables need.
 */
#include "text/ByteAddress.h"
#include "text/Gbk.h"
#include "text/ImportedText.h"
#include "text/Pinyin.h"
#include "text/StrToInt.h"
#include "text/TagEncoding.h"

#include <QSet>
#include <QStringEncoder>
#include <QTest>

using namespace lumora::text;

// Makes TagEncoding usable as a column type in addColumn() and QFETCH. The macro has to stand
// outside any namespace and take the full name.
Q_DECLARE_METATYPE(lumora::text::TagEncoding)

namespace {

// The bytes a tagger writes for `texts` in `encoding`, as a tag reader hands
// them out of fields marked Latin-1.
QList<QByteArray> written(const QStringList &texts, TagEncoding encoding)
{
    // One array per text, in the same order, since guessTagEncoding() is given a tag's texts
    // together and the results are compared one by one.
    QList<QByteArray> out;
    for (const QString &t : texts) {
        if (encoding == TagEncoding::Gbk) {
            out.append(toGbk(t));
        } else if (encoding == TagEncoding::Big5) {
            // Big5 is not among the encodings in Qt's own enum, so it is asked for by name. A new
            // encoder for each text carries nothing over from the one before.
            QStringEncoder big5("Big5");
            out.append(big5.encode(t));
        } else if (encoding == TagEncoding::Utf8) {
            out.append(t.toUtf8());
        } else {
            // Latin-1 and Auto both end here. toLatin1() has no byte for characters above U+00FF,
            // so the rows for this branch keep to Western letters.
            out.append(t.toLatin1());
        }
    }
    return out;
}

} // namespace

// Has no fields and no set-up function: each test makes its input from literals.
class TstText : public QObject
{
    Q_OBJECT

private slots:
    void gbkBytes_data();
    void gbkBytes();
    void gbkReadOnly_data();
    void gbkReadOnly();
    void everyTwoByteCodeRoundTrips();
    void trailingHalfCharacterIsVisible();
    void wholeCharPrefix_data();
    void wholeCharPrefix();
    void byteAddresses_data();
    void byteAddresses();
    void webAddresses_data();
    void webAddresses();
    void importedText_data();
    void importedText();
    void importedTextForced_data();
    void importedTextForced();
    void big5OrGbk_data();
    void big5OrGbk();
    void strToInt_data();
    void strToInt();
    void pinyin_data();
    void pinyin();
    void pinyinIndexIsReusable();
    void pinyinFindsEverySubstring();
    void tagEncoding_data();
    void tagEncoding();
    void forcedTagEncoding_data();
    void forcedTagEncoding();
};

// Each pair has to hold both ways: gbkBytes() writes the text to these bytes and reads them back
// to the same text. Bytes that are read one way and written another belong in gbkReadOnly_data().
void TstText::gbkBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ascii") << QStringLiteral("Hello-World") << QByteArray("Hello-World");
    QTest::newRow("gbk") << QStringLiteral("中文") << QByteArray("\xD6\xD0\xCE\xC4");
    QTest::newRow("gbk with dash") << QStringLiteral("刘德华-忘情水")
                                   << QByteArray("\xC1\xF5\xB5\xC2\xBB\xAA-\xCD\xFC\xC7\xE9\xCB\xAE");
    // Not in GBK: GB18030 still encodes it, in four bytes.
    QTest::newRow("emoji") << QStringLiteral("\U0001F600") << QByteArray("\x94\x39\xFC\x36");
    QTest::newRow("euro sign") << QStringLiteral("€") << QByteArray("\xA2\xE3");
    // The 2022 mapping: standard code points where ICU's 2005 one gives
    // private-use ones, and those the four-byte codes the others had.
    QTest::newRow("vertical comma") << QStringLiteral("\uFE10") << QByteArray("\xA6\xD9");
    QTest::newRow("vertical full stop, ideographic comma")
        << QStringLiteral("\uFE12\uFE11") << QByteArray("\xA6\xDA\xA6\xDB");
    QTest::newRow("vertical ellipsis") << QStringLiteral("\uFE19") << QByteArray("\xA6\xF3");
    QTest::newRow("ideographs FE59, FEA0 in a name")
        << QStringLiteral("a\u9FB4-\u9FBB") << QByteArray("a\xFE\x59-\xFE\xA0");
    // The counterpart of the rows above: U+FE10 owns A6 D9, so the private-use U+E78D has to go
    // out as four bytes, 84 31 82 36, and U+E81E as 82 35 90 37. Giving two characters one short
    // code would lose one of them on the way back.
    QTest::newRow("private use, former four-byte codes")
        << QStringLiteral("\uE78D\uE81E") << QByteArray("\x84\x31\x82\x36\x82\x35\x90\x37");
}

void TstText::gbkReadOnly_data()
{
    // Bytes that read as a text which is written otherwise.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("written");
    // 80 alone reads as €, but € is written as the pair A2 E3, so one byte comes back as two.
    QTest::newRow("lone 80, Windows' euro sign") << QByteArray("\x80") << QStringLiteral("€") << QByteArray("\xA2\xE3");
    QTest::newRow("80 among GBK") << QByteArray("\xD6\xD0\x80 5") << QStringLiteral("中€ 5")
                                  << QByteArray("\xD6\xD0\xA2\xE3 5");
    // 80 is a trail byte too: only where a character starts is it the sign.
    QTest::newRow("80 after 8180") << QByteArray("\x81\x80\x80") << QStringLiteral("亐€")
                                   << QByteArray("\x81\x80\xA2\xE3");
    // D6 has no second byte and reads as U+FFFD, which is then written as its own four-byte code,
    // 84 31 A4 37. A damaged byte is therefore not restored by reading and writing again.
    QTest::newRow("80 before a half character")
        << QByteArray("\x80\xD6") << QStringLiteral("€\uFFFD") << QByteArray("\xA2\xE3\x84\x31\xA4\x37");
}

void TstText::gbkReadOnly()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QByteArray, written);
    QCOMPARE(fromGbk(bytes), text);
    QCOMPARE(toGbk(text), written);
}

// Walks the whole range instead of samples: 126 lead bytes by 190 trail bytes make 23,940 pairs,
// then come the 63,487 characters of the BMP from U+0001 up that are not surrogates.
void TstText::everyTwoByteCodeRoundTrips()
{
    // Records keep their bytes through a text: every two-byte code reads as
    // one character that writes back as the same two bytes, and every
    // character of the BMP writes as bytes that read back as itself.
    QSet<char16_t> read;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            // 7F is not a trail byte in GBK; the range runs from 40 to FE without it.
            if (trail == 0x7F)
                continue;
            QByteArray bytes(2, char(lead));
            bytes[1] = char(trail);
            const QString text = fromGbk(bytes);
            // A pair that failed to decode would show as U+FFFD, and one read as two characters
            // would have a size of 2.
            QVERIFY2(text.size() == 1 && text != QChar(QChar::ReplacementCharacter), bytes.toHex().constData());
            // Getting the same two bytes back also proves that no two pairs share a character.
            QVERIFY2(toGbk(text) == bytes, bytes.toHex().constData());
            // Collects the characters that came from two-byte codes, so that the loops at the end
            // can tell a short code from a four-byte one, which would round-trip just as well.
            read.insert(text.at(0).unicode());
        }
    }
    QString bmp;
    // The counter is wider than the characters it counts: a char16_t would wrap from 0xFFFF to 0
    // and the loop would not end. Surrogates are left out because a single one is not a character
    // and has no encoding.
    for (char32_t u = 1; u <= 0xFFFF; ++u)
        if (u < 0xD800 || u > 0xDFFF)
            bmp += QChar(char16_t(u));
    // Converted as one long text, so a character written with the wrong number of bytes would
    // upset its neighbours too.
    QCOMPARE(fromGbk(toGbk(bmp)), bmp);
    // The vertical forms and the ideographs U+9FB4..U+9FBB have two-byte codes.
    for (char16_t u = 0xFE10; u <= 0xFE19; ++u)
        QVERIFY2(read.contains(u), qPrintable(QString::number(u, 16)));
    for (char16_t u = 0x9FB4; u <= 0x9FBB; ++u)
        QVERIFY2(read.contains(u), qPrintable(QString::number(u, 16)));
}

void TstText::gbkBytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(toGbk(text), bytes);
    QCOMPARE(fromGbk(bytes), text);
}

// One lone lead byte gives one U+FFFD, so three characters in all. The last check would fail if D6
// were still pending: it would pair with CE, and C4 would be left over.
void TstText::trailingHalfCharacterIsVisible()
{
    // Older writers cut names at a byte count; the half character that is
    // left must not disappear silently, nor swallow the text before it.
    const QString decoded = fromGbk(QByteArray("ab\xD6"));
    QCOMPARE(decoded.left(2), QStringLiteral("ab"));
    QCOMPARE(decoded.size(), 3);
    QCOMPARE(decoded.at(2), QChar(QChar::ReplacementCharacter));
    // The decoder keeps no state from one text to the next.
    QCOMPARE(fromGbk(QByteArray("\xCE\xC4")), QStringLiteral("文"));
}

// `expected` is the longest length in bytes, at most `max`, that ends where a character ends.
void TstText::wholeCharPrefix_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("expected");
    QTest::newRow("fits") << QByteArray("abc") << 5 << 3;
    QTest::newRow("ascii cut") << QByteArray("abcdef") << 4 << 4;
    QTest::newRow("before double byte") << QByteArray("a\xD6\xD0") << 2 << 1;
    QTest::newRow("after double byte") << QByteArray("a\xD6\xD0") << 3 << 3;
    // The four-byte character runs from offset 1 to 5, so a limit of 4 falls inside it and the cut
    // goes back to 1, not to 3 as reading it in pairs would give.
    QTest::newRow("inside four bytes") << QByteArray("a\x94\x39\xFC\x36") << 4 << 1;
    QTest::newRow("after four bytes") << QByteArray("a\x94\x39\xFC\x36") << 5 << 5;
    // The digit as second byte marks a four-byte code. With a limit of 3 nothing whole fits, hence
    // 0; read as pairs, the first two bytes would have been kept.
    QTest::newRow("second byte 0x30-0x39 counts as four") << QByteArray("\x81\x30\x81\x30xy") << 3 << 0;
    // The limit equals the size, yet the answer is 2: a lead byte with nothing after it is no
    // whole character, so fitting is not enough.
    QTest::newRow("lone lead byte at end") << QByteArray("ab\xD6") << 3 << 2;
    QTest::newRow("zero") << QByteArray("abc") << 0 << 0;
}

void TstText::wholeCharPrefix()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, max);
    QFETCH(int, expected);
    // Spelt out in full because the test has the same name and would hide the function inside the
    // class. The strToInt() test does likewise.
    QCOMPARE(lumora::text::wholeCharPrefix(bytes, max), expected);
}

// Rows that are not valid carry 0 as a filler, which the test does not compare.
void TstText::strToInt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << QStringLiteral("349") << true << 349;
    QTest::newRow("leading blanks") << QStringLiteral("   87") << true << 87;
    QTest::newRow("negative") << QStringLiteral("-120") << true << -120;
    QTest::newRow("plus") << QStringLiteral("+5") << true << 5;
    QTest::newRow("dollar hex") << QStringLiteral("$1F") << true << 31;
    QTest::newRow("x hex") << QStringLiteral("x10") << true << 16;
    QTest::newRow("0x hex") << QStringLiteral("0xff") << true << 255;
    // The sign comes before the prefix, giving minus 16. The leading zero in the next row does not
    // mean octal: 012 is 12, not 10.
    QTest::newRow("negative hex") << QStringLiteral("-$10") << true << -16;
    QTest::newRow("leading zero") << QStringLiteral("012") << true << 12;
    QTest::newRow("max") << QStringLiteral("2147483647") << true << 2147483647;
    // LL makes the literal 64 bits wide on any platform, as 2147483648 does not fit an int and the
    // minus is applied afterwards. The next row is one above the largest value and must be
    // refused, not wrapped round to this one.
    QTest::newRow("min") << QStringLiteral("-2147483648") << true << int(-2147483648LL);
    QTest::newRow("overflow") << QStringLiteral("2147483648") << false << 0;
    QTest::newRow("trailing blank") << QStringLiteral("12 ") << false << 0;
    QTest::newRow("decimal point") << QStringLiteral("1.5") << false << 0;
    QTest::newRow("empty") << QString() << false << 0;
    QTest::newRow("sign only") << QStringLiteral("-") << false << 0;
    QTest::newRow("prefix only") << QStringLiteral("$") << false << 0;
    QTest::newRow("hex digit in decimal") << QStringLiteral("1a") << false << 0;
    // These are digits to Unicode but not ASCII: a parser built on QChar::digitValue() would read
    // 12 here.
    QTest::newRow("full-width digits") << QStringLiteral("１２") << false << 0;
}

void TstText::strToInt()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, value);
    const auto result = lumora::text::strToInt(text);
    QCOMPARE(result.has_value(), valid);
    // An empty optional must not be dereferenced.
    if (valid)
        QCOMPARE(*result, value);
}

// The same bytes go three ways: escaped for the wire, decoded for display, and turned into what a
// list record keeps. In the row with the cut name, C7 is followed by a full stop, 2E, which cannot
// be a second byte. So C7 is half a character: %C7 on the wire, U+FFFD when shown, and C7
// unchanged in the record.
void TstText::byteAddresses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QString>("shown");     // as a file name
    QTest::addColumn<QByteArray>("record"); // as a path in a list record
    // %41 stays as it stands in all three results: an escape already there is neither undone to A
    // nor escaped again to %2541.
    QTest::newRow("ASCII") << QByteArray("http://a.cn/x.mp3?a=1&b=%41") << QByteArray("http://a.cn/x.mp3?a=1&b=%41")
                           << QStringLiteral("http://a.cn/x.mp3?a=1&b=%41")
                           << QByteArray("http://a.cn/x.mp3?a=1&b=%41");
    // GBK bytes, one of them half a character: nothing is replaced or lost.
    QTest::newRow("GBK, cut") << QByteArray("/m/\xB8\xE8 \xC7.mp3") << QByteArray("/m/%B8%E8%20%C7.mp3")
                              << QStringLiteral("/m/歌 \uFFFD.mp3") << QByteArray("/m/\xB8\xE8 \xC7.mp3");
    // A UTF-8 name is shown as UTF-8 and kept as GB18030 text, as lists always held it.
    QTest::newRow("UTF-8") << QByteArray("/m/\xE6\xAD\x8C.mp3") << QByteArray("/m/%E6%AD%8C.mp3")
                           << QStringLiteral("/m/歌.mp3") << QByteArray("/m/\xB8\xE8.mp3");
    QTest::newRow("controls") << QByteArray("a\tb\x7F") << QByteArray("a%09b%7F") << QStringLiteral("a\tb\x7F")
                              << QByteArray("a\tb\x7F");
}

void TstText::byteAddresses()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, wire);
    QFETCH(QString, shown);
    QFETCH(QByteArray, record);
    QCOMPARE(wireAddress(bytes), wire);
    QCOMPARE(displayedFileName(bytes), shown);
    QCOMPARE(recordBytesForPath(bytes), record);
    // The plain prefix test can stand in for the rule because these rows have no https and no
    // capitals; webAddresses() covers those.
    QCOMPARE(isWebAddress(bytes), bytes.startsWith("http://"));
}

// The scheme must be http or https in either case, at the very start and followed by a colon and
// two slashes. Nothing is asked of what comes after, so the bare scheme counts.
void TstText::webAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("web");
    QTest::newRow("http") << QStringLiteral("http://a.cn/歌.mp3") << true;
    QTest::newRow("https, capitals") << QStringLiteral("HTTPS://a.cn/x.mp3") << true;
    QTest::newRow("scheme only") << QStringLiteral("http://") << true;
    QTest::newRow("file address") << QStringLiteral("file:///m/x.mp3") << false;
    QTest::newRow("engine prefix") << QStringLiteral("fd://3") << false;
    QTest::newRow("other scheme") << QStringLiteral("ftp://a.cn/x.mp3") << false;
    QTest::newRow("one slash") << QStringLiteral("http:/a.cn/x.mp3") << false;
    QTest::newRow("colon in a file name") << QStringLiteral("live:2003.mp3") << false;
    QTest::newRow("drive letter") << QStringLiteral("C:/m/x.mp3") << false;
    QTest::newRow("leading blank") << QStringLiteral(" http://a.cn/x.mp3") << false;
    // A full Unicode fold reads the long s as "s"; no server does.
    QTest::newRow("long s") << QStringLiteral("httpſ://a.cn/x.mp3") << false;
    QTest::newRow("path") << QStringLiteral("/m/http://x.mp3") << false;
    QTest::newRow("empty") << QString() << false;
}

void TstText::webAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, web);
    // Three forms of one address, held to the same answer. The 歌 in the first row is B8 E8 in
    // GB18030 and E6 AD 8C in UTF-8, and neither may change the result. QStringView picks the
    // overload for text.
    QCOMPARE(isWebAddress(QStringView(address)), web);
    // Bytes and text follow the one rule: a record's GB18030 bytes, or UTF-8.
    QCOMPARE(isWebAddress(toGbk(address)), web);
    QCOMPARE(isWebAddress(address.toUtf8()), web);
}

void TstText::importedText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("encoding"); // TextEncoding
    QTest::addColumn<int>("bomLength");
    const int utf8 = int(TextEncoding::Utf8), utf16Le = int(TextEncoding::Utf16Le),
              utf16Be = int(TextEncoding::Utf16Be), gb = int(TextEncoding::Gb18030), big5 = int(TextEncoding::Big5);
    QTest::newRow("UTF-8") << QByteArray("\xE6\xAD\x8C\r\n") << QStringLiteral("歌\r\n") << utf8 << 0;
    QTest::newRow("GBK") << QByteArray("\xB8\xE8\n") << QStringLiteral("歌\n") << gb << 0;
    // Overlong forms and encoded surrogates are no UTF-8: the file is GBK.
    QTest::newRow("overlong") << QByteArray("\xC1\xBF") << QStringLiteral("量") << gb << 0;
    // A lax UTF-8 reader would take these three bytes for U+D800, and C1 BF in the row above for
    // U+007F. Refused as UTF-8, they read as the pair ED A0 and a lone 80, the euro sign.
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << QStringLiteral("頎€") << gb << 0;
    // One mark is taken off, three bytes; the second is part of the text.
    QTest::newRow("UTF-8 BOM, U+FEFF kept after it")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF\xE6\xAD\x8C") << QStringLiteral("\uFEFF歌") << utf8 << 3;
    QTest::newRow("GB18030 BOM") << QByteArray("\x84\x31\x95\x33\xB8\xE8") << QStringLiteral("歌") << gb << 4;
    // The length 7 is given since the literal holds a zero byte, where a C string would end. After
    // the mark come 4C 6B, 0A 00 and a single x, half a UTF-16 unit, which shows as U+FFFD.
    QTest::newRow("UTF-16LE, odd last byte")
        << QByteArray("\xFF\xFE\x4C\x6B\x0A\x00x", 7) << QStringLiteral("歌\n\uFFFD") << utf16Le << 2;
    QTest::newRow("UTF-16BE") << QByteArray("\xFE\xFF\x6B\x4C", 4) << QStringLiteral("歌") << utf16Be << 2;
    // A broken character does not swallow the line break after it.
    QTest::newRow("broken GBK, line kept")
        << QByteArray("\xB8\r\n\xB8\xE8") << QStringLiteral("\uFFFD\r\n歌") << gb << 0;
    // The mark settles on UTF-8, so the broken character cannot turn the file into GBK. E6 AD
    // lacks its third byte, and each of the two shows as a U+FFFD of its own.
    QTest::newRow("broken UTF-8 after BOM, line kept")
        << QByteArray("\xEF\xBB\xBF\xE6\xAD\n\xE6\xAD\x8C") << QStringLiteral("\uFFFD\uFFFD\n歌") << utf8 << 3;
    // With nothing to judge, empty input counts as UTF-8 without a mark.
    QTest::newRow("empty") << QByteArray() << QString() << utf8 << 0;
    QTest::newRow("Big5") << QByteArray("[ar:\xA9P\xB5\xD8\xB0\xB7]\r\n\xB1\xDF\xAD\xB7")
                          << QStringLiteral("[ar:周華健]\r\n晚風") << big5 << 0;
    // B1 before the line break is half a character. It must neither take the CR with it nor
    // overturn the guess that the other lines support.
    QTest::newRow("broken Big5, line kept") << QByteArray("[ar:\xA9P\xB5\xD8\xB0\xB7]\r\n\xB1\r\n\xB1\xDF\xAD\xB7")
                                            << QStringLiteral("[ar:周華健]\r\n\uFFFD\r\n晚風") << big5 << 0;
}

void TstText::importedText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(int, encoding);
    QFETCH(int, bomLength);
    // The form and the text come from separate calls on the same bytes, so a row fails if the two
    // functions disagree about the encoding.
    const TextForm form = detectTextForm(bytes);
    QCOMPARE(int(form.encoding), encoding);
    QCOMPARE(form.bomLength, bomLength);
    QCOMPARE(decodeImportedText(bytes), text);
}

// A forced encoding replaces the guess but not the mark: rows with a byte order mark expect the
// mark's encoding whatever is forced.
void TstText::importedTextForced_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("forced"); // TagEncoding
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("encoding"); // TextEncoding
    QTest::addColumn<int>("bomLength");
    const QByteArray big5 = "[ar:\xA9P\xB5\xD8\xB0\xB7]";
    // The three pairs A9 50, B5 D8 and B0 B7 are valid in both encodings. Without a choice the
    // same bytes give 周華健, as the last row shows.
    QTest::newRow("GBK over the Big5 guess")
        << big5 << int(TagEncoding::Gbk) << QStringLiteral("[ar:㏄地胺]") << int(TextEncoding::Gb18030) << 0;
    QTest::newRow("Big5 over a tie") << QByteArray("\xC2\xC5\xB2\xB4\xB7\xFA\n") << int(TagEncoding::Big5)
                                     << QStringLiteral("藍眼睛\n") << int(TextEncoding::Big5) << 0;
    QTest::newRow("Latin-1") << QByteArray("[ar:Bj\xF6rk]\r\nJ\xF3ga") << int(TagEncoding::Latin1)
                             << QStringLiteral("[ar:Björk]\r\nJóga") << int(TextEncoding::Latin1) << 0;
    // B8 cannot begin a UTF-8 character, so it becomes one U+FFFD, and the lines around it are
    // unharmed.
    QTest::newRow("UTF-8 with a broken line, the others kept")
        << QByteArray("\xE6\xAD\x8C\n\xB8\n\xE6\xAD\x8C") << int(TagEncoding::Utf8) << QStringLiteral("歌\n\uFFFD\n歌")
        << int(TextEncoding::Utf8) << 0;
    // A byte order mark is the writer's word, not a guess.
    QTest::newRow("a UTF-8 BOM wins") << QByteArray("\xEF\xBB\xBF\xE6\xAD\x8C") << int(TagEncoding::Big5)
                                      << QStringLiteral("歌") << int(TextEncoding::Utf8) << 3;
    QTest::newRow("a UTF-16LE BOM wins") << QByteArray("\xFF\xFE\x4C\x6B", 4) << int(TagEncoding::Gbk)
                                         << QStringLiteral("歌") << int(TextEncoding::Utf16Le) << 2;
    QTest::newRow("auto is the rule") << big5 << int(TagEncoding::Auto) << QStringLiteral("[ar:周華健]")
                                      << int(TextEncoding::Big5) << 0;
}

void TstText::importedTextForced()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, forced);
    QFETCH(QString, text);
    QFETCH(int, encoding);
    QFETCH(int, bomLength);
    const TextForm form = detectTextForm(bytes, TagEncoding(forced));
    QCOMPARE(int(form.encoding), encoding);
    QCOMPARE(form.bomLength, bomLength);
    QCOMPARE(decodeImportedText(bytes, TagEncoding(forced)), text);
}

// A query matches when neighbouring characters of the name can use up its letters, starting from
// some character and not just the first. A Chinese character takes itself, its whole syllable or
// its initial, and the last one reached may be half typed.
void TstText::pinyin_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("expected");
    const QString zjl = QStringLiteral("周杰伦");
    QTest::newRow("initials") << zjl << QStringLiteral("zjl") << true;
    QTest::newRow("full pinyin") << zjl << QStringLiteral("zhoujielun") << true;
    // Splits as z, j, lun: short and full forms may be mixed from one character to the next.
    QTest::newRow("initials then full") << zjl << QStringLiteral("zjlun") << true;
    QTest::newRow("full then initials") << zjl << QStringLiteral("zhoujl") << true;
    QTest::newRow("two-letter initial") << zjl << QStringLiteral("zhjl") << true;
    QTest::newRow("half a syllable, as while typing") << zjl << QStringLiteral("zhoujielu") << true;
    QTest::newRow("from the second character") << zjl << QStringLiteral("jl") << true;
    QTest::newRow("blanks part syllables") << zjl << QStringLiteral("zhou jie lun") << true;
    QTest::newRow("chinese typed as chinese") << zjl << QStringLiteral("杰伦") << true;
    QTest::newRow("chinese then pinyin") << zjl << QStringLiteral("周jl") << true;
    // 伦 does not follow 周 directly, and a character in between cannot be passed over.
    QTest::newRow("skipping a character") << zjl << QStringLiteral("zl") << false;
    QTest::newRow("wrong order") << zjl << QStringLiteral("ljz") << false;
    QTest::newRow("one letter too many") << zjl << QStringLiteral("zjlx") << false;
    QTest::newRow("longer than the name") << zjl << QStringLiteral("zhoujielunzhoujielun") << false;
    // 杰 and 洁 are both read jie, but a typed Chinese character stands for itself, not for its
    // sound.
    QTest::newRow("another character") << QStringLiteral("周洁伦") << QStringLiteral("周杰") << false;
    // hou is the tail of zhou, and a match in pinyin begins where a syllable begins. In a Latin
    // word it may begin anywhere, as the row with yond shows.
    QTest::newRow("letter inside a syllable") << zjl << QStringLiteral("hou") << false;
    QTest::newRow("latin is not pinyin") << QStringLiteral("Zhou Jie Lun") << QStringLiteral("zjl") << false;
    QTest::newRow("empty query") << zjl << QString() << true;
    QTest::newRow("blank query") << zjl << QStringLiteral("  ") << true;
    QTest::newRow("empty name") << QString() << QStringLiteral("a") << false;

    // 乐 is read le or yue, and both must find it whichever the word calls for; 重 and 行 in the rows
    // below are of the same kind. lue is no reading of it, so yinlue fails.
    QTest::newRow("yinle") << QStringLiteral("音乐") << QStringLiteral("yinle") << true;
    QTest::newRow("yinyue") << QStringLiteral("音乐") << QStringLiteral("yinyue") << true;
    QTest::newRow("kuaile") << QStringLiteral("快乐") << QStringLiteral("kl") << true;
    QTest::newRow("chongqing") << QStringLiteral("重庆森林") << QStringLiteral("chongqing") << true;
    QTest::newRow("zhong of the same") << QStringLiteral("重庆森林") << QStringLiteral("zhongq") << true;
    QTest::newRow("yin and hang") << QStringLiteral("银行") << QStringLiteral("yinhang") << true;
    QTest::newRow("yin and xing") << QStringLiteral("银行") << QStringLiteral("yinxing") << true;
    QTest::newRow("no such reading") << QStringLiteral("音乐") << QStringLiteral("yinlue") << false;

    // ü may be typed as v or as plain u.
    QTest::newRow("ü as v") << QStringLiteral("绿色") << QStringLiteral("lvse") << true;
    QTest::newRow("ü as u") << QStringLiteral("绿色") << QStringLiteral("luse") << true;
    QTest::newRow("apostrophe") << QStringLiteral("西安") << QStringLiteral("xi'an") << true;

    QTest::newRow("simplified finds traditional") << QStringLiteral("周華健-朋友") << QStringLiteral("周华健") << true;
    QTest::newRow("traditional finds simplified") << QStringLiteral("周华健-朋友") << QStringLiteral("周華健") << true;
    QTest::newRow("pinyin of traditional") << QStringLiteral("周華健") << QStringLiteral("zhouhuaj") << true;
    QTest::newRow("traditional, whole phrase") << QStringLiteral("愛與誠") << QStringLiteral("爱与诚") << true;
    // Readings must also be taken from the character as written: wu belongs to 於, and going
    // through the simplified form alone would miss it.
    QTest::newRow("reading of the traditional form only") << QStringLiteral("於菟") << QStringLiteral("wutu") << true;
    QTest::newRow("traditional, pinyin") << QStringLiteral("張學友-吻別") << QStringLiteral("zxywb") << true;

    // Full-width letters and digits fold to ASCII; these four rows try that on the side of the
    // query and on the side of the name.
    QTest::newRow("full-width query") << zjl << QStringLiteral("ＺＪＬ") << true;
    QTest::newRow("full-width name") << QStringLiteral("ＢＥＹＯＮＤ") << QStringLiteral("beyond") << true;
    QTest::newRow("full-width digits in name") << QStringLiteral("２００２年的第一场雪") << QStringLiteral("2002") << true;
    QTest::newRow("full-width digits in query") << QStringLiteral("2002年的第一场雪") << QStringLiteral("２００２n") << true;

    const QString beyond = QStringLiteral("Beyond-海阔天空");
    QTest::newRow("latin upper case") << beyond << QStringLiteral("BEYOND") << true;
    QTest::newRow("latin inside a word") << beyond << QStringLiteral("yond") << true;
    // The dash may be left out, typed in the middle or typed first, as this row and the next two
    // show. h, k, t, k are the initials of 海阔天空.
    QTest::newRow("over the dash") << beyond << QStringLiteral("beyondhktk") << true;
    QTest::newRow("with the dash") << beyond << QStringLiteral("beyond-hk") << true;
    QTest::newRow("from the dash") << beyond << QStringLiteral("-海阔") << true;
    QTest::newRow("plain substring") << beyond << QStringLiteral("Beyond-海阔") << true;
    QTest::newRow("latin then chinese") << beyond << QStringLiteral("yond海") << true;
    QTest::newRow("chinese part") << beyond << QStringLiteral("hktk") << true;
    // b does not stand for Beyond: initials belong to Chinese characters, and Latin words have to
    // be typed letter by letter.
    QTest::newRow("latin word by initial") << beyond << QStringLiteral("bhktk") << false;
    QTest::newRow("accented letter, other case") << QStringLiteral("Édith Piaf") << QStringLiteral("éDITH") << true;

    // The digits match as typed, then n, d, d stand for 年的第.
    QTest::newRow("digits then pinyin") << QStringLiteral("2002年的第一场雪") << QStringLiteral("2002ndd") << true;
    QTest::newRow("chinese numerals by pinyin") << QStringLiteral("2002年的第一场雪") << QStringLiteral("dycx") << true;
    QTest::newRow("digit is not its chinese numeral") << QStringLiteral("第一场雪") << QStringLiteral("d1") << false;
    QTest::newRow("track number and blank") << QStringLiteral("01 晴天.mp3") << QStringLiteral("01qt") << true;

    // Outside the basic plane: two UTF-16 units, one character.
    QTest::newRow("supplementary character") << QStringLiteral("咬\U0002C317") << QStringLiteral("yaohe") << true;
    // y and h must go to two characters, although the name has three UTF-16 units.
    QTest::newRow("supplementary, initials") << QStringLiteral("咬\U0002C317") << QStringLiteral("yh") << true;
    QTest::newRow("supplementary typed") << QStringLiteral("咬\U0002C317") << QStringLiteral("\U0002C317") << true;

    // Past the longest spelt query: plain text of the folded name only.
    const QString longName = QString(70, u'a') + QStringLiteral("周杰伦");
    // 71 characters, found as plain text with A folded to a. The last row of the table has the
    // same length with z in place of 周 and must fail, as pinyin is not tried at that length.
    QTest::newRow("long query, plain") << longName << (QString(70, u'A') + QStringLiteral("周")) << true;
    const QString longTitle = QStringLiteral("Für Elise (Ludwig van Beethoven) - Klavierstück in a minor WoO 59, Live at the Royal Albert Hall, London");
    QTest::newRow("long query with blanks") << longTitle << longTitle.toUpper() << true;
    QTest::newRow("long query, pinyin") << longName << (QString(70, u'a') + QStringLiteral("z")) << false;
}

void TstText::pinyin()
{
    QFETCH(QString, name);
    QFETCH(QString, query);
    QFETCH(bool, expected);
    QCOMPARE(pinyinMatches(name, query), expected);
}

void TstText::pinyinIndexIsReusable()
{
    // One index answers every keystroke, and one query every name.
    const PinyinIndex index(QStringLiteral("周杰伦-七里香"));
    const QString typed = QStringLiteral("zjl-qlx");
    // Tries z, zj, zjl, zjl- and so on up to seven characters, the queries that arise while
    // typing. Each must match, or a list filtered at every key would lose the name halfway.
    for (qsizetype n = 1; n <= typed.size(); ++n)
        QVERIFY2(pinyinMatches(index, PinyinQuery(typed.left(n))), qPrintable(typed.left(n)));
    QVERIFY(!pinyinMatches(index, PinyinQuery(QStringLiteral("zjl-qlxx"))));
    // One query put to three names, as a search through a list does. 七里 ends before the x and must
    // not match.
    const PinyinQuery query(QStringLiteral("qlx"));
    QVERIFY(pinyinMatches(index, query));
    QVERIFY(!pinyinMatches(PinyinIndex(QStringLiteral("七里")), query));
    QVERIFY(pinyinMatches(PinyinIndex(QStringLiteral("七里香")), query));
}

void TstText::pinyinFindsEverySubstring()
{
    // Typed as shown, any piece of a name finds it: blanks, signs, digits,
    // Traditional and full-width forms and characters outside the basic plane.
    const QStringList names = {QStringLiteral("03. 周華健 - 朋友 (Live)"), QStringLiteral("Ｓ．Ｈ．Ｅ-不想长大"),
                               QStringLiteral("咬\U0002C317 'n' Roll, 乐 & 重"), QStringLiteral("  -·- ")};
    for (const QString &name : names) {
        const PinyinIndex index(name);
        // Counted in code points, so no piece can begin or end in the middle of a surrogate pair.
        const QList<uint> chars = name.toUcs4();
        for (qsizetype from = 0; from < chars.size(); ++from) {
            // Each start with each length that fits: the last name has 6 characters and gives 6 +
            // 5 + 4 + 3 + 2 + 1 = 21 pieces.
            for (qsizetype n = 1; from + n <= chars.size(); ++n) {
                const QString piece = QString::fromUcs4(reinterpret_cast<const char32_t *>(chars.constData() + from), n);
                QVERIFY2(pinyinMatches(index, PinyinQuery(piece)), qPrintable(name + u'|' + piece));
            }
        }
    }
}

void TstText::big5OrGbk_data()
{
    // One Traditional Chinese text in both encodings (made with iconv): GBK
    // has these characters too, in pairs that Big5 also takes.
    QTest::addColumn<QByteArray>("big5");
    QTest::addColumn<QByteArray>("gbk");
    QTest::addColumn<QString>("text");
    QTest::newRow("M3U list") << QByteArray("#EXTM3U\r\n#EXTINF:215,\xA4\xFD\xB5\xE1 - \xAC\xF5\xA8\xA7\r\n\xA4\xFD\xB5"
                                            "\xE1-\xAC\xF5\xA8\xA7.mp3\r\n#EXTINF:240,\xB1i\xBE\xC7\xA4\xCD - "
                                            "\xA7k\xA7O\r\n\xB1i\xBE\xC7\xA4\xCD-\xA7k\xA7O.mp3\r\n")
                              << QByteArray("#EXTM3U\r\n#EXTINF:215,\xCD\xF5\xB7\xC6 - \xBCt\xB6\xB9\r\n\xCD\xF5\xB7"
                                            "\xC6-\xBCt\xB6\xB9.mp3\r\n#EXTINF:240,\x8F\x88\x8CW\xD3\xD1 - "
                                            "\xCE\xC7\x84\x65\r\n\x8F\x88\x8CW\xD3\xD1-\xCE\xC7\x84\x65.mp3\r\n")
                              << QStringLiteral("#EXTM3U\r\n#EXTINF:215,王菲 - 紅豆\r\n王菲-紅豆.mp3\r\n"
                                                "#EXTINF:240,張學友 - 吻別\r\n張學友-吻別.mp3\r\n");
    // Second bytes that are also hex digits are written as escapes, C8 41 for instance: a plain A
    // after the escape for C8 would be read as part of it. Letters such as P or L end the escape
    // and can stand as they are.
    QTest::newRow("lyrics") << QByteArray("[ar:\xA9P\xB5\xD8\xB0\xB7]\r\n[00:05.00]\xB1\xDF\xAD\xB7\xA7j\xB9L\xC2\xC2"
                                          "\xB5\xF3\xAA\xBA\xBFO\r\n[00:10.20]\xA7\xDA\xAD\xCC\xBB\xA1\xA6n\xA9\xFA"
                                          "\xA4\xD1\xA6\x41\xA8\xA3")
                            << QByteArray("[ar:\xD6\xDC\xC8\x41\xBD\xA1]\r\n[00:05.00]\xCD\xED\xEFL\xB4\xB5\xDF^\xC5"
                                          "\x66\xBD\xD6\xB5\xC4\x9F\xF4\r\n[00:10.20]\xCE\xD2\x82\x83\xD5\x66\xBA"
                                          "\xC3\xC3\xF7\xCC\xEC\xD4\xD9\xD2\x8A")
                            << QStringLiteral(
                                   "[ar:周華健]\r\n[00:05.00]晚風吹過舊街的燈\r\n[00:10.20]我們說好明天再見");
    QTest::newRow("names") << QByteArray("\xBEH\xC4R\xA7g - \xA4\xEB\xABG\xA5N\xAA\xED\xA7\xDA\xAA\xBA\xA4\xDF\n"
                                         "\xA9P\xB5\xD8\xB0\xB7-\xB1\xDF\xAD\xB7.mp3")
                           << QByteArray("\xE0\x87\xFB\x90\xBE\xFD - \xD4\xC2\xC1\xC1\xB4\xFA\xB1\xED\xCE\xD2\xB5"
                                         "\xC4\xD0\xC4\n\xD6\xDC\xC8\x41\xBD\xA1-\xCD\xED\xEFL.mp3")
                           << QStringLiteral("鄧麗君 - 月亮代表我的心\n周華健-晚風.mp3");
    // Six bytes, the least evidence in this table. The Big5 ones, A9 50 B5 D8 B0 B7, are valid GBK
    // too, so validity alone cannot decide.
    QTest::newRow("three characters") << QByteArray("\xA9P\xB5\xD8\xB0\xB7") << QByteArray("\xD6\xDC\xC8\x41\xBD\xA1")
                                      << QStringLiteral("周華健");
}

// Neither call is told an encoding: both byte strings must lead to the one text.
void TstText::big5OrGbk()
{
    QFETCH(QByteArray, big5);
    QFETCH(QByteArray, gbk);
    QFETCH(QString, text);
    QCOMPARE(decodeImportedText(big5), text);
    QCOMPARE(decodeImportedText(gbk), text);
}

void TstText::tagEncoding_data()
{
    QTest::addColumn<QList<QByteArray>>("texts");
    QTest::addColumn<TagEncoding>("encoding");
    QTest::addColumn<QStringList>("read"); // what the texts read as then
    // The texts serve as input, once written() has turned them into bytes, and as the expected
    // reading. That suits rows whose guess brings the texts back; the two rows where it does not
    // fill the columns by hand.
    const auto row = [](const char *name, const QStringList &texts, TagEncoding writtenAs, TagEncoding guess) {
        QTest::newRow(name) << written(texts, writtenAs) << guess << texts;
    };
    const auto latin1 = TagEncoding::Latin1, gbk = TagEncoding::Gbk, big5 = TagEncoding::Big5, utf8 = TagEncoding::Utf8;

    // Western names: an accented letter among ASCII letters. Read as pairs,
    // most of them are GBK characters, and Big5 ones too.
    row("Björk, Jóga", {QStringLiteral("Jóga"), QStringLiteral("Björk"), QStringLiteral("Homogenic")}, latin1, latin1);
    // The bytes are 4A F3 67 61, and F3 67 is a valid GBK pair: being decodable is not enough to
    // be taken for GBK.
    row("Jóga alone", {QStringLiteral("Jóga")}, latin1, latin1);
    row("Motörhead", {QStringLiteral("Ace of Spades"), QStringLiteral("Motörhead")}, latin1, latin1);
    row("Mötley Crüe", {QStringLiteral("Dr. Feelgood"), QStringLiteral("Mötley Crüe")}, latin1, latin1);
    row("Édith Piaf", {QStringLiteral("Non, je ne regrette rien"), QStringLiteral("Édith Piaf")}, latin1, latin1);
    row("Sigur Rós, Ágætis byrjun",
        {QStringLiteral("Svefn-g-englar"), QStringLiteral("Sigur Rós"), QStringLiteral("Ágætis byrjun")}, latin1,
        latin1);
    row("Für Elise", {QStringLiteral("Für Elise"), QStringLiteral("Beethoven")}, latin1, latin1);
    row("Señorita", {QStringLiteral("Señorita"), QStringLiteral("Shawn Mendes")}, latin1, latin1);
    row("Æon", {QStringLiteral("Æon")}, latin1, latin1);
    row("Ça ira", {QStringLiteral("Ça ira")}, latin1, latin1);
    // Two accented letters in a row between ASCII letters.
    row("Canção do Mar", {QStringLiteral("Canção do Mar"), QStringLiteral("Dulce Pontes")}, latin1, latin1);
    // A last lone byte is no GBK nor Big5.
    row("Beyoncé", {QStringLiteral("Crazy in Love"), QStringLiteral("Beyoncé"), QStringLiteral("Dangerously")}, latin1,
        latin1);
    // ASCII reads the same in these encodings, so the text does not hang on the guess; Latin-1 is
    // the answer expected.
    row("ASCII", {QStringLiteral("Yesterday"), QStringLiteral("The Beatles")}, latin1, latin1);

    // GBK from mainland taggers, with what today's repair already read right.
    row("GBK names", {QStringLiteral("后来"), QStringLiteral("刘若英"), QStringLiteral("我等你")}, gbk, gbk);
    // Two bytes, BA F3, are all there is to go by. They cannot be UTF-8, where BA does not begin a
    // character.
    row("a lone 后", {QStringLiteral("后")}, gbk, gbk);
    // 喆 is GBK's own, not GB2312.
    row("陶喆", {QStringLiteral("爱很简单"), QStringLiteral("陶喆")}, gbk, gbk);
    row("陶喆 alone", {QStringLiteral("陶喆")}, gbk, gbk);
    // Traditional forms in GBK take ASCII letters as trail bytes (學 8C 57,
    // 華 C8 41), amid other characters.
    row("traditional forms in GBK", {QStringLiteral("張學友"), QStringLiteral("劉德華")}, gbk, gbk);
    // One pair followed by a four-byte code, which must still count as GBK.
    row("GB18030 four-byte", {QStringLiteral("歌\u3400")}, gbk, gbk);
    row("kana and Chinese", {QStringLiteral("夏色"), QStringLiteral("ゆず")}, gbk, gbk);
    row("Chinese beside ASCII", {QStringLiteral("后来 (Live版)"), QStringLiteral("刘若英")}, gbk, gbk);
    // CB B5 is also UTF-8, for a modifier letter no title is made of.
    row("说: GBK that is UTF-8 by chance", {QStringLiteral("说")}, gbk, gbk);
    // D6 AE D2 BB: a Hebrew accent and a Cyrillic letter in UTF-8; C2 BC: ¼.
    row("之一: GBK that is UTF-8 by chance", {QStringLiteral("之一")}, gbk, gbk);
    row("录: GBK that is UTF-8 by chance", {QStringLiteral("录")}, gbk, gbk);

    // Big5 from Taiwan and Hong Kong: all of it reads as GB18030 without a
    // fault, into wrong or private-use characters.
    row("周華健", {QStringLiteral("朋友"), QStringLiteral("周華健")}, big5, big5);
    row("周華健 alone", {QStringLiteral("周華健")}, big5, big5);
    row("張學友", {QStringLiteral("吻別"), QStringLiteral("張學友")}, big5, big5);
    row("劉德華", {QStringLiteral("忘情水"), QStringLiteral("劉德華")}, big5, big5);
    row("王菲", {QStringLiteral("紅豆"), QStringLiteral("王菲")}, big5, big5);
    row("你好", {QStringLiteral("你好")}, big5, big5);
    // A5 58: a common character, though its trail byte is a letter.
    row("出 alone", {QStringLiteral("出")}, big5, big5);
    // 華健 is B5 D8 B0 B7, common characters in both: GBK's, as more tags
    // are. The tag's Big5 lyrics settle it.
    QTest::newRow("華健 alone: GBK") << written({QStringLiteral("華健")}, big5) << gbk
                                     << QStringList{QStringLiteral("地胺")};
    // The texts are judged together: the long third one tips the tag to Big5, and the title, taken
    // for GBK when alone in the row above, follows it.
    row("華健 with its lyrics", {QStringLiteral("華健"), QStringLiteral("我總算學會了 如何去愛\n你好")}, big5, big5);

    // UTF-8 in a Latin-1 frame.
    row("UTF-8 Björk", {QStringLiteral("Björk")}, utf8, utf8);
    // ö is C3 B6 and ü is C3 BC, valid GBK pairs as well. Here UTF-8 must win, unlike in the rows
    // above where Chinese text happens to be valid UTF-8.
    row("UTF-8 Mötley Crüe", {QStringLiteral("Mötley Crüe"), QStringLiteral("Dr. Feelgood")}, utf8, utf8);
    row("UTF-8 周杰伦", {QStringLiteral("七里香"), QStringLiteral("周杰伦")}, utf8, utf8);
    row("UTF-8 Кино", {QStringLiteral("Группа крови"), QStringLiteral("Кино")}, utf8, utf8);

    // One text that is no GBK nor Big5 keeps the tag as it is.
    const QList<QByteArray> broken{toGbk(u"后来"), QByteArray("\x81")};
    // 81 has no second byte. The whole tag then stays Latin-1, including 后来, whose own bytes would
    // have read well as GBK, and 81 itself becomes U+0081.
    QTest::newRow("one text no GBK") << broken << latin1
                                     << QStringList{QString::fromLatin1(broken[0]), QStringLiteral("\u0081")};
}

void TstText::tagEncoding()
{
    QFETCH(QList<QByteArray>, texts);
    QFETCH(TagEncoding, encoding);
    QFETCH(QStringList, read);
    // The guess sees the texts together, while decoding goes text by text with the one encoding.
    // QCOMPARE leaves the function on a mismatch, so the readings are compared only when the guess
    // was right.
    QCOMPARE(guessTagEncoding(texts), encoding);
    QStringList decoded;
    for (const QByteArray &t : texts)
        decoded.append(decodeTagText(t, encoding));
    QCOMPARE(decoded, read);
}

// What the user's choice reads the bytes as, right or wrong.
void TstText::forcedTagEncoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<TagEncoding>("encoding");
    QTest::addColumn<QString>("text");
    // A9 50 B5 D8 B0 B7, the bytes that the next four rows read in different ways.
    const QByteArray big5 = written({QStringLiteral("周華健")}, TagEncoding::Big5)[0];
    QTest::newRow("Big5 as Big5") << big5 << TagEncoding::Big5 << QStringLiteral("周華健");
    QTest::newRow("Big5 as GBK") << big5 << TagEncoding::Gbk << QStringLiteral("\u33C4地胺");
    QTest::newRow("Big5 as Latin-1") << big5 << TagEncoding::Latin1 << QString::fromLatin1(big5);
    // decodeTagText() makes no guess for Auto but reads Latin-1; a caller who wants the guess has
    // to take it from guessTagEncoding() first.
    QTest::newRow("Auto is Latin-1") << big5 << TagEncoding::Auto << QString::fromLatin1(big5);
    QTest::newRow("UTF-8") << QByteArray("Bj\xC3\xB6rk") << TagEncoding::Utf8 << QStringLiteral("Björk");
    // A broken last character shows, in each encoding.
    QTest::newRow("half Big5") << QByteArray("ab\xA4") << TagEncoding::Big5 << QStringLiteral("ab\uFFFD");
    QTest::newRow("half GBK") << QByteArray("ab\xD6") << TagEncoding::Gbk << QStringLiteral("ab\uFFFD");
    QTest::newRow("half UTF-8") << QByteArray("ab\xC3") << TagEncoding::Utf8 << QStringLiteral("ab\uFFFD");
    // F6 cannot stand in UTF-8: that one byte becomes one U+FFFD, and the r after it is kept.
    QTest::newRow("Latin-1 as UTF-8") << QByteArray("Bj\xF6rk") << TagEncoding::Utf8 << QStringLiteral("Bj\uFFFDrk");
}

void TstText::forcedTagEncoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(TagEncoding, encoding);
    QFETCH(QString, text);
    QCOMPARE(decodeTagText(bytes, encoding), text);
}

// The .moc include has to follow in this .cpp file because the Q_OBJECT class is declared here and
// not in a header.
QTEST_GUILESS_MAIN(TstText)
#include "tst_text.moc"
