/*
 * Checks how a song card becomes an e-mail, stage by stage. composeBody turns the card's fields
 * into HTML lines, bodyBytes turns lines into GBK bytes, parseRecipients splits the address box,
 * and headerBytes and rfc822Date write the header. The stages are compared with exact text or
 * bytes at fixed places. The header test goes further: it joins header, blank line and body and
 * gives the whole message to Python through decode(), so an independent mail parser has to read
 * back what went in. The tests share no state.
 */
#include "mail/SongMessage.h"
#include "text/Gbk.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace lumora::mail;

namespace {

// Fields other than the nicknames and the two lists keep their defaults. bodyLines counts on that
// when it expects an empty song name.
SongCard card(QStringList greeting, QStringList lyrics)
{
    SongCard c;
    c.senderNickname = QStringLiteral("小明");
    c.recipientNickname = QStringLiteral("小红");
    c.greetingLines = std::move(greeting);
    c.lyricsLines = std::move(lyrics);
    return c;
}

// The message as Python's email package reads it.
QJsonObject decode(const QByteArray &message)
{
    // The folder and the message in it go when dir leaves scope, so the script has to finish
    // before this function returns. A failure at any step gives an empty object, which the caller
    // has to check for.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("message.eml")));
    if (!file.open(QIODevice::WriteOnly) || file.write(message) != message.size())
        return {};
    // Closing flushes the buffered bytes, so the script finds the complete message when it opens
    // the file by name.
    file.close();
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(LUMORA_SOURCE_DIR "/tests/mail/decode_message.py"), file.fileName()});
    // waitForFinished is false both when python3 cannot be started and when 30 seconds have
    // passed. The script's error output goes to the test log, because the empty result alone would
    // not tell the cause.
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        qWarning() << python.readAllStandardError();
        return {};
    }
    // Output that is not a JSON object also ends up as an empty object here.
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name has a partner
// ending in _data runs once for each row that partner adds.
class TstSongMessage : public QObject
{
    Q_OBJECT

private slots:
    void bodyLines_data();
    void bodyLines();
    void bodyFields();
    void hostileFieldsStayText();
    void bodyBytes();
    void recipients_data();
    void recipients();
    void headersReadByAMailParser_data();
    void headersReadByAMailParser();
    void date_data();
    void date();
};

// The fixed part of the page has 31 lines, and each greeting or lyrics line adds one: 31 + 2 + 3 =
// 36. The empty second greeting line counts too.
void TstSongMessage::bodyLines_data()
{
    QTest::addColumn<QStringList>("greeting");
    QTest::addColumn<QStringList>("lyrics");
    QTest::addColumn<int>("count");
    QTest::newRow("no greeting, no lyrics") << QStringList() << QStringList() << 31;
    QTest::newRow("two greeting, three lyrics lines")
        << QStringList{QStringLiteral("生日快乐"), QString()}
        << QStringList{QStringLiteral("今天我"), QStringLiteral("寒夜里看雪飘过"), QStringLiteral("怀着冷却了的心窝")}
        << 36;
}

// Pins the page by line index, so a line added to or dropped from the fixed part shows up here.
// Indexes up to 23 do not depend on the card's lists; later ones move down with the greeting and
// the lyrics.
void TstSongMessage::bodyLines()
{
    QFETCH(QStringList, greeting);
    QFETCH(QStringList, lyrics);
    QFETCH(int, count);
    const QStringList body = composeBody(card(greeting, lyrics));
    // A wrong count ends the test here, before the at() calls below could run past the end of the
    // list.
    QCOMPARE(body.size(), count);
    // Line numbers count from 1, as a reader of the message does.
    QCOMPARE(body.at(14), QStringLiteral("小明"));
    QCOMPARE(body.at(19), QString()); // the song name box was empty
    QCOMPARE(body.at(23), QStringLiteral("小红：<BR><BR>"));
    // The lambda builds the expected lines in place. An empty greeting line still becomes a line
    // with its BR tag, and without a greeting both sides are empty lists.
    QCOMPARE(body.mid(24, greeting.size()), [&] {
        QStringList l;
        for (const QString &g : greeting)
            l << g + QStringLiteral("<BR>");
        return l;
    }());
    // Four fixed lines lie between greeting and lyrics, the last of them opening the table cell.
    // With two greeting lines the lyrics start at 24 + 2 + 4 = 30 and the closing line follows
    // three lyrics lines at 33. With neither, the closing line itself is at 28.
    const qsizetype lyricsAt = 24 + greeting.size() + 4;
    QCOMPARE(body.at(lyricsAt - 1).left(4), QStringLiteral("<TD "));
    for (qsizetype i = 0; i < lyrics.size(); ++i)
        QCOMPARE(body.at(lyricsAt + i), lyrics.at(i) + QStringLiteral("<BR>"));
    QCOMPARE(body.at(lyricsAt + lyrics.size()), QStringLiteral("</font></TD></TR>"));
    QCOMPARE(body.first(), QStringLiteral("<html><head>"));
    QCOMPARE(body.last(), QStringLiteral("</TD></TR></TABLE></center></div></body></html>"));
}

