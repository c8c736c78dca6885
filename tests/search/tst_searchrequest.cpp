/*
 * Fetches search pages from small scripted servers on this machine and checks both sides: the
 * exact bytes of the request and the single report that follows, a body or an error text. Each
 * test starts a server whose handler answers, trickles or holds the connection, attaches an
 * Outcome to a SearchRequest, calls get() and waits for the report. The data tables cover keyword
 * encoding, odd answers and failures; the later tests cover redirections, time limits, a second
 * get() during a fetch, cancelling and destruction.
 */
#include "core/Error.h"
#include "search/SearchRequest.h"
#include "support/ScriptedHttpServer.h"
#include "text/Gbk.h"

#include <QSignalSpy>
#include <QThread>
#include <QTest>

#include <memory>

using namespace lumora;
using testutil::ScriptedHttpServer;

namespace {

// Every request has exactly these lines, in this order, and no others.
QByteArray expectedRequest(const QByteArray &target, const QByteArray &host)
{
    // Compared byte for byte, so an added, missing or reordered header line fails the test.
    return "GET " + target +
           " HTTP/1.0\r\n"
           "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
           "User-Agent: Mozilla/3.0 (compatible)\r\n"
           "Host: " +
           host + "\r\n\r\n";
}

QByteArray hostOf(const ScriptedHttpServer &server)
{
    return "127.0.0.1:" + QByteArray::number(server.port());
}

// Keyword x on page 1, for tests where the query does not matter; the target is then
// /vip/search.asp?key=x&fmp3=1&frm=1&page=1.
QByteArray pageAddress(const ScriptedHttpServer &server)
{
    return searchAddress(QString::fromLatin1(server.origin()), u"x", 1);
}

// The one report of a fetch.
struct Outcome
{
    // Attach it before get(), as a spy records only what is emitted after it was made. It goes on
    // collecting over later fetches, while body() and message() read the first report only.
    explicit Outcome(SearchRequest &request)
        : finished(&request, &SearchRequest::finished), failed(&request, &SearchRequest::failed)
    {}
    bool arrived() const { return finished.count() + failed.count() > 0; }
    // Empty both for an empty page and when nothing finished, so tests also look at message() or
    // at the counts.
    QByteArray body() const { return finished.isEmpty() ? QByteArray() : finished.first().first().toByteArray(); }
    QString message() const { return failed.isEmpty() ? QString() : failed.first().first().toString(); }

    QSignalSpy finished;
    QSignalSpy failed;
};

// Milliseconds to wait for something that should happen much sooner; it only limits how long a
// failing test hangs.
constexpr int Bound = 20000;

} // namespace

class TstSearchRequest : public QObject
{
    Q_OBJECT

private slots:
    void requestOnTheWire_data();
    void requestOnTheWire();
    void answers_data();
    void answers();
    void redirectionsAreFollowedHopByHop();
    void redirectionLoopEnds();
    void redirectionToALocalFileIsRefused();
    void answerFailures_data();
    void answerFailures();
    void addressFailures_data();
    void addressFailures();
    void busyWhileAFetchRuns();
    void idleLimitCountsSilenceNotTheWholeFetch();
    void totalLimitEndsATricklingFetch();
    void cancelledFetchNeverReports();
    void destroyingAbandonsTheFetch();
};

