/*
 * Checks the text functions behind lyrics editing and searching row by row, and prints real pages
 * that are read back as words with positions. Printing goes either to a PDF file or to queues on a
 * CUPS server run for the test, which initTestCase() starts before the test makes any QPrinter.
 * cupsProblem_ carries the outcome of that start to the cases that need a queue. The printing
 * cases check where the text lands, and that a job that cannot be printed ends in an Error.
 */
#include "core/Error.h"
#include "lyrics/LyricsEdit.h"
#include "lyrics/LyricsPrint.h"
#include "lyrics/LyricsSearch.h"
#include "support/CupsServer.h"
#include "support/PdfWords.h"

#include <QApplication>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>

using namespace lumora;

class TstLyrics : public QObject
{
    Q_OBJECT

    testutil::CupsServer cups_;
    // Empty once the server and its two queues are ready, otherwise the reason; it is handed to
    // REQUIRE_PRINT_SERVER before a queue is used.
    QString cupsProblem_;

private slots:
    void initTestCase();
    void mergeEdit_data();
    void mergeEdit();
    void rebaseEdit_data();
    void rebaseEdit();
    void searchUrl_data();
    void searchUrl();
    void printedPage_data();
    void printedPage();
    void printerThatCannotStart();
    void printerThatRefuses_data();
    void printerThatRefuses();
};

void TstLyrics::initTestCase()
{
    // Before anything asks for printers: the print system keeps the server it found first.
    cupsProblem_ = cups_.start();
    if (cupsProblem_.isEmpty() &&
        !(cups_.addPdfQueue(QStringLiteral("lumora-pdf")) && cups_.addRejectingQueue(QStringLiteral("lumora-reject"))))
        cupsProblem_ = QStringLiteral("cannot add the queues: ") + cups_.log();
}

// stored is the text on record, shown is how the edit box displayed it, and edited is what the
// user left there. Characters the user did not touch must come back as stored, here the no-break
// space, even though the box lost it.
void TstLyrics::mergeEdit_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("edited");
    QTest::addColumn<QString>("merged");
    const QString lf = QStringLiteral("今天我\n寒夜里\u00A0看雪飘过");
    const QString lfShown = QStringLiteral("今天我\n寒夜里 看雪飘过"); // the box shows a no-break space as a space
    QTest::newRow("untouched") << lf << lfShown << lfShown << lf;
    QTest::newRow("end added") << lf << lfShown << lfShown + QStringLiteral("！") << lf + QStringLiteral("！");
    // A newly typed line break becomes CR LF, even in a text whose own break is a lone LF that
    // stays as it was.
    QTest::newRow("line typed at the end") << lf << lfShown << lfShown + QStringLiteral("\n怀着冷却了的心窝")
                                           << lf + QStringLiteral("\r\n怀着冷却了的心窝");
    QTest::newRow("start changed") << lf << lfShown << QStringLiteral("昨天我\n寒夜里 看雪飘过")
                                   << QStringLiteral("昨天我\n寒夜里\u00A0看雪飘过");
    QTest::newRow("all deleted") << lf << lfShown << QString() << QString();
    const QString crlf = QStringLiteral("第一行\r\n第二行\r\n第三行");
    QTest::newRow("CR LF, middle line changed")
        << crlf << QStringLiteral("第一行\n第二行\n第三行") << QStringLiteral("第一行\n第2行\n第三行")
        << QStringLiteral("第一行\r\n第2行\r\n第三行");
    // One LF in the box stands for the two characters CR LF on record, so removing it has to
    // remove both, while the other break keeps its CR.
    QTest::newRow("CR LF, a break removed")
        << crlf << QStringLiteral("第一行\n第二行\n第三行") << QStringLiteral("第一行第二行\n第三行")
        << QStringLiteral("第一行第二行\r\n第三行");
    QTest::newRow("no record before") << QString() << QString() << QStringLiteral("a\nb") << QStringLiteral("a\r\nb");
    // The shown text cannot be matched with the stored one, so the edited text is taken whole,
    // with its LF turned into CR LF.
    QTest::newRow("shown differs beyond tracing") << QStringLiteral("a\tb") << QStringLiteral("a b c")
                                                  << QStringLiteral("a b c\nd") << QStringLiteral("a b c\r\nd");
}