// The card has no greeting and no lyrics, so the later indexes are fixed as well: the player line
// is at 24 + 0 + 1 = 25 and the line with the site link at 29.
void TstSongMessage::bodyFields()
{
    SongCard c = card({}, {});
    c.songName = QStringLiteral("刘德华-忘情水");
    c.songAddress = QStringLiteral("http://music.example.com/a b.rm");
    c.downloadLink = QStringLiteral("http://lumora.example.com/get");
    c.siteLink = QStringLiteral("http://lumora.example.com/");
    c.siteCaption = QStringLiteral("露摩拉<首页>");
    const QStringList body = composeBody(c);
    QCOMPARE(body.at(16),
             QStringLiteral("通过 <a href=\"http://lumora.example.com/get\">Lumora</a> 给您送了首</font></TD></TR>"));
    QCOMPARE(body.at(18),
             QStringLiteral("<a href=\"http://music.example.com/a b.rm\"><font color=\"#FF0000\" size=\"2\"><center>"));
    QCOMPARE(body.at(19), QStringLiteral("刘德华-忘情水"));
    // An address with a blank is quoted after src=, or its second part would be an attribute of its own.
    QVERIFY(
        body.at(25).startsWith(QStringLiteral("<DIV id=utt><EMBED height=60 id=lshdic src=\"http://music.example.com/a "
                                              "b.rm\" type=audio/x-pn-realaudio-plugin ")));
    // The EMBED tag opened on the line before goes on here, so these two lines have to stay
    // neighbours.
    QVERIFY(body.at(26).startsWith(QStringLiteral("  console=")));
    QVERIFY(body.at(29).contains(QStringLiteral("<a href=\"http://lumora.example.com/\">露摩拉&lt;首页&gt;</a>")));

    // A plain address stays unquoted, as cards have always been.
    c.songAddress = QStringLiteral("http://music.example.com/wqs.rm");
    QVERIFY(composeBody(c).at(25).startsWith(
        QStringLiteral("<DIV id=utt><EMBED height=60 id=lshdic src=http://music.example.com/wqs.rm type=")));
}

// Puts markup characters into the text fields and both addresses and expects them all to come out
// as plain text. Joining the lines lets the checks ignore where in the page a field lands.
void TstSongMessage::hostileFieldsStayText()
{
    SongCard c = card({QStringLiteral("<script>alert(1)</script>")}, {QStringLiteral("a & b < c")});
    c.senderNickname = QStringLiteral("<b>小明</b>");
    c.recipientNickname = QStringLiteral("\"小红\"");
    c.songName = QStringLiteral("<img src=http://t.example/track.gif>");
    c.songAddress = QStringLiteral("x onmouseover=alert(1) \"><a href=http://phish.example>");
    c.downloadLink = QStringLiteral("http://d.example/\" onclick=\"x");
    const QString body = composeBody(c).join(u'\n');
    // These pieces could appear only if a field had left its text or its attribute value. The word
    // onmouseover may stay, since it is part of the quoted address; a raw double quote after it
    // may not.
    for (const char *markup :
         {"<script", "<b>小", "<img", "onmouseover=alert(1) \"", "<a href=http://phish", "\" onclick=\""})
        QVERIFY2(!body.contains(QString::fromUtf8(markup)), markup);
    // The checks from here on make sure that the fields are kept in escaped form and not simply
    // dropped.
    QVERIFY(body.contains(QStringLiteral("&lt;img src=http://t.example/track.gif&gt;")));
    QVERIFY(body.contains(QStringLiteral("a &amp; b &lt; c<BR>")));
    QVERIFY(body.contains(
        QStringLiteral("src=\"x onmouseover=alert(1) &quot;&gt;&lt;a href=http://phish.example&gt;\" type=")));
}