void TstSearchRequest::requestOnTheWire_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<int>("page");
    QTest::addColumn<QByteArray>("query");

    // Blanks at both ends are dropped and each inner blank becomes its own plus sign, so the two
    // before c give two.
    QTest::newRow("blanks") << QStringLiteral("  a b  c ") << 1 << QByteArray("key=a+b++c&fmp3=1&frm=1&page=1");
    // Encoded as %26, as a bare ampersand would end the key and start another parameter.
    QTest::newRow("ampersand stays in the keyword")
        << QStringLiteral("a&b") << 1 << QByteArray("key=a%26b&fmp3=1&frm=1&page=1");
    QTest::newRow("empty") << QString() << 3 << QByteArray("key=&fmp3=1&frm=1&page=3");
    QTest::newRow("only blanks") << QStringLiteral("   ") << 1 << QByteArray("key=&fmp3=1&frm=1&page=1");
    QTest::newRow("page 12") << QStringLiteral("x") << 12 << QByteArray("key=x&fmp3=1&frm=1&page=12");
    // The largest value a quint16 holds, the type the page is cast to before it goes into the
    // address.
    QTest::newRow("last page") << QStringLiteral("x") << 65535 << QByteArray("key=x&fmp3=1&frm=1&page=65535");
    // Each character is two GBK bytes and each byte is escaped: the first one gives %C1%F5. The
    // blank between the words still becomes a plus sign.
    QTest::newRow("chinese") << QStringLiteral("刘德华 忘情水") << 1
                             << QByteArray("key=%C1%F5%B5%C2%BB%AA+%CD%FC%C7%E9%CB%AE&fmp3=1&frm=1&page=1");
    // GB18030 beyond GBK: four bytes, two of them digits.
    QTest::newRow("beyond GBK") << QStringLiteral("\U0001F600") << 1 << QByteArray("key=%949%FC6&fmp3=1&frm=1&page=1");
    // A typed plus sign has to become %2B, since a bare one stands for a blank, and a typed
    // percent sign %25, since it would otherwise start an escape.
    QTest::newRow("query characters") << QStringLiteral("#%+=?/") << 1
                                      << QByteArray("key=%23%25%2B%3D%3F%2F&fmp3=1&frm=1&page=1");
    // Tabs and line ends are trimmed from both ends like blanks, but an inner tab is escaped as
    // %09 and does not become a plus sign.
    QTest::newRow("control bytes") << QStringLiteral("\t\n a\tb\r\n") << 1
                                   << QByteArray("key=a%09b&fmp3=1&frm=1&page=1");
    QTest::newRow("unreserved") << QStringLiteral("Az09-._~") << 1 << QByteArray("key=Az09-._~&fmp3=1&frm=1&page=1");
}

void TstSearchRequest::requestOnTheWire()
{
    QFETCH(QString, keyword);
    QFETCH(int, page);
    QFETCH(QByteArray, query);

    ScriptedHttpServer server(
        [](QTcpSocket *s, const QByteArray &) { ScriptedHttpServer::answer(s, ScriptedHttpServer::ok("page")); });
    SearchRequest request;
    Outcome outcome(request);
    request.get(searchAddress(QString::fromLatin1(server.origin()), keyword, quint16(page)));
    QTRY_VERIFY_WITH_TIMEOUT(outcome.arrived(), Bound);

    // Comparing the whole list also checks that exactly one request was sent.
    QCOMPARE(server.requests, QList<QByteArray>{expectedRequest("/vip/search.asp?" + query, hostOf(server))});
    // Checked before the body, so that a failed fetch shows its error text in the test output.
    QCOMPARE(outcome.message(), QString());
    QCOMPARE(outcome.body(), QByteArray("page"));
}

// The pieces are written one after another with a pause between them; the body is what the fetch
// must report. None of these answers counts as a failure, even where the connection closes early.
void TstSearchRequest::answers_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QByteArray>("body");

    const QByteArray head = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n";
    QTest::newRow("in pieces until the close")
        << QList<QByteArray>{head, "<ht", "ml>", "</html>"} << QByteArray("<html></html>");
    // Cuts the head after "HTTP/" and again after "Content-", so neither the status line nor a
    // header line arrives whole.
    QTest::newRow("head split across writes")
        << QList<QByteArray>{head.left(5), head.mid(5, 20), head.mid(25), "body"} << QByteArray("body");
    // The declared length is no limit: all six bytes are kept although the header says three.
    QTest::newRow("declared length too short")
        << QList<QByteArray>{"HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc", "def"} << QByteArray("abcdef");
    // Nor is it a minimum: three bytes of a declared hundred are reported as the page.
    QTest::newRow("closed early") << QList<QByteArray>{"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nabc"}
                                  << QByteArray("abc");
    // The chunk size line is taken out of the body, and the missing final chunk is not an error.
    QTest::newRow("chunked, closed early")
        << QList<QByteArray>{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n"}
        << QByteArray("abcde");
    // A close without a single byte gives an empty page. A server that stays silent but keeps the
    // connection open is a failure instead, see "never answers" below.
    QTest::newRow("closed without an answer") << QList<QByteArray>{} << QByteArray();
    // The size is given because a QByteArray made from a plain literal would end at the zero byte.
    QTest::newRow("zero bytes kept") << QList<QByteArray>{head + QByteArray("a\0b", 3)} << QByteArray("a\0b", 3);
    QTest::newRow("HTTP/1.1 answer") << QList<QByteArray>{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nbody"}
                                     << QByteArray("body");
    // The highest status that still counts as an answer; from 400 on the fetch fails.
    QTest::newRow("status 399") << QList<QByteArray>{"HTTP/1.0 399 Odd\r\n\r\nbody"} << QByteArray("body");
    // Without a Location header there is nowhere to go, so the body that came with the status is
    // the result.
    QTest::newRow("300 without a location")
        << QList<QByteArray>{"HTTP/1.0 300 Choose\r\n\r\nbody"} << QByteArray("body");
    // The body is not valid gzip, so any attempt to unpack it would show.
    QTest::newRow("content encoding left alone")
        << QList<QByteArray>{"HTTP/1.0 200 OK\r\nContent-Encoding: gzip\r\n\r\nnot gzip"} << QByteArray("not gzip");
}

void TstSearchRequest::answers()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QByteArray, body);

    ScriptedHttpServer server(
        [pieces](QTcpSocket *s, const QByteArray &) { ScriptedHttpServer::trickle(s, pieces, 20); });
    SearchRequest request;
    Outcome outcome(request);
    request.get(pageAddress(server));
    QTRY_VERIFY_WITH_TIMEOUT(outcome.arrived(), Bound);

    QCOMPARE(outcome.message(), QString());
    QCOMPARE(outcome.finished.count(), 1);
    QCOMPARE(outcome.body(), body);
}

