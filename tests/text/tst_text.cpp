#include "text/ByteAddress.h"
#include "text/Gbk.h"
#include "text/ImportedText.h"
#include "text/StrToInt.h"
#include "text/TagEncoding.h"

#include <QStringEncoder>
#include <QTest>

using namespace lumora::text;

Q_DECLARE_METATYPE(lumora::text::TagEncoding)

namespace {

// The bytes a tagger writes for `texts` in `encoding`, as a tag reader hands
// them out of fields marked Latin-1.
QList<QByteArray> written(const QStringList &texts, TagEncoding encoding)
{
    QList<QByteArray> out;
    for (const QString &t : texts) {
        if (encoding == TagEncoding::Gbk) {
            out.append(toGbk(t));
        } else if (encoding == TagEncoding::Big5) {
            QStringEncoder big5("Big5");
            out.append(big5.encode(t));
        } else if (encoding == TagEncoding::Utf8) {
            out.append(t.toUtf8());
        } else {
            out.append(t.toLatin1());
        }
    }
    return out;
}

} // namespace

class TstText : public QObject
{
    Q_OBJECT

private slots:
    void gbkBytes_data();
    void gbkBytes();
    void trailingHalfCharacterIsVisible();
    void wholeCharPrefix_data();
    void wholeCharPrefix();
    void byteAddresses_data();
    void byteAddresses();
    void webAddresses_data();
    void webAddresses();
    void importedText_data();
    void importedText();
    void strToInt_data();
    void strToInt();
    void tagEncoding_data();
    void tagEncoding();
    void forcedTagEncoding_data();
    void forcedTagEncoding();
};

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
}

void TstText::gbkBytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(toGbk(text), bytes);
    QCOMPARE(fromGbk(bytes), text);
}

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

void TstText::wholeCharPrefix_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("expected");
    QTest::newRow("fits") << QByteArray("abc") << 5 << 3;
    QTest::newRow("ascii cut") << QByteArray("abcdef") << 4 << 4;
    QTest::newRow("before double byte") << QByteArray("a\xD6\xD0") << 2 << 1;
    QTest::newRow("after double byte") << QByteArray("a\xD6\xD0") << 3 << 3;
    QTest::newRow("inside four bytes") << QByteArray("a\x94\x39\xFC\x36") << 4 << 1;
    QTest::newRow("after four bytes") << QByteArray("a\x94\x39\xFC\x36") << 5 << 5;
    QTest::newRow("second byte 0x30-0x39 counts as four") << QByteArray("\x81\x30\x81\x30xy") << 3 << 0;
    QTest::newRow("lone lead byte at end") << QByteArray("ab\xD6") << 3 << 2;
    QTest::newRow("zero") << QByteArray("abc") << 0 << 0;
}

void TstText::wholeCharPrefix()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, max);
    QFETCH(int, expected);
    QCOMPARE(lumora::text::wholeCharPrefix(bytes, max), expected);
}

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
    QTest::newRow("negative hex") << QStringLiteral("-$10") << true << -16;
    QTest::newRow("leading zero") << QStringLiteral("012") << true << 12;
    QTest::newRow("max") << QStringLiteral("2147483647") << true << 2147483647;
    QTest::newRow("min") << QStringLiteral("-2147483648") << true << int(-2147483648LL);
    QTest::newRow("overflow") << QStringLiteral("2147483648") << false << 0;
    QTest::newRow("trailing blank") << QStringLiteral("12 ") << false << 0;
    QTest::newRow("decimal point") << QStringLiteral("1.5") << false << 0;
    QTest::newRow("empty") << QString() << false << 0;
    QTest::newRow("sign only") << QStringLiteral("-") << false << 0;
    QTest::newRow("prefix only") << QStringLiteral("$") << false << 0;
    QTest::newRow("hex digit in decimal") << QStringLiteral("1a") << false << 0;
    QTest::newRow("full-width digits") << QStringLiteral("１２") << false << 0;
}

void TstText::strToInt()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, value);
    const auto result = lumora::text::strToInt(text);
    QCOMPARE(result.has_value(), valid);
    if (valid)
        QCOMPARE(*result, value);
}

void TstText::byteAddresses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QString>("shown");     // as a file name
    QTest::addColumn<QByteArray>("record"); // as a path in a list record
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
    QCOMPARE(isWebAddress(bytes), bytes.startsWith("http://"));
}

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
              utf16Be = int(TextEncoding::Utf16Be), gb = int(TextEncoding::Gb18030);
    QTest::newRow("UTF-8") << QByteArray("\xE6\xAD\x8C\r\n") << QStringLiteral("歌\r\n") << utf8 << 0;
    QTest::newRow("GBK") << QByteArray("\xB8\xE8\n") << QStringLiteral("歌\n") << gb << 0;
    // Overlong forms and encoded surrogates are no UTF-8: the file is GBK.
    QTest::newRow("overlong") << QByteArray("\xC1\xBF") << QStringLiteral("量") << gb << 0;
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << QStringLiteral("頎\uFFFD") << gb << 0;
    QTest::newRow("UTF-8 BOM, U+FEFF kept after it")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF\xE6\xAD\x8C") << QStringLiteral("\uFEFF歌") << utf8 << 3;
    QTest::newRow("GB18030 BOM") << QByteArray("\x84\x31\x95\x33\xB8\xE8") << QStringLiteral("歌") << gb << 4;
    QTest::newRow("UTF-16LE, odd last byte")
        << QByteArray("\xFF\xFE\x4C\x6B\x0A\x00x", 7) << QStringLiteral("歌\n\uFFFD") << utf16Le << 2;
    QTest::newRow("UTF-16BE") << QByteArray("\xFE\xFF\x6B\x4C", 4) << QStringLiteral("歌") << utf16Be << 2;
    // A broken character does not swallow the line break after it.
    QTest::newRow("broken GBK, line kept")
        << QByteArray("\xB8\r\n\xB8\xE8") << QStringLiteral("\uFFFD\r\n歌") << gb << 0;
    QTest::newRow("broken UTF-8 after BOM, line kept")
        << QByteArray("\xEF\xBB\xBF\xE6\xAD\n\xE6\xAD\x8C") << QStringLiteral("\uFFFD\uFFFD\n歌") << utf8 << 3;
    QTest::newRow("empty") << QByteArray() << QString() << utf8 << 0;
}