void TstLyrics::mergeEdit()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(QString, edited);
    QFETCH(QString, merged);
    QCOMPARE(mergeLyricsEdit(stored, shown, edited), merged);
}

// opened is the text the edit began with, edited is the user's result, now is the record at the
// time of saving, and stored is what must be written. An offset line set in the meantime is
// carried over into the user's text, so neither change is lost.
void TstLyrics::rebaseEdit_data()
{
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QString>("edited");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("stored");
    const QString timed = QStringLiteral("[00:01.00]第一行\r\n[00:02.00]第二行");
    const QString mine = QStringLiteral("[00:01.00]第一行\r\n[00:02.00]第2行");
    const QString at500 = QStringLiteral("[offset:500]\r\n");
    QTest::newRow("nothing changed meanwhile") << timed << mine << timed << mine;
    QTest::newRow("untouched, offset set meanwhile") << timed << timed << at500 + timed << at500 + timed;
    QTest::newRow("line changed, offset set meanwhile") << timed << mine << at500 + timed << at500 + mine;
    QTest::newRow("line changed, offset changed meanwhile")
        << at500 + timed << at500 + mine << QStringLiteral("[offset:1000]\r\n") + timed
        << QStringLiteral("[offset:1000]\r\n") + mine;
    QTest::newRow("line changed, offset reset meanwhile")
        << at500 + timed << at500 + mine << QStringLiteral("[offset:0]\r\n") + timed
        << QStringLiteral("[offset:0]\r\n") + mine;
    QTest::newRow("the user's own offset wins") << timed << QStringLiteral("[offset:300]\r\n") + mine << at500 + timed
                                                << QStringLiteral("[offset:300]\r\n") + mine;
    // Without time tags an offset has nothing to shift, so the one set meanwhile is not added.
    QTest::newRow("plain lyrics typed over timed ones")
        << timed << QStringLiteral("第一行\r\n第二行") << at500 + timed << QStringLiteral("第一行\r\n第二行");
    // More than the offset differs here, so nothing is merged and the user's text is written as it
    // is.
    QTest::newRow("changed otherwise meanwhile: the user's text")
        << timed << mine << QStringLiteral("[00:01.00]别的") << mine;
}

void TstLyrics::rebaseEdit()
{
    QFETCH(QString, opened);
    QFETCH(QString, edited);
    QFETCH(QString, now);
    QFETCH(QString, stored);
    QCOMPARE(rebaseLyricsEdit(opened, edited, now), stored);
}

// The first dash parts singer from song, and without a dash the whole name is the song. Both parts
// are trimmed, then percent-encoded from their GBK bytes, two to a Chinese character: 歌 becomes
// %B8%E8.
void TstLyrics::searchUrl_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("singer");
    QTest::addColumn<QString>("song");
    QTest::addColumn<QByteArray>("query");
    QTest::newRow("spaces around the dash")
        << QStringLiteral("歌手 - 歌名") << QStringLiteral("歌手") << QStringLiteral("歌名")
        << QByteArray("singername=%B8%E8%CA%D6&lyricname=%B8%E8%C3%FB");
    QTest::newRow("second dash stays in the song") << "A-B-C"
                                                   << "A"
                                                   << "B-C" << QByteArray("singername=A&lyricname=B-C");
    QTest::newRow("no dash") << " No dash "
                             << ""
                             << "No dash" << QByteArray("singername=&lyricname=No%20dash");
    QTest::newRow("leading dash") << "- rest "
                                  << ""
                                  << "rest" << QByteArray("singername=&lyricname=rest");
    QTest::newRow("only a dash") << "-"
                                 << ""
                                 << "" << QByteArray("singername=&lyricname=");
    QTest::newRow("control characters trimmed")
        << QStringLiteral("\t刘德华\x01-忘情水\r\n") << QStringLiteral("刘德华") << QStringLiteral("忘情水")
        << QByteArray("singername=%C1%F5%B5%C2%BB%AA&lyricname=%CD%FC%C7%E9%CB%AE");
    QTest::newRow("characters that mean something in a URL")
        << "a&b=c-d#e?f%g+h"
        << "a&b=c"
        << "d#e?f%g+h" << QByteArray("singername=a%26b%3Dc&lyricname=d%23e%3Ff%25g%2Bh");
    // The full-width space is kept as part of the singer and sent as its two bytes, %A1%A1.
    QTest::newRow("full-width space is not trimmed")
        << QStringLiteral("　王菲-红豆") << QStringLiteral("　王菲") << QStringLiteral("红豆")
        << QByteArray("singername=%A1%A1%CD%F5%B7%C6&lyricname=%BA%EC%B6%B9");
}