void TstSearchRequest::redirectionsAreFollowedHopByHop()
{
    // First hop to another server by name, then a relative hop there with
    // an empty body; the Host line follows each hop.
    ScriptedHttpServer second([](QTcpSocket *s, const QByteArray &request) {
        // The blank after the path ends the target, so a longer path that starts with /moved would
        // not match.
        if (request.startsWith("GET /moved "))
            ScriptedHttpServer::answer(s, "HTTP/1.0 301 Moved Permanently\r\nLocation: /final?k=a+b\r\n"
                                          "Content-Length: 0\r\n\r\n");
        else
            ScriptedHttpServer::answer(s, ScriptedHttpServer::ok("final page"));
    });
    // The second server is made first because its port goes into the first one's Location header.
    const QByteArray secondPort = QByteArray::number(second.port());
    ScriptedHttpServer first([secondPort](QTcpSocket *s, const QByteArray &) {
        ScriptedHttpServer::answer(s, "HTTP/1.0 302 Found\r\nLocation: http://localhost:" + secondPort +
                                          "/moved\r\nContent-Type: text/html\r\n\r\n<html>moved</html>");
    });

    SearchRequest request;
    Outcome outcome(request);
    request.get(pageAddress(first));
    QTRY_VERIFY_WITH_TIMEOUT(outcome.arrived(), Bound);

    QCOMPARE(outcome.message(), QString());
    QCOMPARE(outcome.body(), QByteArray("final page"));
    QCOMPARE(first.requests,
             QList<QByteArray>{expectedRequest("/vip/search.asp?key=x&fmp3=1&frm=1&page=1", hostOf(first))});
    // The relative Location is resolved against the second server, and its plus sign is passed on
    // as it came.
    QCOMPARE(second.requests, (QList<QByteArray>{expectedRequest("/moved", "localhost:" + secondPort),
                                                 expectedRequest("/final?k=a+b", "localhost:" + secondPort)}));
}

void TstSearchRequest::redirectionLoopEnds()
{
    // Each answer points to /again on the same server, so only the limit on redirections ends the
    // fetch.
    ScriptedHttpServer server([](QTcpSocket *s, const QByteArray &) {
        ScriptedHttpServer::answer(s, "HTTP/1.0 302 Found\r\nLocation: /again\r\n\r\n");
    });
    SearchRequest request;
    Outcome outcome(request);
    request.get(pageAddress(server));
    QTRY_VERIFY_WITH_TIMEOUT(outcome.arrived(), Bound);

    QCOMPARE(outcome.message(), QStringLiteral("Number of redirects hit maximum amount (Error #47)"));
    // The first request and twenty redirections.
    QCOMPARE(server.requests.size(), 21);
}

