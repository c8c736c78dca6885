/*
 * These tests drive a real SmtpClient against a scripted SMTP server on the loopback address and
 * check both ends of the conversation. A script maps a step of the dialogue to the reply the
 * server gives there; steps it leaves out are answered so that the delivery can go on. A test
 * builds a delivery, attaches its signal spies, calls send() and lets the event loop run until
 * finished arrives, then compares the signals with what the server recorded. The client can report
 * finished before the server has seen the connection close, so the server's disconnection count is
 * usually polled before its command list is read. The TLS cases also make a throwaway certificate
 * and change the process-wide TLS defaults for the length of one test.
 */
#include "mail/SmtpClient.h"
#include "support/ScriptedSmtpServer.h"
#include "support/TestUtil.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace lumora::mail;
using testutil::ScriptedSmtpServer;

namespace {

using Script = QHash<QByteArray, QByteArray>;

// Builds the delivery shared by the tests, which change single fields where they need to. Two
// recipients make a complete dialogue show two RCPT commands, so a test can tell whether the
// client stopped after the first.
SmtpDelivery delivery(quint16 port, QList<QByteArray> body = {"<html>", "</html>"})
{
    SmtpDelivery d;
    d.host = QStringLiteral("127.0.0.1");
    d.port = port;
    d.user = QStringLiteral("lumora");
    d.password = QStringLiteral("s3cret");
    d.from = QStringLiteral("me@example.com");
    d.recipients = {QStringLiteral("a@example.com"), QStringLiteral("b@example.com")};
    // The header ends with its last line's CR LF and has no blank line after it. The client adds
    // the separator, as the message compared in dialogue() shows.
    d.header = "From: me@example.com\r\nSubject: test\r\n";
    d.bodyLines = std::move(body);
    return d;
}

// Runs one delivery to the end, letting the connection go as soon as the
// server has taken the message.
struct Run
{
    // Must be constructed before send(), since a spy records only what is emitted after it is
    // attached. The spies refer to the client, so the client has to outlive this object.
    explicit Run(SmtpClient &client)
        : failed(&client, &SmtpClient::failed)
        , finished(&client, &SmtpClient::finished)
        , worked(&client, &SmtpClient::worked)
        , began(&client, &SmtpClient::workBegan)
        , ended(&client, &SmtpClient::workEnded)
        , delivered(&client, &SmtpClient::delivered)
    {
        // Without this connection a successful delivery would stay open and finished would not
        // come by itself. The delivered spy was attached first, so it has recorded the signal
        // before quit() runs. The connection belongs to the client and not to this object: a
        // second Run on the same client adds a second one.
        QObject::connect(&client, &SmtpClient::delivered, &client, &SmtpClient::quit);
    }
    QSignalSpy failed, finished, worked, began, ended, delivered;
};

// A certificate for 127.0.0.1, made for this run, and the default TLS
// configuration trusting it for as long as the guard lives.
struct TestCertificate
{
    // Runs the openssl command line tool to write a self-signed certificate and its key into the
    // temporary directory, then loads both into memory. Returns false if the tool is absent, takes
    // over a minute or fails, or if its output can't be read; certificate and key are usable only
    // after true.
    bool make()
    {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                       dir.filePath(QStringLiteral("key.pem")), QStringLiteral("-out"),
                       dir.filePath(QStringLiteral("cert.pem")), QStringLiteral("-subj"),
                       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-days"), QStringLiteral("1")});
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
            return false;
        const auto certificates = QSslCertificate::fromPath(dir.filePath(QStringLiteral("cert.pem")));
        QFile keyFile(dir.filePath(QStringLiteral("key.pem")));
        if (certificates.size() != 1 || !keyFile.open(QIODevice::ReadOnly))
            return false;
        certificate = certificates.first();
        key = QSslKey(&keyFile, QSsl::Rsa);
        return !key.isNull();
    }
    // Returns a guard that puts the previous default configuration back when it is destroyed. The
    // caller has to keep it in a named variable, as a discarded result would undo the change at
    // once. With false nothing is added, so the self-signed certificate fails verification, but
    // the guard is returned all the same.
    auto trust(bool trusted)
    {
        // New TLS sockets start from the default configuration, so trust() has to be called before
        // the client under test is created.
        const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
        if (trusted) {
            QSslConfiguration config = saved;
            config.addCaCertificates({certificate});
            QSslConfiguration::setDefaultConfiguration(config);
        }
        // The saved configuration is captured by value, so the guard doesn't depend on this object
        // staying alive.
        return qScopeGuard([saved] { QSslConfiguration::setDefaultConfiguration(saved); });
    }