void TstText::importedText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(int, encoding);
    QFETCH(int, bomLength);
    const TextForm form = detectTextForm(bytes);
    QCOMPARE(int(form.encoding), encoding);
    QCOMPARE(form.bomLength, bomLength);
    QCOMPARE(decodeImportedText(bytes), text);
}

void TstText::tagEncoding_data()
{
    QTest::addColumn<QList<QByteArray>>("texts");
    QTest::addColumn<TagEncoding>("encoding");
    QTest::addColumn<QStringList>("read"); // what the texts read as then
    const auto row = [](const char *name, const QStringList &texts, TagEncoding writtenAs, TagEncoding guess) {
        QTest::newRow(name) << written(texts, writtenAs) << guess << texts;
    };
    const auto latin1 = TagEncoding::Latin1, gbk = TagEncoding::Gbk, big5 = TagEncoding::Big5, utf8 = TagEncoding::Utf8;

    // Western names: an accented letter among ASCII letters. Read as pairs,
    // most of them are GBK characters, and Big5 ones too.
    row("Björk, Jóga", {QStringLiteral("Jóga"), QStringLiteral("Björk"), QStringLiteral("Homogenic")}, latin1, latin1);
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
    row("ASCII", {QStringLiteral("Yesterday"), QStringLiteral("The Beatles")}, latin1, latin1);

    // GBK from mainland taggers, with what today's repair already read right.
    row("GBK names", {QStringLiteral("后来"), QStringLiteral("刘若英"), QStringLiteral("我等你")}, gbk, gbk);
    row("a lone 后", {QStringLiteral("后")}, gbk, gbk);
    // 喆 is GBK's own, not GB2312.
    row("陶喆", {QStringLiteral("爱很简单"), QStringLiteral("陶喆")}, gbk, gbk);
    row("陶喆 alone", {QStringLiteral("陶喆")}, gbk, gbk);
    // Traditional forms in GBK take ASCII letters as trail bytes (學 8C 57,
    // 華 C8 41), amid other characters.
    row("traditional forms in GBK", {QStringLiteral("張學友"), QStringLiteral("劉德華")}, gbk, gbk);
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
    row("華健 with its lyrics", {QStringLiteral("華健"), QStringLiteral("我總算學會了 如何去愛\n你好")}, big5, big5);

    // UTF-8 in a Latin-1 frame.
    row("UTF-8 Björk", {QStringLiteral("Björk")}, utf8, utf8);
    row("UTF-8 Mötley Crüe", {QStringLiteral("Mötley Crüe"), QStringLiteral("Dr. Feelgood")}, utf8, utf8);
    row("UTF-8 周杰伦", {QStringLiteral("七里香"), QStringLiteral("周杰伦")}, utf8, utf8);
    row("UTF-8 Кино", {QStringLiteral("Группа крови"), QStringLiteral("Кино")}, utf8, utf8);

    // One text that is no GBK nor Big5 keeps the tag as it is.
    const QList<QByteArray> broken{toGbk(u"后来"), QByteArray("\x81")};
    QTest::newRow("one text no GBK") << broken << latin1
                                     << QStringList{QString::fromLatin1(broken[0]), QStringLiteral("\u0081")};
}

void TstText::tagEncoding()
{
    QFETCH(QList<QByteArray>, texts);
    QFETCH(TagEncoding, encoding);
    QFETCH(QStringList, read);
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
    const QByteArray big5 = written({QStringLiteral("周華健")}, TagEncoding::Big5)[0];
    QTest::newRow("Big5 as Big5") << big5 << TagEncoding::Big5 << QStringLiteral("周華健");
    QTest::newRow("Big5 as GBK") << big5 << TagEncoding::Gbk << QStringLiteral("\u33C4地胺");
    QTest::newRow("Big5 as Latin-1") << big5 << TagEncoding::Latin1 << QString::fromLatin1(big5);
    QTest::newRow("Auto is Latin-1") << big5 << TagEncoding::Auto << QString::fromLatin1(big5);
    QTest::newRow("UTF-8") << QByteArray("Bj\xC3\xB6rk") << TagEncoding::Utf8 << QStringLiteral("Björk");
    // A broken last character shows, in each encoding.
    QTest::newRow("half Big5") << QByteArray("ab\xA4") << TagEncoding::Big5 << QStringLiteral("ab\uFFFD");
    QTest::newRow("half GBK") << QByteArray("ab\xD6") << TagEncoding::Gbk << QStringLiteral("ab\uFFFD");
    QTest::newRow("half UTF-8") << QByteArray("ab\xC3") << TagEncoding::Utf8 << QStringLiteral("ab\uFFFD");
    QTest::newRow("Latin-1 as UTF-8") << QByteArray("Bj\xF6rk") << TagEncoding::Utf8 << QStringLiteral("Bj\uFFFDrk");
}

void TstText::forcedTagEncoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(TagEncoding, encoding);
    QFETCH(QString, text);
    QCOMPARE(decodeTagText(bytes, encoding), text);
}

QTEST_GUILESS_MAIN(TstText)
#include "tst_text.moc"