void TstSearchRequest::redirectionToALocalFileIsRefused()
{
    ScriptedHttpServer server([](QTcpSocket *s, const QByteArray &) {
        ScriptedHttpServer::answer(s, "HTTP/1.0 302 Found\r\nLocation: file:///etc/hostname\r\n\r\n");
    });
    SearchRequest request;
    Outcome outcome(request);
    request.get(pageAddress(server));
    QTRY_VERIFY_WITH_TIMEOUT(outcome.arrived(), Bound);

    // The fetch ends at the redirection: nothing is reported as a page, and the error is the one
    // an ftp address gives in addressFailures.
    QCOMPARE(outcome.finished.count(), 0);
    QCOMPARE(outcome.message(), QStringLiteral("Unsupported protocol (Error #1)"));
}

void TstSearchRequest::answerFailures_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QString>("message");

    // A status of 400 or more: the status line from its 14th character on.
    QTest::newRow("404") << QList<QByteArray>{"HTTP/1.0 404 Not Found\r\n\r\n<html>gone</html>"}
                         << QStringLiteral("Not Found");
    // "HTTP/1.0 400 " takes 13 characters, so the message starts at the B of "Bad Request".
    QTest::newRow("400") << QList<QByteArray>{"HTTP/1.0 400 Bad Request\r\n\r\n"} << QStringLiteral("Bad Request");
    QTest::newRow("HTTP/1.1 500") << QList<QByteArray>{"HTTP/1.1 500 Internal Server Error\r\n\r\n"}
                                  << QStringLiteral("Internal Server Error");
    // The reason arrives as GBK bytes and has to be decoded as such to give the same text again.
    QTest::newRow("GBK reason") << QList<QByteArray>{"HTTP/1.0 503 " + lumora::text::toGbk(u"服务器忙") + "\r\n\r\n"}
                                << QStringLiteral("服务器忙");
    // The 14th character is the second blank, so it stays at the start of the message.
    QTest::newRow("two blanks before the reason")
        << QList<QByteArray>{"HTTP/1.0 404  Not Found\r\n\r\n"} << QStringLiteral(" Not Found");
    // No reason phrase: the code is the text, so the failure is still shown.
    QTest::newRow("no reason") << QList<QByteArray>{"HTTP/1.0 404\r\n\r\n"} << QStringLiteral("404");
    // This status line ends after its 13th character, which leaves no reason text, so the code is
    // used as in the row above.
    QTest::newRow("a blank and no reason") << QList<QByteArray>{"HTTP/1.0 500 \r\n\r\n"} << QStringLiteral("500");
    QTest::newRow("HTTP/1.1, no reason") << QList<QByteArray>{"HTTP/1.1 403\r\n\r\n"} << QStringLiteral("403");
    // Silence beyond the limit ends the fetch like a lost connection, also
    // after part of the answer came: what came is no answer then.
    QTest::newRow("never answers") << QList<QByteArray>{} << QStringLiteral("Connection timed out (Error #110)");
    QTest::newRow("stalls inside the body")
        << QList<QByteArray>{"HTTP/1.0 200 OK\r\n\r\n<html>"} << QStringLiteral("Connection timed out (Error #110)");
    // An answer that never ends is cut off at 16 MB, like a lost connection.
    QTest::newRow("endless body") << QList<QByteArray>{"HTTP/1.0 200 OK\r\n\r\n" + QByteArray(17 * 1024 * 1024, 'x')}
                                  << QStringLiteral("Connection reset by peer (Error #104)");
}

void TstSearchRequest::answerFailures()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QString, message);

    // Answers that do not end by themselves are held open.
    ScriptedHttpServer server([pieces](QTcpSocket *s, const QByteArray &) {
        // Writes without closing, so an answer without an end leaves the client waiting. With no
        // pieces nothing is sent at all, and only the idle limit can end the fetch.
        for (const QByteArray &piece : pieces)
            s->write(piece);
    });
    // The idle limit, kept short so that the rows with a silent server finish quickly.
    SearchRequest request(std::chrono::milliseconds(300));
    Outcome outcome(request);
    request.get(pageAddress(server));
    QTRY_VERIFY_WITH_TIMEOUT(outcome.arrived(), Bound);

    QCOMPARE(outcome.finished.count(), 0);
    QCOMPARE(outcome.failed.count(), 1);
    QCOMPARE(outcome.message(), message);
}