void TstLyrics::searchUrl()
{
    QFETCH(QString, name);
    QFETCH(QString, singer);
    QFETCH(QString, song);
    QFETCH(QByteArray, query);
    const SingerAndSong parts = splitSingerAndSong(name);
    QCOMPARE(parts.singer, singer);
    QCOMPARE(parts.song, song);
    const QUrl url = lyricsSearchUrl(QStringLiteral("http://geci.example:8080"), name);
    QVERIFY(url.isValid());
    QCOMPARE(url.toEncoded(), "http://geci.example:8080/searchgc.asp?" + query);
    QCOMPARE(url.host(), QStringLiteral("geci.example"));
}

void TstLyrics::printedPage_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<bool>("onQueue");
    // Where 40 device pixels hold a 12-point row, rows are exactly that far
    // apart; where they do not, a row is never drawn over its neighbour.
    QTest::addColumn<bool>("pitchIs40");
    // A device pixel is 72 / dpi points, so 40 pixels are 40 points at 72 dpi and 30 at 96, enough
    // for a 12-point row. At 300 dpi they shrink to 9.6 points and at 1200 to 2.4, so the rows
    // must move further apart.
    QTest::newRow("72 dpi to a PDF file: device units are points") << 72 << false << true;
    QTest::newRow("96 dpi on a CUPS PDF queue: 40 pixels a row") << 96 << true << true;
    QTest::newRow("300 dpi to a PDF file: rows a line apart") << 300 << false << false;
    QTest::newRow("1200 dpi on a CUPS PDF queue: rows a line apart") << 1200 << true << false;
}