void TstSongMessage::bodyBytes()
{
    const QStringList lines{QStringLiteral("<html>"), QStringLiteral("小红："), QString(), QStringLiteral("€")};
    // The full name is needed because the slot of the same name hides the function inside this
    // class. The empty third line still gets its own CR LF, which gives two pairs in a row.
    const QByteArray bytes = lumora::mail::bodyBytes(lines);
    // GBK for the Chinese text, the full-width colon as A3 BA, CR LF after
    // every line; a character outside GBK keeps its GB18030 form.
    QCOMPARE(bytes, QByteArray("<html>\r\n\xD0\xA1\xBA\xEC\xA3\xBA\r\n\r\n\xA2\xE3\r\n"));
}

// Commas outside quotes separate the entries, blanks around an entry are cut, and entries with
// nothing in them are dropped. A name may stand before the angle brackets, with or without quotes,
// or in parentheses after the address.
void TstSongMessage::recipients_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QList<Recipient>>("expected");
    using L = QList<Recipient>;
    const auto r = [](const char *name, const char *address) {
        return Recipient{QString::fromUtf8(name), QString::fromUtf8(address)};
    };
    QTest::newRow("two bare, spaces around")
        << QStringLiteral("  a@x.com ,  b@y.com  ") << L{r("", "a@x.com"), r("", "b@y.com")};
    QTest::newRow("empty entries") << QStringLiteral(",a@x.com,, ,") << L{r("", "a@x.com")};
    QTest::newRow("comma in a quoted name")
        << QStringLiteral("\"Li, Ming\" <li@x.com>, b@y.com") << L{r("Li, Ming", "li@x.com"), r("", "b@y.com")};
    QTest::newRow("name in parentheses") << QStringLiteral("zs@x.com (张三)") << L{r("张三", "zs@x.com")};
    QTest::newRow("single quotes") << QStringLiteral("'王芳' <wf@y.com>") << L{r("王芳", "wf@y.com")};
    QTest::newRow("name without quotes") << QStringLiteral("王芳 <wf@y.com>") << L{r("王芳", "wf@y.com")};
}

void TstSongMessage::recipients()
{
    QFETCH(QString, box);
    QFETCH(QList<Recipient>, expected);
    const QList<Recipient> actual = parseRecipients(box);
    // Comparing the sizes first keeps expected.at(i) in range in the loop.
    QCOMPARE(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i) {
        QCOMPARE(actual.at(i).name, expected.at(i).name);
        QCOMPARE(actual.at(i).address, expected.at(i).address);
    }
}

// The column "to" is the box text as typed, while names and addresses are what the parser must
// read back. Those two lists need the same length, because the test walks them with one index.
void TstSongMessage::headersReadByAMailParser_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("addresses");
    QTest::newRow("default subject, two addresses")
        << QStringLiteral("来自于Lumora的送歌") << QStringLiteral(" a@x.com , b@y.com ")
        << QStringList{QString(), QString()} << QStringList{QStringLiteral("a@x.com"), QStringLiteral("b@y.com")};
    // The third name holds a backslash and double quotes, which have a meaning of their own in an
    // address header. It comes back unchanged only if the header escapes or encodes them.
    QTest::newRow("named recipients") << QStringLiteral("Hello")
                                      << QStringLiteral("王芳 <wf@y.com>, zs@x.com (张三), Back\\slash \"Q\" <q@z.com>")
                                      << QStringList{QStringLiteral("王芳"), QStringLiteral("张三"),
                                                     QStringLiteral("Back\\slash \"Q\"")}
                                      << QStringList{QStringLiteral("wf@y.com"), QStringLiteral("zs@x.com"),
                                                     QStringLiteral("q@z.com")};
    // An encoded word in a header may be at most 75 characters long. These 40 characters take 80
    // bytes in GBK and 120 in UTF-8, so the subject needs several words, and none may end inside a
    // character.
    QTest::newRow("long subject")
        << QStringLiteral("送给你一首很好听的歌，希望你喜欢它，祝你天天开心，工作顺利，身体健康，万事如意！")
        << QStringLiteral("a@x.com") << QStringList{QString()} << QStringList{QStringLiteral("a@x.com")};
    // The line break has to travel encoded: the whole text must return as the subject, and no Bcc
    // may turn up among the header names.
    QTest::newRow("line break in subject") << QStringLiteral("a\r\nBcc: evil@x.com") << QStringLiteral("a@x.com")
                                           << QStringList{QString()} << QStringList{QStringLiteral("a@x.com")};
}