void TstSearchRequest::addressFailures_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QString>("message");

    // The .invalid domain is reserved and never resolves.
    QTest::newRow("unknown host") << QByteArray("http://lumora-search.invalid/vip/search.asp?key=x")
                                  << QStringLiteral("can't resolve hostname to IP address");
    // A port that was just free: nothing listens there.
    QTcpServer probe;
    // Port 0 lets the system choose a free port. It has to be read before close(), after which
    // serverPort() returns 0.
    probe.listen(QHostAddress::LocalHost, 0);
    const QByteArray closed = "http://127.0.0.1:" + QByteArray::number(probe.serverPort()) + "/vip/search.asp";
    probe.close();
    QTest::newRow("refused") << closed << QStringLiteral("Connection refused (Error #111)");
    // The bracket of the IPv6 host is never closed, so the address cannot be parsed.
    QTest::newRow("malformed") << QByteArray("http://[::1/vip/search.asp")
                               << QStringLiteral("URL using bad/illegal format or missing URL (Error #3)");
    QTest::newRow("other scheme") << QByteArray("ftp://127.0.0.1/vip/search.asp")
                                  << QStringLiteral("Unsupported protocol (Error #1)");
}

void TstSearchRequest::addressFailures()
{
    QFETCH(QByteArray, address);
    QFETCH(QString, message);

    SearchRequest request;
    Outcome outcome(request);
    request.get(address);
    QTRY_VERIFY_WITH_TIMEOUT(outcome.arrived(), Bound);

    QCOMPARE(outcome.finished.count(), 0);
    QCOMPARE(outcome.message(), message);
}

void TstSearchRequest::busyWhileAFetchRuns()
{
    // Declared before the server so that it outlives the handler that refers to it. Holding a
    // socket without answering keeps the fetch running; the QPointer turns null if the socket is
    // deleted.
    QList<QPointer<QTcpSocket>> held;
    ScriptedHttpServer server([&held](QTcpSocket *s, const QByteArray &) { held << s; });
    SearchRequest request;
    Outcome outcome(request);
    request.get(pageAddress(server));
    // Waits until the request has reached the server, so the second get() surely meets a running
    // fetch.
    QTRY_COMPARE_WITH_TIMEOUT(held.size(), 1, Bound);

    QString busy;
    // A get() during a fetch throws at once and does not emit failed, which would look like the
    // end of the running fetch. If nothing is thrown, busy stays empty and the comparison below
    // fails.
    try {
        request.get(searchAddress(QString::fromLatin1(server.origin()), u"other", 2));
    } catch (const Error &e) {
        busy = e.message();
    }
    QCOMPARE(busy, QStringLiteral("HTTP component is busy"));
    QVERIFY(request.isRunning());

    // The running fetch goes on and gets its own page.
    QVERIFY(held.first());
    ScriptedHttpServer::answer(held.first(), ScriptedHttpServer::ok("first page"));
    QTRY_VERIFY_WITH_TIMEOUT(outcome.arrived(), Bound);
    QCOMPARE(outcome.failed.count(), 0);
    QCOMPARE(outcome.body(), QByteArray("first page"));
    // The refused get() opened no connection of its own.
    QCOMPARE(server.connections, 1);
    QVERIFY(!request.isRunning());

    // Once it has reported, the next fetch may start.
    request.get(pageAddress(server));
    QTRY_COMPARE_WITH_TIMEOUT(held.size(), 2, Bound);
    ScriptedHttpServer::answer(held.last(), ScriptedHttpServer::ok("second page"));
    QTRY_COMPARE_WITH_TIMEOUT(outcome.finished.count(), 2, Bound);
    // Reads the last report, as body() would still return the first page.
    QCOMPARE(outcome.finished.last().first().toByteArray(), QByteArray("second page"));
}