    // Deleted with its contents when the object goes; certificate and key have been read by then
    // and don't need the files.
    QTemporaryDir dir;
    QSslCertificate certificate;
    QSslKey key;
};

} // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data supplies the rows
// for the slot of the same name without it. Renaming one of a pair without the other separates the
// test from its rows.
class TstSmtpClient : public QObject
{
    Q_OBJECT

private slots:
    void dialogue_data();
    void dialogue();
    void failures_data();
    void failures();
    void dotStuffingAndProgress();
    void lineBreaksInsideBodyLines();
    void loginRefusedOnlyByTheServer_data();
    void loginRefusedOnlyByTheServer();
    void boundedReplies_data();
    void boundedReplies();
    void floodAfterAcceptanceEndsTheConnection();
    void silentServerTimesOut();
    void connectionHeldAfterAcceptance();
    void unreachableServer();
    void startTlsBeforeLogin();
    void addressWithALineBreakIsRefused();
    void unencryptedLoginNeedsConsent_data();
    void unencryptedLoginNeedsConsent();
    void implicitTlsFromTheFirstByte();
    void startTlsWithVerifiedCertificate_data();
    void startTlsWithVerifiedCertificate();
    void hostAndPort_data();
    void hostAndPort();
};

// Each row pairs a server script with the exact commands a successful delivery must send. The rows
// differ mainly in whether the EHLO reply offers LOGIN, because that decides whether the login
// steps appear between RSET and MAIL.
void TstSmtpClient::dialogue_data()
{
    QTest::addColumn<Script>("script");
    QTest::addColumn<QList<QByteArray>>("verbs");

    const QList<QByteArray> plain{"EHLO", "RSET", "MAIL", "RCPT", "RCPT", "DATA", "QUIT"};
    // The two words after AUTH are the client's answers to the user and password prompts. The
    // server records them as commands like any other line.
    const QList<QByteArray> login{"EHLO", "RSET", "AUTH", "bHVtb3Jh", "czNjcmV0",
                                  "MAIL", "RCPT", "RCPT", "DATA",     "QUIT"};
    // AUTH is offered here, but not with LOGIN among its methods. The client then skips the login
    // and goes on to MAIL instead of failing.
    QTest::newRow("no LOGIN offered") << Script{{"EHLO", "250-test.local\r\n250-AUTH PLAIN CRAM-MD5\r\n250 SIZE 1000"}}
                                      << plain;
    QTest::newRow("LOGIN offered") << Script{{"EHLO", "250-test.local\r\n250-SIZE 1000\r\n250 AUTH PLAIN LOGIN"}}
                                   << login;
    QTest::newRow("old AUTH= form") << Script{{"EHLO", "250-test.local\r\n250 AUTH=LOGIN"}} << login;
    // The first line of an EHLO reply carries the server's name and greeting, and extensions start
    // on the second. The words AUTH LOGIN on that first line must therefore not count as an offer.
    QTest::newRow("LOGIN on the first line only")
        << Script{{"EHLO", "250-test.local AUTH LOGIN\r\n250 SIZE 1000"}} << plain;
    // A refused EHLO falls back to HELO, which brings no list of extensions, so no login follows.
    QTest::newRow("EHLO refused") << Script{{"EHLO", "502 command not implemented"}}
                                  << QList<QByteArray>{"EHLO", "HELO", "RSET", "MAIL", "RCPT", "RCPT", "DATA", "QUIT"};
    QTest::newRow("refused RSET goes on") << Script{{"EHLO", "250 test.local"}, {"RSET", "500 no"}} << plain;
    // The prompts' texts are not checked, only their codes.
    QTest::newRow("odd prompts") << Script{{"EHLO", "250-x\r\n250 AUTH LOGIN"},
                                           {"AUTH", "334 what?"},
                                           {"user", "334 and?"}}
                                 << login;
}

void TstSmtpClient::dialogue()
{
    // The Script alias is needed here: QFETCH is a macro and would split a written-out QHash type
    // at its comma.
    QFETCH(Script, script);
    QFETCH(QList<QByteArray>, verbs);
    ScriptedSmtpServer server(script);
    SmtpClient client;
    QSignalSpy connected(&client, &SmtpClient::connected);
    QSignalSpy handshake(&client, &SmtpClient::handshakeDone);
    Run run(client);
    client.send(delivery(server.port()));
    // wait() sees only signals emitted while it is waiting, so this relies on send() returning
    // before the delivery has finished.
    QVERIFY(run.finished.wait(5000));
    QCOMPARE(run.finished.first().first().toBool(), true);
    QCOMPARE(run.failed.size(), 0);
    QCOMPARE(run.delivered.size(), 1);
    QCOMPARE(connected.size(), 1);
    QCOMPARE(handshake.size(), 1);
    // quit() reports the end to the client's side at once, while the server may still have the
    // QUIT line to read. Comparing the commands before the disconnection could miss it.
    QTRY_COMPARE_WITH_TIMEOUT(server.disconnections, 1, 5000);
    QCOMPARE(server.verbs(), verbs);
    QVERIFY(server.commands.contains("MAIL FROM:<me@example.com>"));
    QVERIFY(server.commands.contains("RCPT TO:<a@example.com>"));
    // indexOf() gives -1 for a missing entry. The first address is known to be present, so a
    // missing second one makes the comparison fail instead of passing unnoticed.
    QVERIFY(server.commands.indexOf("RCPT TO:<a@example.com>") < server.commands.indexOf("RCPT TO:<b@example.com>"));
    // The stored message is the header, the blank line added by the client and each body line with
    // CR LF. The dot that ends the data is not part of it.
    QCOMPARE(server.messages, QList<QByteArray>{"From: me@example.com\r\nSubject: test\r\n\r\n<html>\r\n</html>\r\n"});
}