void TstSongMessage::headersReadByAMailParser()
{
    QFETCH(QString, subject);
    QFETCH(QString, to);
    QFETCH(QStringList, names);
    QFETCH(QStringList, addresses);
    MessageHeader h;
    h.from = QStringLiteral("me@example.com");
    h.subject = subject;
    h.to = parseRecipients(to);
    // A fixed time and offset keep the result independent of the machine's clock and time zone.
    h.date = QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3), QTimeZone(8 * 3600));
    const QStringList body{QStringLiteral("<html>小红：<BR>"), QStringLiteral("</html>")};
    // The lone CR LF is the blank line that ends the header.
    const QJsonObject m = decode(headerBytes(h) + "\r\n" + lumora::mail::bodyBytes(body));
    // Without this check a failed decode() would show up below as wrong header values.
    QVERIFY(!m.isEmpty());
    QCOMPARE(m.value(QLatin1String("defects")).toArray(), QJsonArray());
    QCOMPARE(m.value(QLatin1String("from")).toString(), QStringLiteral("me@example.com"));
    QCOMPARE(m.value(QLatin1String("subject")).toString(), subject);
    const QJsonArray parsed = m.value(QLatin1String("to")).toArray();
    QCOMPARE(parsed.size(), addresses.size());
    for (qsizetype i = 0; i < parsed.size(); ++i) {
        QCOMPARE(parsed.at(i).toArray().at(0).toString(), names.at(i));
        QCOMPARE(parsed.at(i).toArray().at(1).toString(), addresses.at(i));
    }
    QCOMPARE(m.value(QLatin1String("content_type")).toString(), QStringLiteral("text/html"));
    // isNull() is true for a JSON null but not for a missing key, so the script has to report the
    // charset and find none.
    QVERIFY(m.value(QLatin1String("charset")).isNull());
    // QDateTime compares moments, so another offset for the same instant would pass here. The
    // written offset is checked by date().
    QCOMPARE(QDateTime::fromString(m.value(QLatin1String("date")).toString(), Qt::ISODate), h.date);
    // Fixes both the set of header lines and their order. The extra parentheses keep the
    // preprocessor from splitting the list at its commas.
    QCOMPARE(m.value(QLatin1String("header_names")).toVariant().toStringList(),
             (QStringList{QStringLiteral("From"), QStringLiteral("Subject"), QStringLiteral("To"),
                          QStringLiteral("Content-Type"), QStringLiteral("Date")}));
    // bodyBytes ends the last line too, which join() does not, hence the added CR LF.
    QCOMPARE(m.value(QLatin1String("body")).toString(), body.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

// The day is written without a leading zero, the time and the offset with them. The western offset
// of 12600 seconds is 3 hours 30 minutes and gives -0330; UTC is written as +0000.
void TstSongMessage::date_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("east, one-digit day") << QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3), QTimeZone(8 * 3600))
                                         << QByteArray("Tue, 5 Mar 2024 09:07:03 +0800");
    QTest::newRow("west, half hour") << QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59), QTimeZone(-(3 * 3600 + 1800)))
                                     << QByteArray("Sun, 31 Dec 2023 23:59:59 -0330");
    QTest::newRow("UTC") << QDateTime(QDate(2026, 12, 15), QTime(0, 0, 0), QTimeZone::utc())
                         << QByteArray("Tue, 15 Dec 2026 00:00:00 +0000");
}

void TstSongMessage::date()
{
    QFETCH(QDateTime, when);
    QFETCH(QByteArray, expected);
    QCOMPARE(rfc822Date(when), expected);
}

// The moc file is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_MAIN(TstSongMessage)
#include "tst_songmessage.moc"