void TstSearchRequest::idleLimitCountsSilenceNotTheWholeFetch()
{
    // Data every 100 ms for well over the limit: never silent for long.
    QList<QByteArray> pieces{"HTTP/1.0 200 OK\r\n\r\n"};
    // Thirty digits at 100 ms each take about 3 s, twice the idle limit of 1500 ms, while each
    // single gap stays far below it.
    for (int i = 0; i < 30; ++i)
        pieces << QByteArray::number(i % 10);
    ScriptedHttpServer server(
        [pieces](QTcpSocket *s, const QByteArray &) { ScriptedHttpServer::trickle(s, pieces, 100); });
    SearchRequest request(std::chrono::milliseconds(1500));
    Outcome outcome(request);
    request.get(pageAddress(server));
    QTRY_VERIFY_WITH_TIMEOUT(outcome.arrived(), Bound);

    QCOMPARE(outcome.message(), QString());
    QCOMPARE(outcome.body(), QByteArray("012345678901234567890123456789"));
}

void TstSearchRequest::totalLimitEndsATricklingFetch()
{
    // A byte every 200 ms is never silent for the idle limit, but the whole
    // fetch has a deadline.
    QList<QByteArray> pieces{"HTTP/1.0 200 OK\r\n\r\n"};
    // A hundred pieces at 200 ms would take about 20 s, so the fetch cannot end by itself near the
    // deadline of 1200 ms.
    for (int i = 0; i < 100; ++i)
        pieces << "x";
    ScriptedHttpServer server(
        [pieces](QTcpSocket *s, const QByteArray &) { ScriptedHttpServer::trickle(s, pieces, 200); });
    // The first value is the idle limit, the second the deadline for the whole fetch. Both give
    // the same error text; the gaps of 200 ms are what rules out the idle limit here.
    SearchRequest request(std::chrono::milliseconds(1500), std::chrono::milliseconds(1200));
    Outcome outcome(request);
    request.get(pageAddress(server));
    QTRY_VERIFY_WITH_TIMEOUT(outcome.arrived(), Bound);

    QCOMPARE(outcome.finished.count(), 0);
    QCOMPARE(outcome.message(), QStringLiteral("Connection timed out (Error #110)"));
}

void TstSearchRequest::cancelledFetchNeverReports()
{
    QList<QPointer<QTcpSocket>> held;
    ScriptedHttpServer server([&held](QTcpSocket *s, const QByteArray &) { held << s; });
    SearchRequest request;
    Outcome outcome(request);
    request.get(pageAddress(server));
    QTRY_COMPARE_WITH_TIMEOUT(held.size(), 1, Bound);

    // The first fetch completes and queues its report; cancelling then must
    // drop that report, not hand it to the next fetch.
    held.first()->write(ScriptedHttpServer::ok("first page"));
    // Sends the bytes now, as this thread is about to sleep and will not return to its event loop
    // to do it.
    held.first()->flush();
    held.first()->close();
    // A plain sleep, not QTest::qWait(): the event loop must not run here, or the report would be
    // delivered before cancel() gets the chance to drop it.
    QThread::msleep(500);
    request.cancel();
    QVERIFY(!request.isRunning());
    request.get(pageAddress(server));
    QTRY_COMPARE_WITH_TIMEOUT(held.size(), 2, Bound);
    QVERIFY(request.isRunning());
    // The wait above ran the event loop, so a report left over from the cancelled fetch would have
    // been counted by now.
    QCOMPARE(outcome.finished.count() + outcome.failed.count(), 0);

    ScriptedHttpServer::answer(held.last(), ScriptedHttpServer::ok("second page"));
    QTRY_VERIFY_WITH_TIMEOUT(outcome.arrived(), Bound);
    // Leaves time for a second, unwanted report to arrive before the count is checked.
    QTest::qWait(100);
    QCOMPARE(outcome.finished.count(), 1);
    QCOMPARE(outcome.body(), QByteArray("second page"));
}

void TstSearchRequest::destroyingAbandonsTheFetch()
{
    QPointer<QTcpSocket> held;
    ScriptedHttpServer server([&held](QTcpSocket *s, const QByteArray &) { held = s; });
    auto request = std::make_unique<SearchRequest>();
    request->get(pageAddress(server));
    QTRY_VERIFY_WITH_TIMEOUT(held, Bound);

    // Watches the server's end of the connection and is made before the request is destroyed, so
    // the close cannot be missed.
    QSignalSpy closed(held.data(), &QTcpSocket::disconnected);
    // Destroys the request in the middle of its fetch. The server never answers, so the connection
    // closes only because the client gives it up.
    request.reset();
    QVERIFY(closed.wait(Bound));
}

QTEST_GUILESS_MAIN(TstSearchRequest)
#include "tst_searchrequest.moc"