// Each row refuses one step and lists the stage and text the failure must carry, along with the
// commands sent up to that point. The stage is Connecting up to the EHLO or HELO reply and
// Delivering for login, envelope and data. In all these rows the client still says QUIT after the
// refusal.
void TstSmtpClient::failures_data()
{
    QTest::addColumn<Script>("script");
    QTest::addColumn<int>("stage");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<QByteArray>>("verbs");

    const auto connecting = int(SmtpClient::Stage::Connecting);
    const auto delivering = int(SmtpClient::Stage::Delivering);
    const QByteArray login = "250-test.local\r\n250 AUTH LOGIN";
    QTest::newRow("greeting refused") << Script{{"greeting", "554 go away"}} << connecting
                                      << QStringLiteral("554 go away") << QList<QByteArray>{"QUIT"};
    // When both greetings are refused, the text reported is that of the last reply, the one to
    // HELO.
    QTest::newRow("EHLO and HELO refused")
        << Script{{"EHLO", "500 no"}, {"HELO", "501 neither"}} << connecting << QStringLiteral("501 neither")
        << QList<QByteArray>{"EHLO", "HELO", "QUIT"};
    QTest::newRow("wrong password") << Script{{"EHLO", login}, {"password", "535 5.7.8 bad credentials"}} << delivering
                                    << QStringLiteral("535 5.7.8 bad credentials")
                                    << QList<QByteArray>{"EHLO", "RSET", "AUTH", "bHVtb3Jh", "czNjcmV0", "QUIT"};
    QTest::newRow("AUTH refused") << Script{{"EHLO", login}, {"AUTH", "504 not now"}} << delivering
                                  << QStringLiteral("504 not now") << QList<QByteArray>{"EHLO", "RSET", "AUTH", "QUIT"};
    QTest::newRow("sender refused") << Script{{"EHLO", "250 x"}, {"MAIL", "553 sender rejected"}} << delivering
                                    << QStringLiteral("553 sender rejected")
                                    << QList<QByteArray>{"EHLO", "RSET", "MAIL", "QUIT"};
    // The script answers by verb, so the first recipient is already refused. The single RCPT shows
    // that the client gives up the whole message and does not go on with the remaining recipients.
    QTest::newRow("recipient refused") << Script{{"EHLO", "250 x"}, {"RCPT", "550 5.1.1 no such user"}} << delivering
                                       << QStringLiteral("550 5.1.1 no such user")
                                       << QList<QByteArray>{"EHLO", "RSET", "MAIL", "RCPT", "QUIT"};
    // Of a reply with several lines only the last one becomes the failure text.
    QTest::newRow("DATA refused") << Script{{"EHLO", "250 x"}, {"DATA", "554-no\r\n554 really not"}} << delivering
                                  << QStringLiteral("554 really not")
                                  << QList<QByteArray>{"EHLO", "RSET", "MAIL", "RCPT", "RCPT", "DATA", "QUIT"};
    // The greeting has a success code but its single line is 8004 bytes long. The error text is
    // the client's own, as there is no refusal from the server to quote.
    QTest::newRow("endless reply line") << Script{{"greeting", "220 " + QByteArray(8000, 'x')}} << connecting
                                        << QStringLiteral("服务器的回复行过长") << QList<QByteArray>{"QUIT"};
    QTest::newRow("end of data refused") << Script{{"EHLO", "250 x"}, {".", "552 too big"}} << delivering
                                         << QStringLiteral("552 too big")
                                         << QList<QByteArray>{"EHLO", "RSET", "MAIL", "RCPT", "RCPT", "DATA", "QUIT"};
}

void TstSmtpClient::failures()
{
    QFETCH(Script, script);
    QFETCH(int, stage);
    QFETCH(QString, text);
    QFETCH(QList<QByteArray>, verbs);
    ScriptedSmtpServer server(script);
    SmtpClient client;
    Run run(client);
    client.send(delivery(server.port()));
    QVERIFY(run.finished.wait(5000));
    QCOMPARE(run.finished.first().first().toBool(), false);
    QCOMPARE(run.failed.size(), 1);
    QCOMPARE(int(run.failed.first().at(0).value<SmtpClient::Stage>()), stage);
    QCOMPARE(run.failed.first().at(1).toString(), text);
    QTRY_COMPARE_WITH_TIMEOUT(server.disconnections, 1, 5000);
    QCOMPARE(server.verbs(), verbs);
    // Only a refused end of data comes after the body; no failure is announced as a delivery.
    QCOMPARE(run.began.size(), text.startsWith(QLatin1String("552")) ? 1 : 0);
    QCOMPARE(run.delivered.size(), 0);
    // A failed delivery must leave the client idle, ready for another send().
    QVERIFY(!client.isBusy());
}

