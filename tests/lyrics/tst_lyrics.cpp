#include "core/Error.h"
#include "lyrics/LyricsEdit.h"
#include "lyrics/LyricsPrint.h"
#include "lyrics/LyricsSearch.h"

#include <QApplication>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace lumora;

namespace {

struct Word
{
    QString text;
    double xMin, yMin, yMax;
};

// The words of a PDF's first page with their boxes in points, from the top
// left of the paper, as poppler reads them.
QList<Word> pdfWords(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
                                          QStringLiteral("-l"), QStringLiteral("1"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression word(
        QStringLiteral(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">([^<]*)</word>)re"));
    QList<Word> words;
    for (const auto &m : word.globalMatch(html))
        words.append({m.captured(4), m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble()});
    return words;
}

} // namespace

class TstLyrics : public QObject
{
    Q_OBJECT

private slots:
    void mergeEdit_data();
    void mergeEdit();
    void rebaseEdit_data();
    void rebaseEdit();
    void searchUrl_data();
    void searchUrl();
    void printedPage_data();
    void printedPage();
    void printerThatCannotStart();
};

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
    QTest::newRow("line typed at the end") << lf << lfShown << lfShown + QStringLiteral("\n怀着冷却了的心窝")
                                           << lf + QStringLiteral("\r\n怀着冷却了的心窝");
    QTest::newRow("start changed") << lf << lfShown << QStringLiteral("昨天我\n寒夜里 看雪飘过")
                                   << QStringLiteral("昨天我\n寒夜里\u00A0看雪飘过");
    QTest::newRow("all deleted") << lf << lfShown << QString() << QString();
    const QString crlf = QStringLiteral("第一行\r\n第二行\r\n第三行");
    QTest::newRow("CR LF, middle line changed")
        << crlf << QStringLiteral("第一行\n第二行\n第三行") << QStringLiteral("第一行\n第2行\n第三行")
        << QStringLiteral("第一行\r\n第2行\r\n第三行");
    QTest::newRow("CR LF, a break removed")
        << crlf << QStringLiteral("第一行\n第二行\n第三行") << QStringLiteral("第一行第二行\n第三行")
        << QStringLiteral("第一行第二行\r\n第三行");
    QTest::newRow("no record before") << QString() << QString() << QStringLiteral("a\nb") << QStringLiteral("a\r\nb");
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
    QTest::newRow("plain lyrics typed over timed ones")
        << timed << QStringLiteral("第一行\r\n第二行") << at500 + timed << QStringLiteral("第一行\r\n第二行");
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
    QTest::newRow("72 dpi: device units are points") << 72;
    QTest::newRow("300 dpi: rows do not scale") << 300;
}

void TstLyrics::printedPage()
{
    QFETCH(int, dpi);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("page.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setResolution(dpi);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0)); // device (0, 0) is then the paper's corner
    const QStringList lines{QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third")};
    printLyrics(printer, QStringLiteral("Beyond-Title"), lines);

    const QList<Word> words = pdfWords(pdf);
    QCOMPARE(words.size(), 4);
    const double scale = 72.0 / dpi;
    QCOMPARE(words.at(0).text, QStringLiteral("Beyond-Title"));
    for (int i = 0; i < 4; ++i) {
        const Word &w = words.at(i);
        if (i > 0)
            QCOMPARE(w.text, lines.at(i - 1));
        const double top = i == 0 ? 50 : 120 + 40 * (i - 1);
        QVERIFY2(qAbs(w.xMin - 20 * scale) < 1.0, qPrintable(QStringLiteral("%1 at x %2").arg(w.text).arg(w.xMin)));
        // The position is the top of the text: the word's box starts there.
        QVERIFY2(qAbs(w.yMin - top * scale) < 1.5, qPrintable(QStringLiteral("%1 at y %2").arg(w.text).arg(w.yMin)));
        // 12 points high at any resolution.
        QVERIFY2(w.yMax - w.yMin > 10 && w.yMax - w.yMin < 18, qPrintable(QString::number(w.yMax - w.yMin)));
    }
    // Rows are exactly 40 device pixels apart.
    QVERIFY(qAbs((words.at(3).yMin - words.at(1).yMin) - 80 * scale) < 0.05);
}

void TstLyrics::printerThatCannotStart()
{
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QStringLiteral("/nonexistent-folder/page.pdf"));
    QVERIFY_THROWS_EXCEPTION(Error, printLyrics(printer, QStringLiteral("a"), {QStringLiteral("b")}));
}

QTEST_MAIN(TstLyrics)
#include "tst_lyrics.moc"