void TstLyrics::printedPage()
{
    QFETCH(int, dpi);
    QFETCH(bool, onQueue);
    QFETCH(bool, pitchIs40);
    QTemporaryDir dir;
    QString pdf = dir.filePath(QStringLiteral("page.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    if (onQueue) {
        REQUIRE_PRINT_SERVER(cupsProblem_);
        printer.setPrinterName(QStringLiteral("lumora-pdf"));
        // Qt takes the name only for a printer the print system knows.
        QCOMPARE(printer.printerName(), QStringLiteral("lumora-pdf"));
        QCOMPARE(printer.outputFormat(), QPrinter::NativeFormat);
        pdf = cups_.outputOf(QStringLiteral("lumora-pdf"));
        // The output path depends on the queue's name, so an earlier row's page is removed to keep
        // it from being taken for this one.
        QFile::remove(pdf);
    } else {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPageMargins(QMarginsF(0, 0, 0, 0)); // device (0, 0) is then the paper's corner
    }
    printer.setResolution(dpi);
    QCOMPARE(printer.resolution(), dpi);
    // Device (0, 0) is the top left of the printable area.
    const QPointF origin = printer.pageLayout().paintRect(QPageLayout::Point).topLeft();
    const QStringList lines{QStringLiteral("今天我"), QStringLiteral("寒夜里看雪飘过"),
                            QStringLiteral("怀着冷却了的心窝")};
    printLyrics(printer, QStringLiteral("Beyond-Title"), lines);
    if (onQueue)
        QVERIFY2(cups_.waitUntilPrinted(QStringLiteral("lumora-pdf")), qPrintable(cups_.log()));

    const QList<testutil::PdfWord> words = testutil::pdfWords(pdf);
    // None of the printed strings has a space, so the title and three lines come back as four
    // words.
    QCOMPARE(words.size(), 4);
    // Turns device pixels into the points that the words are measured in: at 96 dpi the factor is
    // 0.75, so the left edge at 20 pixels lies at 15 points.
    const double scale = 72.0 / dpi;
    QCOMPARE(words.at(0).text, QStringLiteral("Beyond-Title"));
    for (int i = 0; i < 4; ++i) {
        const testutil::PdfWord &w = words.at(i);
        if (i > 0)
            QCOMPARE(w.text, lines.at(i - 1));
        QVERIFY2(qAbs(w.xMin - origin.x() - 20 * scale) < 1.0,
                 qPrintable(QStringLiteral("%1 at x %2").arg(w.text).arg(w.xMin)));
        // 12 points high at any resolution.
        QVERIFY2(w.yMax - w.yMin > 10 && w.yMax - w.yMin < 18, qPrintable(QString::number(w.yMax - w.yMin)));
    }
    // The position is the top of the text: the name's box starts there.
    const auto top = [&](int i) { return words.at(i).yMin - origin.y(); };
    QVERIFY2(qAbs(top(0) - 50 * scale) < 1.5, qPrintable(QString::number(top(0))));
    const auto where = [&] {
        QStringList rows;
        for (const testutil::PdfWord &w : words)
            rows << QStringLiteral("%1 %2-%3").arg(w.text).arg(w.yMin).arg(w.yMax);
        return rows.join(QStringLiteral(", "));
    };
    // No row reaches into the next one, the name's neither, and rows keep
    // one pitch.
    for (int i = 0; i < 3; ++i)
        QVERIFY2(words.at(i + 1).yMin >= words.at(i).yMax - 0.05, qPrintable(where()));
    const double pitch = words.at(2).yMin - words.at(1).yMin;
    QVERIFY2(qAbs((words.at(3).yMin - words.at(2).yMin) - pitch) < 0.05, qPrintable(where()));
    // At 1200 dpi the title starts at 3 points and is over 10 high, but 120 pixels are just 7.2
    // points, so the first line must go lower. At 96 dpi the same 120 pixels are 90 points, and
    // the fixed place holds.
    if (pitchIs40) {
        QVERIFY2(qAbs(top(1) - 120 * scale) < 1.5, qPrintable(where()));
        QVERIFY2(qAbs(pitch - 40 * scale) < 0.05, qPrintable(where()));
    } else {
        // The first line stays where it is while the name leaves it room, and
        // rows are a line apart, not more.
        QVERIFY2(top(1) >= 120 * scale - 1.5, qPrintable(where()));
        double tallest = 0;
        for (qsizetype i = 1; i < words.size(); ++i)
            tallest = std::max(tallest, words.at(i).yMax - words.at(i).yMin);
        QVERIFY2(pitch > 40 * scale && pitch < tallest + 0.5, qPrintable(where()));
    }
}

void TstLyrics::printerThatCannotStart()
{
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QStringLiteral("/nonexistent-folder/page.pdf"));
    // The folder does not exist, so the PDF cannot be opened for writing; printLyrics() must throw
    // and not return as if it had printed.
    QVERIFY_THROWS_EXCEPTION(Error, printLyrics(printer, QStringLiteral("a"), {QStringLiteral("b")}));
}

void TstLyrics::printerThatRefuses_data()
{
    QTest::addColumn<QString>("queue");
    QTest::addColumn<bool>("removed");
    QTest::newRow("a queue that rejects jobs") << QStringLiteral("lumora-reject") << false;
    QTest::newRow("a queue removed after it was chosen") << QStringLiteral("lumora-gone") << true;
}

void TstLyrics::printerThatRefuses()
{
    QFETCH(QString, queue);
    QFETCH(bool, removed);
    REQUIRE_PRINT_SERVER(cupsProblem_);
    // The queue must exist while the name is set and is removed afterwards, so the printer holds
    // the name of a queue that is no longer there.
    if (removed)
        QVERIFY(cups_.addPdfQueue(queue));
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(queue);
    QCOMPARE(printer.printerName(), queue);
    if (removed)
        QVERIFY(cups_.removeQueue(queue));
    // Stays empty if nothing is thrown, so a silent return fails the check below just as a message
    // without the queue's name does.
    QString message;
    try {
        printLyrics(printer, QStringLiteral("Beyond-Title"), {QStringLiteral("First")});
    } catch (const Error &e) {
        message = e.message();
    }
    // Said, naming the printer, never silence.
    QVERIFY2(message.contains(queue), qPrintable(message));
    QVERIFY(!QFile::exists(cups_.outputOf(queue)));
}

// Printing text needs the fonts and printers of a GUI application, so this is not the guiless
// main.
QTEST_MAIN(TstLyrics)
#include "tst_lyrics.moc"