void TstSmtpClient::dotStuffingAndProgress()
{
    ScriptedSmtpServer server({{"EHLO", "250 x"}});
    SmtpClient client;
    Run run(client);
    // Only a dot at the start of a line is doubled: ".hidden" becomes "..hidden" and ".." becomes
    // "...", while "last." stays as it is. The server keeps the lines as they came over the wire,
    // so the extra dots are visible in its message.
    const QList<QByteArray> body{"first", ".hidden", "..", "last."};
    client.send(delivery(server.port(), body));
    QVERIFY(run.finished.wait(5000));
    QCOMPARE(run.failed.size(), 0);
    QCOMPARE(server.messages.size(), 1);
    QVERIFY(server.messages.first().endsWith("\r\n\r\nfirst\r\n..hidden\r\n...\r\nlast.\r\n"));
    // The count covers the body as written, extra dots included, and nothing else.
    const qint64 written = QByteArray("first\r\n..hidden\r\n...\r\nlast.\r\n").size();
    QCOMPARE(run.began.size(), 1);
    QCOMPARE(run.ended.size(), 1);
    QVERIFY(!run.worked.isEmpty());
    // The last report has to be the full size: 7 + 10 + 5 + 7 = 29 bytes, line ends included.
    QCOMPARE(run.worked.last().first().toLongLong(), written);
    qint64 previous = 0;
    for (const QList<QVariant> &args : std::as_const(run.worked)) {
        // The reports are running totals, not sizes of single writes. Each must be greater than
        // the one before, so a zero or repeated value fails.
        QVERIFY(args.first().toLongLong() > previous);
        previous = args.first().toLongLong();
    }
}

void TstSmtpClient::lineBreaksInsideBodyLines()
{
    // A song name from a list file may hold line breaks: they become lines of
    // their own, dot-stuffed, and never end the data or smuggle in commands.
    ScriptedSmtpServer server({{"EHLO", "250 x"}});
    SmtpClient client;
    Run run(client);
    // The first entry uses CR LF and the second uses bare LF and bare CR; each of the three counts
    // as one line break. CR LF must not count as two, or an empty line would appear in the message
    // compared below.
    client.send(delivery(server.port(), {"<p>song\r\n.\r\nRSET", "bare\n.\nQUIT\rlast"}));
    QVERIFY(run.finished.wait(5000));
    QCOMPARE(run.failed.size(), 0);
    QCOMPARE(server.messages.size(), 1);
    QVERIFY(server.messages.first().endsWith("\r\n\r\n<p>song\r\n..\r\nRSET\r\nbare\r\n..\r\nQUIT\r\nlast\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(server.disconnections, 1, 5000);
    // RSET and QUIT each appear once, from the client's own dialogue. A second one would mean that
    // body text had been read as a command.
    QCOMPARE(server.verbs(), (QList<QByteArray>{"EHLO", "RSET", "MAIL", "RCPT", "RCPT", "DATA", "QUIT"}));
}

void TstSmtpClient::loginRefusedOnlyByTheServer_data()
{
    QTest::addColumn<QByteArray>("passwordReply");
    QTest::addColumn<bool>("refused");
    QTest::newRow("535 from the server") << QByteArray("535 5.7.8 bad credentials") << true;
    // The word "silent" makes the server withhold its reply at that step, so the delivery fails on
    // the reply timeout instead of on a refusal.
    QTest::newRow("no answer") << QByteArray("silent") << false;
}

void TstSmtpClient::loginRefusedOnlyByTheServer()
{
    QFETCH(QByteArray, passwordReply);
    QFETCH(bool, refused);
    ScriptedSmtpServer server({{"EHLO", "250-test.local\r\n250 AUTH LOGIN"}, {"password", passwordReply}});
    SmtpClient client;
    client.setReplyTimeout(300);
    Run run(client);
    QSignalSpy loginRefused(&client, &SmtpClient::loginRefused);
    client.send(delivery(server.port()));
    QVERIFY(run.finished.wait(5000));
    QCOMPARE(run.failed.size(), 1);
    // Both rows fail, but only an actual refusal may raise loginRefused. A lost connection or slow
    // server says nothing about whether the password is right.
    QCOMPARE(loginRefused.size(), refused ? 1 : 0);
}

// Two limits are tested, one for a single line and one for a whole reply, each with its own error
// text. The rows place the excess at different steps, including points where the client isn't
// waiting for an answer.
void TstSmtpClient::boundedReplies_data()
{
    QTest::addColumn<Script>("script");
    QTest::addColumn<int>("stage");
    QTest::addColumn<QString>("text");

    const auto connecting = int(SmtpClient::Stage::Connecting);
    const auto delivering = int(SmtpClient::Stage::Delivering);
    const QString lineTooLong = QStringLiteral("服务器的回复行过长");
    const QString replyTooLong = QStringLiteral("服务器的回复过长");
    // The server ends each script entry with CR LF.
    const QByteArray flood = QByteArray("250-x\r\n").repeated(200000).chopped(2);
    // Each is sent in one write, so a line's place in a read is not its place in the reply.
    QTest::newRow("long line after a short one")
        << Script{{"greeting", "220-hi\r\n220 " + QByteArray(6000, 'x')}} << connecting << lineTooLong;
    // The overlong line sits between two valid ones, so checking only the first or last line of a
    // reply would miss it.
    QTest::newRow("long line inside the EHLO reply")
        << Script{{"EHLO", "250-a\r\n250-" + QByteArray(6000, 'x') + "\r\n250 AUTH LOGIN"}} << connecting
        << lineTooLong;
    // The flood has lost its final line end, so it is put back before the closing line. Even
    // though the reply does end properly, the client must give up on its size of about 1.4 million
    // bytes.
    QTest::newRow("endless continuation after EHLO")
        << Script{{"EHLO", flood + "\r\n250 x"}} << connecting << replyTooLong;
    // Each line is 4004 bytes and passes the line limit, but thirty of them add up to about
    // 120,000 bytes. This shows that the size of the reply is bounded and not just the length or
    // number of its lines.
    QTest::newRow("few lines, too many bytes")
        << Script{{"EHLO", ("250-" + QByteArray(4000, 'x') + "\r\n").repeated(30) + "250 x"}} << connecting
        << replyTooLong;
    QTest::newRow("long line after a short one at RCPT")
        << Script{{"EHLO", "250 x"}, {"RCPT", "250-ok\r\n250 " + QByteArray(6000, 'x')}} << delivering << lineTooLong;
    // Nothing is awaited while the body goes out: what comes meanwhile is bounded too.
    QTest::newRow("continuations during the body")
        << Script{{"EHLO", "250 x"}, {"DATA", "354 go\r\n" + flood}} << delivering << replyTooLong;
    // These are complete replies, not continuations of one, so a limit that started afresh with
    // each finished reply would not catch them.
    QTest::newRow("replies during the body")
        << Script{{"EHLO", "250 x"}, {"DATA", "354 go\r\n" + QByteArray("250 ok\r\n").repeated(100000).chopped(2)}}
        << delivering << replyTooLong;
}

void TstSmtpClient::boundedReplies()
{
    QFETCH(Script, script);
    QFETCH(int, stage);
    QFETCH(QString, text);
    ScriptedSmtpServer server(script);
    SmtpClient client;
    Run run(client);
    client.send(delivery(server.port()));
    QVERIFY(run.finished.wait(10000));
    QCOMPARE(run.finished.first().first().toBool(), false);
    QCOMPARE(run.failed.size(), 1);
    QCOMPARE(int(run.failed.first().at(0).value<SmtpClient::Stage>()), stage);
    QCOMPARE(run.failed.first().at(1).toString(), text);
    QCOMPARE(run.delivered.size(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(server.disconnections, 1, 10000);
    // Even in the rows where the flood comes during the body, the client must stop before ending
    // the data, so the server never has a complete message.
    QVERIFY(server.messages.isEmpty());
}

void TstSmtpClient::floodAfterAcceptanceEndsTheConnection()
{
    // While the connection is held after the 250, nothing is awaited: a
    // server that keeps talking is hung up on, and the delivery stands.
    ScriptedSmtpServer server({{"EHLO", "250 x"}, {".", "250 queued\r\n" + QByteArray("250-x\r\n").repeated(200000)}});
    // Run is not used here because it would call quit() on delivery, and the test needs the client
    // to end the connection by itself.
    SmtpClient client;
    QSignalSpy failed(&client, &SmtpClient::failed);
    QSignalSpy delivered(&client, &SmtpClient::delivered);
    QSignalSpy finished(&client, &SmtpClient::finished);
    client.send(delivery(server.port()));
    QVERIFY(finished.wait(10000)); // without quit()
    QCOMPARE(finished.first().first().toBool(), true);
    // Polled, so the check does not depend on whether delivered is emitted before or after
    // finished.
    QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 1, 5000);
    QCOMPARE(failed.size(), 0);
    QCOMPARE(server.messages.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(server.disconnections, 1, 10000);
    client.quit(); // too late: nothing happens
    QCOMPARE(finished.size(), 1);
}

void TstSmtpClient::silentServerTimesOut()
{
    // One silent step on each side of the stage boundary: without a greeting the failure belongs
    // to Connecting, without a reply to RCPT it belongs to Delivering. Each pass has its own
    // server and client, so the counts start at zero.
    for (const QByteArray &verb : {QByteArray("greeting"), QByteArray("RCPT")}) {
        ScriptedSmtpServer server({{"EHLO", "250 x"}, {verb, "silent"}});
        SmtpClient client;
        client.setReplyTimeout(300);
        Run run(client);
        client.send(delivery(server.port()));
        QVERIFY(run.finished.wait(5000));
        QCOMPARE(run.failed.size(), 1);
        QCOMPARE(run.failed.first().at(0).value<SmtpClient::Stage>(),
                 verb == "greeting" ? SmtpClient::Stage::Connecting : SmtpClient::Stage::Delivering);
        QTRY_COMPARE_WITH_TIMEOUT(server.disconnections, 1, 5000);
    }
}

void TstSmtpClient::connectionHeldAfterAcceptance()
{
    ScriptedSmtpServer server({{"EHLO", "250 x"}});
    SmtpClient client;
    // The spies are set up by hand, as Run would quit at delivery and leave no held connection to
    // observe.
    QSignalSpy delivered(&client, &SmtpClient::delivered);
    QSignalSpy finished(&client, &SmtpClient::finished);
    client.setReplyTimeout(200);
    client.send(delivery(server.port()));
    QVERIFY(delivered.wait(5000));
    // Only the server's 250 to the end of data announces the delivery.
    QCOMPARE(server.messages.size(), 1);
    // Held for longer than the reply limit: nothing is ended or given up meanwhile.
    QTest::qWait(500);
    QCOMPARE(finished.size(), 0);
    QVERIFY(!server.verbs().contains("QUIT"));
    client.quit();
    // No event loop runs between quit() and this check, so finished has to be emitted before
    // quit() returns. The QUIT command reaches the server only later, which is why the
    // disconnection is polled.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toBool(), true);
    QTRY_COMPARE_WITH_TIMEOUT(server.disconnections, 1, 5000);
    QCOMPARE(server.verbs().last(), QByteArray("QUIT"));
}

void TstSmtpClient::unreachableServer()
{
    const testutil::ClosedPort closed;
    QVERIFY(closed.port() != 0);
    SmtpClient client;
    Run run(client);
    QSignalSpy connected(&client, &SmtpClient::connected);
    client.send(delivery(closed.port()));
    QVERIFY(run.finished.wait(5000));
    QCOMPARE(connected.size(), 0);
    QCOMPARE(run.failed.size(), 1);
    QCOMPARE(run.failed.first().at(0).value<SmtpClient::Stage>(), SmtpClient::Stage::Connecting);
    // The text is only required not to be empty, unlike in the other failures, where the wording
    // comes from the script or from the client itself.
    QVERIFY(!run.failed.first().at(1).toString().isEmpty());
}

void TstSmtpClient::startTlsBeforeLogin()
{
    // The server offers STARTTLS: the client begins TLS before anything else,
    // and when that fails no password or message goes out in the clear.
    ScriptedSmtpServer server({{"EHLO", "250-test.local\r\n250-STARTTLS\r\n250 AUTH LOGIN"}});
    SmtpClient client;
    Run run(client);
    client.send(delivery(server.port()));
    QVERIFY(run.finished.wait(5000));
    QCOMPARE(server.tlsAttempts, 1);
    // After a failed handshake the client sends nothing more, not even QUIT. When STARTTLS is
    // merely refused, as below, the connection is still usable in plain and QUIT is sent.
    QCOMPARE(server.verbs(), (QList<QByteArray>{"EHLO", "STARTTLS"}));
    QCOMPARE(run.failed.size(), 1);
    QCOMPARE(run.failed.first().at(0).value<SmtpClient::Stage>(), SmtpClient::Stage::Connecting);

    // A refused STARTTLS is a failed handshake too, not a reason to go on in plain.
    ScriptedSmtpServer refusing(
        {{"EHLO", "250-test.local\r\n250-STARTTLS\r\n250 AUTH LOGIN"}, {"STARTTLS", "454 TLS not available"}});
    // The same client is used again after its failure. A new Run gives spies that start empty,
    // while those of the first one go on counting.
    Run again(client);
    client.send(delivery(refusing.port()));
    QVERIFY(again.finished.wait(5000));
    QCOMPARE(again.failed.first().at(1).toString(), QStringLiteral("454 TLS not available"));
    QTRY_COMPARE_WITH_TIMEOUT(refusing.disconnections, 1, 5000);
    QCOMPARE(refusing.verbs(), (QList<QByteArray>{"EHLO", "STARTTLS", "QUIT"}));
}

void TstSmtpClient::addressWithALineBreakIsRefused()
{
    ScriptedSmtpServer server({{"EHLO", "250 x"}});
    SmtpClient client;
    Run run(client);
    SmtpDelivery d = delivery(server.port());
    // Sent as it stands, this address would become two RCPT commands.
    d.recipients = {QStringLiteral("a@example.com"), QStringLiteral("b@example.com>\r\nRCPT TO:<evil@example.com")};
    client.send(d);
    QVERIFY(run.finished.wait(5000));
    QCOMPARE(run.failed.size(), 1);
    QCOMPARE(run.failed.first().at(0).value<SmtpClient::Stage>(), SmtpClient::Stage::Delivering);
    // The line break is shown as a single space, which keeps the message on one line.
    QCOMPARE(run.failed.first().at(1).toString(),
             QStringLiteral("无效的地址: b@example.com> RCPT TO:<evil@example.com"));
    QTRY_COMPARE_WITH_TIMEOUT(server.disconnections, 1, 5000);
    // The first recipient has already gone out when the second is refused, so one RCPT is
    // expected. No DATA follows, so the good address gets no message either.
    QCOMPARE(server.verbs(), (QList<QByteArray>{"EHLO", "RSET", "MAIL", "RCPT", "QUIT"}));
    QVERIFY(server.messages.isEmpty());
}

// The question is expected only if the server is not a trusted loopback one and the delivery
// carries no earlier permission. In the other rows the login goes ahead unasked.
void TstSmtpClient::unencryptedLoginNeedsConsent_data()
{
    QTest::addColumn<bool>("loopbackTrusted");
    QTest::addColumn<bool>("allowedBefore");
    QTest::addColumn<int>("answer"); // -1: no question expected; 0 no; 1 yes
    QTest::newRow("loopback server") << true << false << -1;
    QTest::newRow("remote server, no") << false << false << 0;
    QTest::newRow("remote server, yes") << false << false << 1;
    QTest::newRow("remote server, allowed before") << false << true << -1;
}

void TstSmtpClient::unencryptedLoginNeedsConsent()
{
    QFETCH(bool, loopbackTrusted);
    QFETCH(bool, allowedBefore);
    QFETCH(int, answer);
    // No STARTTLS offered (or stripped by someone on the way).
    ScriptedSmtpServer server({{"EHLO", "250-test.local\r\n250 AUTH LOGIN"}});
    SmtpClient client;
    client.setLoopbackTrusted(loopbackTrusted);
    // Shorter than the 500 ms pause below, so a reply timer left running during the question would
    // make the delivery fail there.
    client.setReplyTimeout(300);
    Run run(client);
    QSignalSpy question(&client, &SmtpClient::plainLoginQuestion);
    SmtpDelivery d = delivery(server.port());
    d.plainLoginAllowed = allowedBefore;
    client.send(d);
    if (answer >= 0) {
        QVERIFY(question.wait(5000));
        // Nothing of the login is sent while the user thinks, and the
        // reply limit does not run out meanwhile.
        QTest::qWait(500);
        QCOMPARE(server.verbs(), (QList<QByteArray>{"EHLO", "RSET"}));
        QCOMPARE(run.failed.size(), 0);
        client.answerPlainLogin(answer == 1);
    }
    // Polled instead of using wait(), because answerPlainLogin() may already have emitted
    // finished, and wait() would then miss it.
    QTRY_COMPARE_WITH_TIMEOUT(run.finished.size(), 1, 5000);
    QCOMPARE(question.size(), answer >= 0 ? 1 : 0);
    QTRY_COMPARE_WITH_TIMEOUT(server.disconnections, 1, 5000);
    if (answer == 0) {
        QCOMPARE(run.failed.size(), 1);
        QCOMPARE(run.failed.first().at(1).toString(), SmtpClient::plainLoginRefusedText());
        QCOMPARE(server.verbs(), (QList<QByteArray>{"EHLO", "RSET", "QUIT"}));
        // This is the line the client sends in answer to the password prompt. It must not appear
        // at all once the user has said no.
        QVERIFY(!server.commands.contains(QByteArray("czNjcmV0")));
    } else {
        QCOMPARE(run.failed.size(), 0);
        QVERIFY(server.commands.contains(QByteArray("czNjcmV0")));
        QCOMPARE(server.messages.size(), 1);
    }
}

void TstSmtpClient::implicitTlsFromTheFirstByte()
{
    if (!QSslSocket::supportsSsl())
        QSKIP("Qt has no TLS backend here");
    TestCertificate tls;
    QVERIFY2(tls.make(), "openssl could not make a certificate");
    // Has to come before the client is created and stay in scope to the end of the test. Otherwise
    // the client would reject the self-signed certificate.
    const auto restore = tls.trust(true);
    ScriptedSmtpServer server({{"EHLO", "250-test.local\r\n250 AUTH LOGIN"}});
    server.setTls(tls.certificate, tls.key);
    server.setImplicitTls(true);
    SmtpClient client;
    client.setLoopbackTrusted(false); // encrypted: nothing to ask
    Run run(client);
    QSignalSpy question(&client, &SmtpClient::plainLoginQuestion);
    SmtpDelivery d = delivery(server.port());
    d.implicitTls = true;
    client.send(d);
    QVERIFY(run.finished.wait(10000));
    QCOMPARE(run.failed.size(), 0);
    QCOMPARE(question.size(), 0);
    QCOMPARE(server.messages.size(), 1);
    QVERIFY(server.commands.contains(QByteArray("czNjcmV0")));
    // The server lists the commands that came over TLS separately. Equal lists mean that none came
    // in plain, the first EHLO included.
    QCOMPARE(server.tlsCommands, server.commands); // the password above all

    QVERIFY(usesImplicitTls(465));
    QVERIFY(!usesImplicitTls(25));
    QVERIFY(!usesImplicitTls(587));
}

void TstSmtpClient::startTlsWithVerifiedCertificate_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QByteArray>("startTlsReply");
    QTest::newRow("trusted certificate") << true << QByteArray("220 ready");
    QTest::newRow("untrusted certificate") << false << QByteArray("220 ready");
    // Lines sent in the clear after the 220 must not pass for answers over TLS.
    QTest::newRow("plaintext after the 220 is dropped") << true << QByteArray("220 ready\r\n250 injected-no-auth");
}

// Runs the whole STARTTLS upgrade against a server with a real certificate. With trust the
// delivery must complete over TLS; without it the client must stop at the handshake.
void TstSmtpClient::startTlsWithVerifiedCertificate()
{
    QFETCH(bool, trusted);
    QFETCH(QByteArray, startTlsReply);
    if (!QSslSocket::supportsSsl())
        QSKIP("Qt has no TLS backend here");
    TestCertificate tls;
    QVERIFY2(tls.make(), "openssl could not make a certificate");
    const auto restore = tls.trust(trusted);

    const QByteArray ehlo = "250-test.local\r\n250-STARTTLS\r\n250 AUTH LOGIN";
    ScriptedSmtpServer server({{"EHLO", ehlo}, {"STARTTLS", startTlsReply}});
    server.setTls(tls.certificate, tls.key);
    SmtpClient client;
    Run run(client);
    client.send(delivery(server.port()));
    QVERIFY(run.finished.wait(10000));
    QTRY_COMPARE_WITH_TIMEOUT(server.disconnections, 1, 5000);
    if (trusted) {
        QCOMPARE(run.failed.size(), 0);
        // The second EHLO asks for the extensions again, now over TLS. In the row with the extra
        // line this also shows that the line was dropped: taken as the answer to that EHLO, it
        // would offer no LOGIN and the three login entries would be missing.
        QCOMPARE(server.verbs(), (QList<QByteArray>{"EHLO", "STARTTLS", "EHLO", "RSET", "AUTH", "bHVtb3Jh", "czNjcmV0",
                                                    "MAIL", "RCPT", "RCPT", "DATA", "QUIT"}));
        // Everything after STARTTLS, the password above all, went over TLS.
        QCOMPARE(server.tlsCommands, server.commands.mid(2));
        QCOMPARE(server.messages.size(), 1);
    } else {
        QCOMPARE(run.failed.size(), 1);
        QCOMPARE(run.failed.first().at(0).value<SmtpClient::Stage>(), SmtpClient::Stage::Connecting);
        // An unverified certificate ends the dialogue right after STARTTLS, before any login or
        // message data.
        QCOMPARE(server.verbs(), (QList<QByteArray>{"EHLO", "STARTTLS"}));
        QVERIFY(server.messages.isEmpty());
    }
}

// A port is split off only if the result is unambiguous. Surrounding spaces are dropped, "smtp:x"
// stays whole because x is no number, and "::1" stays whole although a number follows its last
// colon. Where no port is split off, 25 is used.
void TstSmtpClient::hostAndPort_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("host") << QStringLiteral("smtp.example.com") << QStringLiteral("smtp.example.com") << 25;
    QTest::newRow("host:port") << QStringLiteral(" smtp.example.com:2525 ") << QStringLiteral("smtp.example.com")
                               << 2525;
    QTest::newRow("not a port") << QStringLiteral("smtp:x") << QStringLiteral("smtp:x") << 25;
    QTest::newRow("IPv6") << QStringLiteral("::1") << QStringLiteral("::1") << 25;
}

void TstSmtpClient::hostAndPort()
{
    QFETCH(QString, setting);
    QString host;
    // Starts at 0, so the rows expecting 25 pass only if splitHostPort() sets the default itself.
    quint16 port = 0;
    splitHostPort(setting, host, port);
    QTEST(host, "host");
    // QTEST compares with the column of the given name and needs the same type, hence the
    // conversion to int.
    QTEST(int(port), "port");
}

// Supplies main() with an application object, which the event loop behind the waits needs. The
// .moc file is included below because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_MAIN(TstSmtpClient)
#include "tst_smtpclient.moc"
