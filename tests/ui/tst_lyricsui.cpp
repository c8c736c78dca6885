/*
 * Drives a MainWindow with a FakePlayer through showing, printing, searching for and editing
 * lyrics. Before each test, init() fills a temporary directory with settings, skins, a lyrics
 * database and list files. The test then calls start() and acts through click(), trigger() and the
 * editor's child widgets. Results are read from the widgets and also straight from the database
 * file, so stored text is checked apart from displayed text. A step that raises a message box
 * needs its answerer set up beforehand, since the box is answered while that step runs.
 */
#include "lyrics/LyricsSource.h"
#include "lyrics/LyricsStore.h"
#include "playlist/ListFile.h"
#include "playlist/PlaylistModel.h"
#include "skin/SkinFrame.h"
#include "support/CupsServer.h"
#include "support/FakePlayer.h"
#include "support/PdfWords.h"
#include "support/TestUtil.h"
#include "ui/DialogAnswerer.h"
#include "ui/ListCommands.h"
#include "ui/LyricsPanel.h"
#include "ui/MainWindow.h"
#include "ui/PlaylistBox.h"
#include "ui/TrackEditor.h"

#include <QAction>
#include <QDesktopServices>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>

using namespace lumora;

namespace {

// These names serve both as playlist entries and as keys in the lyrics database, so an entry finds
// its record by its name. The web search splits them at the hyphen into singer and title.
const QString LiuDehua = QStringLiteral("刘德华-忘情水");
const QString WangFei = QStringLiteral("王菲-红豆");
const QString Beyond = QStringLiteral("Beyond-海阔天空");
// Stored lyrics break lines with CRLF. A QPlainTextEdit hands its text back with LF, so
// comparisons with panel() spell out the LF form and comparisons with currentLyrics() use these
// constants.
const QString LiuLyrics = QStringLiteral("今天我\r\n寒夜里看雪飘过");
const QString WangLyrics = QStringLiteral("还没好好的感受\r\n雪花绽放的气候");

using Rows = QList<std::pair<QString, QString>>;

// Reads the database file without going through the window. Callers compare whole lists, so the
// order of the records counts as well as their content.
Rows rows(const QString &path)
{
    return testutil::lyricsRows(path);
}

// Takes the URLs the program asks the desktop to open.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    // Qt calls the handler by its method name, so open() has to stay a slot that takes a QUrl.
    // Just the http scheme is caught; test addresses must use it.
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open"); }
    // Qt keeps a plain pointer to the handler object, so the registration must end before the
    // object does.
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); }
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }
};

} // namespace

// Qt Test runs the private slots as tests and feeds each one from the _data function of the same
// name. init() and cleanup() run around each data row, so rows share no files and no window.
class TstLyricsUi : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startUp_data();
    void startUp();
    void firstLyricsAfterTheFirstPaint();
    void clicksShowLyricsAndFailuresAreRetried();
    void panelKeepsItsLyricsForProgramSelections();
    void print_data();
    void print();
    void printWithoutPrinter();
    void printOnTheDefaultPrinter_data();
    void printOnTheDefaultPrinter();
    void webSearch();
    void editorOpensFilled();
    void editorConfirm_data();
    void editorConfirm();
    void editorKeepsWhatWasNotTouched();
    void editorCancelAndReopen();
    void editorStaysWithItsEntry();
    void editorOfProgramSelectedEntry();
    void editorRefusedWrite();
    void lockedDatabase_data();
    void lockedDatabase();

private:
    // Ends with a slash, so a file name can be appended directly.
    QString pf() const { return dir_->path() + u'/'; }
    // A SQLite file in spite of its suffix; editorRefusedWrite() opens it with the QSQLITE driver.
    QString db() const { return pf() + QStringLiteral("geci.mdb"); }
    void start(const QStringList &arguments = {});
    void click(int row);
    QString panel() const { return memo()->toPlainText(); }
    // Searched for on each call, because several tests replace main_ and a stored pointer would
    // then dangle. main_ must be set before this or the helpers below are used.
    QPlainTextEdit *memo() const { return main_->findChild<QPlainTextEdit *>(QStringLiteral("lyricsPanel")); }
    PlaylistBox *list() const { return main_->findChild<PlaylistBox *>(QStringLiteral("playlistBox")); }
    void trigger(const char *name) const { main_->findChild<QAction *>(QLatin1String(name))->trigger(); }
    TrackEditor *openEditor();
    // T defaults to QWidget, so a child such as closeButton can be found without naming its class.
    template <typename T = QWidget> T *editorChild(const char *name) const
    {
        return main_->trackEditor()->findChild<T *>(QLatin1String(name));
    }

    // Declared before main_ so that it is destroyed after it; the window's files lie in this
    // directory.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<MainWindow> main_;
};

void TstLyricsUi::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    // webSearch() expects this site as the host of the first address it catches.
    QVERIFY(testutil::writeFile(pf() + QStringLiteral("lumora.ini"),
                                "[Setup]\ninstall=y\n[Settings]\nLyricsSearchSite=http://geci.example\n"));
    QVERIFY(testutil::installSkins(dir_->path()));
    // Beyond gets a list entry below but no record here, which makes row 2 the song without
    // lyrics.
    QVERIFY(testutil::makeLyricsDatabase(db(), {{LiuDehua, LiuLyrics}, {WangFei, WangLyrics}}));
    // The order fixes the row numbers used throughout: 0 is LiuDehua, 1 is WangFei, 2 is Beyond.
    PlaylistEntries entries;
    entries.append(LiuDehua, QStringLiteral("/music/wqs.mp3"));
    entries.append(WangFei, QStringLiteral("/music/hd.mp3"));
    entries.append(Beyond, QStringLiteral("/music/hktk.mp3"));
    writeListFile(pf() + QStringLiteral("songs.lpl"), entries);
    QVERIFY(testutil::writeFile(pf() + QStringLiteral("empty.lpl"), {})); // a list file without records
}

void TstLyricsUi::cleanup()
{
    // The window goes first, while the directory with its database still exists.
    main_.reset();
    dir_.reset();
}

// Builds a new window on the files from init() and returns once it is exposed. Tests change those
// files before calling it when the window should start with something else.
void TstLyricsUi::start(const QStringList &arguments)
{
    main_ =
        std::make_unique<MainWindow>(StartupContext{pf(), pf() + QStringLiteral("lumora"), arguments}, new FakePlayer);
    main_->startUp();
    main_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
}

// Does a user's click in two steps. Selecting a row does not touch the panel; showSelectedLyrics()
// makes the lookup. Tests that want a selection without a lookup call setSelectedRow() alone.
void TstLyricsUi::click(int row)
{
    list()->setSelectedRow(row);
    main_->showSelectedLyrics();
}

// Returns the editor the window holds. Closing the editor hides it and the next opening uses the
// same object, so tests may keep the pointer and ask isVisible() after a confirm or cancel.
TrackEditor *TstLyricsUi::openEditor()
{
    trigger("editTrackAction");
    return main_->trackEditor();
}

void TstLyricsUi::startUp_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("lyrics");
    // The database is expected to stay closed when there is no entry to look up.
    QTest::addColumn<bool>("opened");
    QTest::newRow("list with lyrics") << "songs.lpl" << QStringLiteral("今天我\n寒夜里看雪飘过") << true;
    QTest::newRow("no list") << ""
                             << "" << false;
    QTest::newRow("empty list") << "empty.lpl"
                                << "" << false;
}

void TstLyricsUi::startUp()
{
    QFETCH(QString, list);
    QFETCH(QString, lyrics);
    QFETCH(bool, opened);
    // An empty name must mean no argument at all; pf() + list would otherwise pass the directory
    // itself as a list.
    start(list.isEmpty() ? QStringList() : QStringList{pf() + list});
    QCOMPARE(panel(), lyrics);
    QCOMPARE(main_->lyricsStore()->isOpen(), opened);
    if (opened)
        QCOMPARE(main_->lyricsPanel()->currentLyrics(), LiuLyrics);
}

// The program's own start: the window is painted before the lyrics
// database is opened, then the first entry's lyrics follow by themselves.
void TstLyricsUi::firstLyricsAfterTheFirstPaint()
{
    main_ = std::make_unique<MainWindow>(
        StartupContext{pf(), pf() + QStringLiteral("lumora"), {pf() + QStringLiteral("songs.lpl")}}, new FakePlayer);
    // Recorded inside the signal, because a check after the lookup could not tell whether the
    // window was exposed before or after it. windowHandle() is null until the native window
    // exists, hence the test before isExposed(). The lambda refers to this local, and the
    // connection ends when main_ is replaced further down.
    bool exposedAtLookup = false;
    connect(main_.get(), &MainWindow::lyricsLookupRequested, this,
            [&] { exposedAtLookup = main_->windowHandle() && main_->windowHandle()->isExposed(); });
    main_->startUp(MainWindow::FirstLyrics::AfterFirstPaint);
    // The entry is selected at once, while the database is still closed and the panel empty: just
    // the lookup is postponed.
    QCOMPARE(list()->selectedRow(), 0);
    QVERIFY(!main_->lyricsStore()->isOpen());
    QCOMPARE(panel(), QString());
    main_->show();
    // Polls while events are processed, since the paint and the lookup after it both need the
    // event loop.
    QTRY_COMPARE(panel(), QStringLiteral("今天我\n寒夜里看雪飘过"));
    QVERIFY(exposedAtLookup);

    // Never shown (started to the tray): the lyrics come all the same.
    main_ = std::make_unique<MainWindow>(
        StartupContext{pf(), pf() + QStringLiteral("lumora"), {pf() + QStringLiteral("songs.lpl")}}, new FakePlayer);
    main_->startUp(MainWindow::FirstLyrics::AfterFirstPaint);
    // No events have run since startUp(), so the panel is still empty. The next line runs the
    // event loop, and the lookup has to come without any paint.
    QCOMPARE(panel(), QString());
    QTRY_COMPARE(main_->lyricsPanel()->currentLyrics(), LiuLyrics);

    // A lookup made before the paint (a click) is not overwritten by the first entry's.
    main_ = std::make_unique<MainWindow>(
        StartupContext{pf(), pf() + QStringLiteral("lumora"), {pf() + QStringLiteral("songs.lpl")}}, new FakePlayer);
    main_->startUp(MainWindow::FirstLyrics::AfterFirstPaint);
    click(1);
    main_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
    // Polling would prove nothing here, because the panel already holds the right lyrics. The
    // fixed wait gives a late first lookup time to overwrite them before the comparison.
    QTest::qWait(1100);
    QCOMPARE(main_->lyricsPanel()->currentLyrics(), WangLyrics);
}

void TstLyricsUi::clicksShowLyricsAndFailuresAreRetried()
{
    start({pf() + QStringLiteral("songs.lpl")});
    click(1);
    QCOMPARE(main_->lyricsPanel()->currentLyrics(), WangLyrics);
    click(2); // no record
    QCOMPARE(panel(), QString());
    // Ends the window's use of the database before the file is moved away.
    main_.reset();

    // Without a database the start-up reports it and goes on; so does every
    // click, until the database is there.
    QVERIFY(QFile::rename(db(), pf() + QStringLiteral("away.mdb")));
    QStringList reported;
    // Makes a new answerer for each expected box, while the texts of them all gather in reported.
    // Assigning the result to answer also destroys the one before it.
    auto answerNext = [&reported] {
        return std::make_unique<DialogAnswerer<QMessageBox>>([&reported](QMessageBox *box) {
            reported << box->text();
            box->accept();
        });
    };
    auto answer = answerNext();
    start({pf() + QStringLiteral("songs.lpl")});
    // The list loads in full although the lookup for its first entry failed.
    QCOMPARE(main_->playlist()->count(), 3);
    answer = answerNext();
    click(1);
    // One report from the start-up and one from the click.
    QCOMPARE(reported.size(), 2);
    for (const QString &text : reported)
        QVERIFY2(text.contains(QStringLiteral("unable to open database file")), qPrintable(text));
    QCOMPARE(panel(), QString());
    // SQLite can create a missing file when it opens one. An empty file left here would hide the
    // error on the next click, and QFile::rename() below would fail, since it does not overwrite.
    QVERIFY(!QFileInfo::exists(db())); // never created

    QVERIFY(QFile::rename(pf() + QStringLiteral("away.mdb"), db()));
    // The same window tries again without a restart, and the count of reports stays at 2.
    click(1);
    QCOMPARE(main_->lyricsPanel()->currentLyrics(), WangLyrics);
    QCOMPARE(reported.size(), 2);
}

void TstLyricsUi::panelKeepsItsLyricsForProgramSelections()
{
    start({pf() + QStringLiteral("songs.lpl")});
    click(1);
    main_->addEntry(QStringLiteral("张学友-吻别"), QStringLiteral("/music/wb.mp3"));
    // The added entry follows rows 0 to 2, so it is row 3. Selecting it without a lookup must
    // leave the panel alone.
    list()->setSelectedRow(3);
    QCOMPARE(main_->lyricsPanel()->currentLyrics(), WangLyrics);
    main_->listCommands()->loadList(pf() + QStringLiteral("empty.lpl"));
    QCOMPARE(main_->lyricsPanel()->currentLyrics(), WangLyrics);
    // A song that starts playing brings its own lyrics (this one has none).
    main_->addAndPlay(QStringLiteral("周华健-朋友"), QStringLiteral("/music/py.mp3"));
    // Three entries from songs.lpl and one added make rows 0 to 3. Loading the empty list left
    // them in place, so the new song is row 4.
    QCOMPARE(main_->selectedIndex(), 4);
    // The lookup follows some time after addAndPlay() returns, so the result is polled for.
    QTRY_COMPARE(main_->lyricsPanel()->currentLyrics(), QString());
}

void TstLyricsUi::print_data()
{
    QTest::addColumn<QString>("lyrics");
    QTest::addColumn<bool>("wraps");
    QTest::newRow("three lines") << QStringLiteral("第一行\r\n第二行\r\n第三行") << false;
    // Sixty wide characters in one line need more than one panel row, and the printout follows the
    // panel's rows.
    QTest::newRow("a line wider than the panel")
        << QStringLiteral("短\r\n") + QString(60, QChar(u'长')) + QStringLiteral("\r\n尾") << true;
    QTest::newRow("an empty line counts") << QStringLiteral("上\r\n\r\n下") << false;
}

void TstLyricsUi::print()
{
    QFETCH(QString, lyrics);
    QFETCH(bool, wraps);
    start({pf() + QStringLiteral("songs.lpl")});
    QString printedName;
    QStringList printedLines;
    int prints = 0;
    // Takes the place of the real printing, so the test sees the name and lines and needs no
    // printer.
    main_->printLyricsTo = [&](const QString &name, const QStringList &lines) {
        ++prints;
        printedName = name;
        printedLines = lines;
    };
    // Saved after the panel was filled and with no click afterwards; the printout must still carry
    // the new text.
    main_->lyricsSource()->save(LiuDehua, lyrics);
    trigger("printLyricsAction");
    QCOMPARE(prints, 1);
    QCOMPARE(printedName, LiuDehua);
    const QStringList textLines = lyrics.split(QStringLiteral("\r\n"));
    // Where a long line breaks depends on font and width, so the rows are not compared one by one.
    // There must be more than the three text lines, together they must give the same text, and the
    // short first line must stay whole.
    if (wraps) {
        QVERIFY(printedLines.size() > textLines.size());
        QCOMPARE(printedLines.join(QString()), textLines.join(QString()));
        QCOMPARE(printedLines.first(), textLines.first());
    } else {
        QCOMPARE(printedLines, textLines);
    }

    // A song without lyrics: the message, and nothing printed.
    click(2);
    QString message;
    const auto answer = acceptMessageBox(message);
    trigger("printLyricsAction");
    QVERIFY(answer.answered());
    QCOMPARE(message, QStringLiteral("歌词栏里无内容"));
    // Still 1 from the first print: the command stopped at the message.
    QCOMPARE(prints, 1);
}

void TstLyricsUi::printWithoutPrinter()
{
    // printLyricsTo is not replaced in this test, so with a default printer the command would
    // really print.
    if (!QPrinterInfo::defaultPrinter().isNull())
        QSKIP("this machine has a default printer");
    start({pf() + QStringLiteral("songs.lpl")});
    QString message;
    const auto answer = acceptMessageBox(message);
    trigger("printLyricsAction");
    QVERIFY(answer.answered());
    QVERIFY2(message.startsWith(QStringLiteral("当前没有选择默认打印机")), qPrintable(message));
}

void TstLyricsUi::printOnTheDefaultPrinter_data()
{
    QTest::addColumn<bool>("refuses");
    QTest::newRow("a PDF printer: the page, rows a line apart") << false;
    QTest::newRow("a printer that refuses jobs: the error box") << true;
}

// The command as the program runs it: the printing module, the default
// printer of a real print server, its high resolution.
void TstLyricsUi::printOnTheDefaultPrinter()
{
    QFETCH(bool, refuses);
    testutil::CupsServer cups;
    const QString queue = refuses ? QStringLiteral("lumora-reject") : QStringLiteral("lumora-pdf");
    QString problem = cups.start();
    // A queue is added just when the server came up, and it must become the default before the
    // window prints. A failure at either point ends up in problem.
    if (problem.isEmpty() &&
        !((refuses ? cups.addRejectingQueue(queue) : cups.addPdfQueue(queue)) && cups.setDefault(queue)))
        problem = QStringLiteral("cannot add the queue: ") + cups.log();
    REQUIRE_PRINT_SERVER(problem);
    // Makes sure Qt sees the test's queue; otherwise the page could go to another printer.
    QCOMPARE(QPrinterInfo::defaultPrinterName(), queue);

    start({pf() + QStringLiteral("songs.lpl")});
    QString message;
    // Set up for both rows. For the printing row its staying unanswered shows that no error box
    // came up.
    const auto answer = acceptMessageBox(message, 30000);
    trigger("printLyricsAction");
    if (refuses) {
        QVERIFY(answer.answered());
        QVERIFY2(message.contains(queue), qPrintable(message));
        QVERIFY(!QFile::exists(cups.outputOf(queue)));
        return;
    }
    // The server finishes the job after the command has returned, so the output file may be read
    // only after this wait.
    QVERIFY2(cups.waitUntilPrinted(queue), qPrintable(cups.log()));
    QVERIFY2(!answer.answered(), qPrintable(message));
    const QList<testutil::PdfWord> words = testutil::pdfWords(cups.outputOf(queue));
    QStringList texts;
    for (const testutil::PdfWord &w : words)
        texts << w.text;
    // The song's name heads the page. The sample lines contain no spaces, so each printed row
    // comes back as one word.
    QCOMPARE(texts, (QStringList{LiuDehua, QStringLiteral("今天我"), QStringLiteral("寒夜里看雪飘过")}));
    // Each word must start at or below the bottom of the one before, with 0.05 allowed for
    // rounding. After a bottom of 100.00 a top of 99.95 passes and 99.90 fails, so overlapping
    // rows are caught.
    for (qsizetype i = 1; i < words.size(); ++i)
        QVERIFY2(words.at(i).yMin >= words.at(i - 1).yMax - 0.05, qPrintable(QStringLiteral("%1 from %2, %3 to %4")
                                                                                 .arg(words.at(i).text)
                                                                                 .arg(words.at(i).yMin)
                                                                                 .arg(words.at(i - 1).text)
                                                                                 .arg(words.at(i - 1).yMax)));
}

void TstLyricsUi::webSearch()
{
    UrlCatcher urls;
    start({pf() + QStringLiteral("songs.lpl")});
    click(2);
    trigger("searchLyricsAction");
    QCOMPARE(urls.opened.size(), 1);
    // The title is sent as percent-encoded GB18030 bytes, two for each of its four characters,
    // where UTF-8 would give three. Comparing the encoded form keeps those bytes visible.
    QCOMPARE(urls.opened.first().toEncoded(),
             QByteArray("http://geci.example/searchgc.asp?singername=Beyond&lyricname=%BA%A3%C0%AB%CC%EC%BF%D5"));

    // Without a site the command asks for one and keeps it.
    QVERIFY(testutil::writeFile(pf() + QStringLiteral("lumora.ini"), "[Setup]\ninstall=y\n"));
    DialogAnswerer<QInputDialog> answer([](QInputDialog *dialog) {
        dialog->setTextValue(QStringLiteral("http://lrc.example"));
        dialog->accept();
    });
    click(0);
    trigger("searchLyricsAction");
    QVERIFY(answer.answered());
    QCOMPARE(urls.opened.size(), 2);
    // The start of the address is enough here; the form of the query was compared in full above.
    QVERIFY(urls.opened.last().toString().startsWith(QStringLiteral("http://lrc.example/searchgc.asp?")));
    QVERIFY(testutil::readFile(pf() + QStringLiteral("lumora.ini")).contains("LyricsSearchSite=http://lrc.example"));
}

void TstLyricsUi::editorOpensFilled()
{
    start({pf() + QStringLiteral("songs.lpl")});
    click(1);
    TrackEditor *editor = openEditor();
    QVERIFY(editor);
    QVERIFY(editor->isVisible());
    QVERIFY(editor->isWindow());
    QVERIFY(!editor->parentWidget()); // its own top-level window
    QCOMPARE(editor->windowTitle(), QStringLiteral("编辑列表"));
    QCOMPARE(editor->pos(), QPoint(291, 149));
    auto *frame = editor->findChild<SkinFrame *>();
    // This is the area inside the skin frame; the button positions below are relative to their
    // parent widget, not to the screen.
    QCOMPARE(frame->client()->size(), QSize(320, 351));
    QCOMPARE(frame->buttons(), SkinFrame::SystemMenu | SkinFrame::MinimizeButton | SkinFrame::RollUpButton);
    QCOMPARE(editorChild<QLineEdit>("nameEdit")->text(), WangFei);
    QCOMPARE(editorChild<QLineEdit>("addressEdit")->text(), QStringLiteral("/music/hd.mp3"));
    QCOMPARE(editorChild<QPlainTextEdit>("lyricsEdit")->toPlainText(),
             QStringLiteral("还没好好的感受\n雪花绽放的气候"));
    QCOMPARE(editorChild<QPushButton>("confirmButton")->geometry(), QRect(80, 320, 65, 25));
    QCOMPARE(editorChild<QPushButton>("cancelButton")->focusPolicy(), Qt::NoFocus);
    // The main window stays usable.
    QVERIFY(!editor->isModal());
    QVERIFY(main_->isEnabled());
}

void TstLyricsUi::editorConfirm_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("lyrics"); // typed into the lyrics box; "=" keeps what it shows
    QTest::addColumn<Rows>("stored");
    QTest::addColumn<QString>("foundAgain"); // the panel after clicking the entry again
    const QString wang = QStringLiteral("还没好好的感受\n雪花绽放的气候");
    // Columns are the row, the new name, the typed lyrics, the records afterwards and the panel's
    // text on the next visit.
    QTest::newRow("unchanged") << 1 << WangFei << "=" << Rows{{LiuDehua, LiuLyrics}, {WangFei, WangLyrics}} << wang;
    // The record moves to the new name: there are still two records and none under the old name.
    QTest::newRow("renamed with lyrics") << 1 << QStringLiteral("王菲-红豆(现场)") << "="
                                         << Rows{{LiuDehua, LiuLyrics}, {QStringLiteral("王菲-红豆(现场)"), WangLyrics}}
                                         << wang;
    // An empty box writes nothing, so the old record stays under the old name. The renamed entry
    // then finds no record and shows an empty panel.
    QTest::newRow("renamed, lyrics box emptied")
        << 1 << QStringLiteral("王菲-红豆(现场)") << "" << Rows{{LiuDehua, LiuLyrics}, {WangFei, WangLyrics}} << "";
    // Only a truly empty box counts as no lyrics. A space and a line break are stored, with the LF
    // turned into CRLF.
    QTest::newRow("blank lyrics count as text")
        << 1 << WangFei << " \n"
        << Rows{{LiuDehua, LiuLyrics}, {WangFei, QStringLiteral(" \r\n")}} << " \n";
    QTest::newRow("song without a record")
        << 2 << Beyond << QStringLiteral("今天我\n寒夜里看雪飘过\n怀着冷却了的心窝漂远方")
        << Rows{{LiuDehua, LiuLyrics},
                {WangFei, WangLyrics},
                {Beyond, QStringLiteral("今天我\r\n寒夜里看雪飘过\r\n怀着冷却了的心窝漂远方")}}
        << QStringLiteral("今天我\n寒夜里看雪飘过\n怀着冷却了的心窝漂远方");
}

void TstLyricsUi::editorConfirm()
{
    QFETCH(int, row);
    QFETCH(QString, name);
    QFETCH(QString, lyrics);
    QFETCH(Rows, stored);
    QFETCH(QString, foundAgain);
    start({pf() + QStringLiteral("songs.lpl")});
    click(row);
    // Taken before the editor opens, as the expected panel text for the rows that save no new
    // lyrics.
    const QString shown = panel();
    TrackEditor *editor = openEditor();
    editorChild<QLineEdit>("nameEdit")->setText(name);
    editorChild<QLineEdit>("addressEdit")->setText(QStringLiteral("http://music.example/new.mp3"));
    if (lyrics != u"=")
        editorChild<QPlainTextEdit>("lyricsEdit")->setPlainText(lyrics);
    QTest::mouseClick(editorChild<QPushButton>("confirmButton"), Qt::LeftButton);

    QVERIFY(!editor->isVisible());
    QCOMPARE(main_->playlist()->name(row), name);
    QCOMPARE(main_->playlist()->address(row), QStringLiteral("http://music.example/new.mp3"));
    QCOMPARE(main_->selectedIndex(), row);
    QCOMPARE(rows(db()), stored);
    // The panel shows what was saved at once, or what it showed before.
    QCOMPARE(panel(), lyrics == u"=" || lyrics.isEmpty() ? shown : lyrics);
    // Clicking the entry again looks it up under its new name.
    click(0);
    // Row 0 in between fills the panel with other lyrics, so the text compared next has to come
    // from a new lookup.
    click(row);
    QCOMPARE(panel(), foundAgain);
}

void TstLyricsUi::editorKeepsWhatWasNotTouched()
{
    // Lyrics stored by an older program: bare LF breaks and a no-break space.
    const QString old = QStringLiteral("今天我\n寒夜里\u00A0看雪飘过");
    // Replaces the database from init() with one that holds a single record in the old form.
    QVERIFY(QFile::remove(db()));
    QVERIFY(testutil::makeLyricsDatabase(db(), {{LiuDehua, old}}));
    // A name with bytes that are no GB18030 text.
    PlaylistEntries entries;
    // This entry must match LiuDehua's record, because the last step edits the record through it.
    // In the literals a hex escape runs on while hex digits follow; the hyphen here and the letter
    // o in the next entry end theirs.
    entries.appendBytes("\xC1\xF5\xB5\xC2\xBB\xAA-\xCD\xFC\xC7\xE9\xCB\xAE", "/music/wqs.mp3");
    entries.appendBytes("\x81\x20odd", "/music/odd.mp3");
    writeListFile(pf() + QStringLiteral("bytes.lpl"), entries);
    start({pf() + QStringLiteral("bytes.lpl")});

    // Confirmed untouched: the record and the entry's bytes stay as they are.
    click(0);
    openEditor();
    // The box cannot simply be written back: QPlainTextEdit returns a no-break space as a plain
    // space and does not keep which kind of line break was stored.
    QTest::mouseClick(editorChild<QPushButton>("confirmButton"), Qt::LeftButton);
    QCOMPARE(rows(db()), (Rows{{LiuDehua, old}}));
    click(1);
    openEditor();
    QTest::mouseClick(editorChild<QPushButton>("confirmButton"), Qt::LeftButton);
    // Saved and read back so that the name can be compared as raw bytes; a decoded string would
    // not show a changed byte.
    main_->listCommands()->saveList(pf() + QStringLiteral("bytes.lpl"));
    PlaylistEntries back;
    readListFile(pf() + QStringLiteral("bytes.lpl"), back);
    QCOMPARE(back.nameBytes(1), QByteArrayView("\x81\x20odd"));

    // One line changed: the rest keeps its breaks and spaces.
    click(0);
    openEditor();
    auto *box = editorChild<QPlainTextEdit>("lyricsEdit");
    // insertPlainText() writes at the cursor, so it moves to the end first. setPlainText() would
    // replace the whole text instead of adding one line.
    box->moveCursor(QTextCursor::End);
    box->insertPlainText(QStringLiteral("\n怀着冷却了的心窝"));
    QTest::mouseClick(editorChild<QPushButton>("confirmButton"), Qt::LeftButton);
    // The old part keeps its bare LF and no-break space, while the new line gets CRLF.
    QCOMPARE(rows(db()), (Rows{{LiuDehua, old + QStringLiteral("\r\n怀着冷却了的心窝")}}));
}

void TstLyricsUi::editorCancelAndReopen()
{
    start({pf() + QStringLiteral("songs.lpl")});
    click(0);
    // The cancel button and the frame's close button must both drop the typed text, leaving the
    // entry and the record as they were.
    for (const char *way : {"cancel", "frame"}) {
        TrackEditor *editor = openEditor();
        editorChild<QLineEdit>("nameEdit")->setText(QStringLiteral("改了"));
        editorChild<QPlainTextEdit>("lyricsEdit")->setPlainText(QStringLiteral("改了"));
        if (qstrcmp(way, "cancel") == 0)
            QTest::mouseClick(editorChild<QPushButton>("cancelButton"), Qt::LeftButton);
        else
            QTest::mouseClick(editorChild("closeButton"), Qt::LeftButton);
        QVERIFY2(!editor->isVisible(), way);
        QCOMPARE(main_->playlist()->name(0), LiuDehua);
        QCOMPARE(rows(db()).first(), (std::pair{LiuDehua, LiuLyrics}));
    }
    // The next opening refills every box; nothing typed survives.
    TrackEditor *editor = openEditor();
    QCOMPARE(editor, main_->trackEditor()); // one editor for the run
    QCOMPARE(editorChild<QLineEdit>("nameEdit")->text(), LiuDehua);
    QCOMPARE(editorChild<QPlainTextEdit>("lyricsEdit")->toPlainText(), QStringLiteral("今天我\n寒夜里看雪飘过"));
}

void TstLyricsUi::editorStaysWithItsEntry()
{
    start({pf() + QStringLiteral("songs.lpl")});
    click(0);
    openEditor();
    editorChild<QLineEdit>("nameEdit")->setText(QStringLiteral("刘德华-忘情水(新)"));
    editorChild<QPlainTextEdit>("lyricsEdit")->setPlainText(QStringLiteral("新的歌词"));
    click(1); // the user looks at another song meanwhile
    // The selection is now row 1, yet the confirm must write to row 0, the entry the editor was
    // opened for.
    QTest::mouseClick(editorChild<QPushButton>("confirmButton"), Qt::LeftButton);

    QCOMPARE(main_->playlist()->name(0), QStringLiteral("刘德华-忘情水(新)"));
    QCOMPARE(main_->playlist()->name(1), WangFei);
    // The record is renamed and rewritten where it stands: it stays first and no second one
    // appears.
    QCOMPARE(rows(db()),
             (Rows{{QStringLiteral("刘德华-忘情水(新)"), QStringLiteral("新的歌词")}, {WangFei, WangLyrics}}));
    QCOMPARE(main_->lyricsPanel()->currentLyrics(), WangLyrics); // the panel stays with the selected song
    QCOMPARE(main_->selectedIndex(), 1);

    // An entry removed while its editor is open is not written at all.
    click(2);
    openEditor();
    // Removed through the model, behind the editor's back, so the confirm finds its entry gone.
    main_->playlist()->removeAt(2);
    QString message;
    const auto answer = acceptMessageBox(message);
    QTest::mouseClick(editorChild<QPushButton>("confirmButton"), Qt::LeftButton);
    QVERIFY(answer.answered());
    // The editor stays open with the typed text. The counts below show that neither the entry nor
    // a record for it was created.
    QVERIFY(main_->trackEditor()->isVisible());
    QCOMPARE(main_->playlist()->count(), 2);
    QCOMPARE(rows(db()).size(), 2);
}

void TstLyricsUi::editorOfProgramSelectedEntry()
{
    start({pf() + QStringLiteral("songs.lpl")});
    click(0);
    // Another window adds a song and starts it: selected without a lookup, so
    // the panel still shows the first song's lyrics.
    main_->addAndPlay(WangFei, QStringLiteral("/music/hd2.mp3"));
    // Compared before any events run, so the lookup that follows a started song has not happened
    // yet.
    QCOMPARE(main_->lyricsPanel()->currentLyrics(), LiuLyrics);
    openEditor();
    // The editor fetches the lyrics by the entry's name; copying the panel would have shown the
    // first song's text and saved it under the wrong name.
    QCOMPARE(editorChild<QPlainTextEdit>("lyricsEdit")->toPlainText(),
             QStringLiteral("还没好好的感受\n雪花绽放的气候"));
    editorChild<QPlainTextEdit>("lyricsEdit")->setPlainText(QStringLiteral("改过的红豆"));
    QTest::mouseClick(editorChild<QPushButton>("confirmButton"), Qt::LeftButton);
    // Both entries named WangFei share one record, so the edit through the added entry changes
    // that record and adds none.
    QCOMPARE(rows(db()), (Rows{{LiuDehua, LiuLyrics}, {WangFei, QStringLiteral("改过的红豆")}}));
    QCOMPARE(main_->lyricsPanel()->currentLyrics(), LiuLyrics);
}

void TstLyricsUi::editorRefusedWrite()
{
    {
        // The connection object and the query must be gone before removeDatabase() is called,
        // which is why they live in a block of their own.
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("refuse"));
        d.setDatabaseName(db());
        QVERIFY(d.open());
        // The trigger lets reads through and aborts each UPDATE with a text that the message box
        // must pass on.
        QVERIFY(QSqlQuery(d).exec(QStringLiteral(
            "CREATE TRIGGER refuse BEFORE UPDATE ON list BEGIN SELECT RAISE(ABORT, 'lyrics are locked'); END")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("refuse"));
    start({pf() + QStringLiteral("songs.lpl")});
    click(1);
    TrackEditor *editor = openEditor();
    editorChild<QLineEdit>("nameEdit")->setText(QStringLiteral("王菲-红豆(新)"));
    editorChild<QPlainTextEdit>("lyricsEdit")->setPlainText(QStringLiteral("新的"));
    QString message;
    const auto answer = acceptMessageBox(message);
    QTest::mouseClick(editorChild<QPushButton>("confirmButton"), Qt::LeftButton);
    QVERIFY(answer.answered());
    QVERIFY2(message.contains(QStringLiteral("lyrics are locked")), qPrintable(message));
    QVERIFY(editor->isVisible());
    QCOMPARE(main_->playlist()->name(1), QStringLiteral("王菲-红豆(新)")); // the entry had already changed
    // The failed write leaves the record under its old name with its old lyrics, and the panel
    // does not take over the typed text.
    QCOMPARE(rows(db()).at(1), (std::pair{WangFei, WangLyrics}));
    QCOMPARE(main_->lyricsPanel()->currentLyrics(), WangLyrics);
}

void TstLyricsUi::lockedDatabase_data()
{
    QTest::addColumn<int>("lock");
    QTest::addColumn<QString>("action");
    // The lock kinds travel through the table as int and are cast back to Kind in the test.
    const int exclusive = testutil::DatabaseLock::Exclusive;
    const int shared = testutil::DatabaseLock::Shared;
    QTest::newRow("writer, click") << exclusive << "click";
    QTest::newRow("writer, confirm") << exclusive << "confirm";
    // A shared lock in SQLite lets others read but keeps them from committing a write, so it is
    // paired with confirm and not with click.
    QTest::newRow("reader, confirm") << shared << "confirm";
}

// Another program holds the lyrics database: the window says so at once and
// keeps what the user typed, and the same step works once it is free.
void TstLyricsUi::lockedDatabase()
{
    QFETCH(int, lock);
    QFETCH(QString, action);
    start({pf() + QStringLiteral("songs.lpl")});
    click(1);
    QCOMPARE(main_->lyricsPanel()->currentLyrics(), WangLyrics);
    TrackEditor *editor = nullptr;
    if (action == u"confirm") {
        // Opening the editor reads the lyrics, so this has to happen before the lock is taken.
        editor = openEditor();
        editorChild<QPlainTextEdit>("lyricsEdit")->setPlainText(QStringLiteral("新的歌词"));
    }
    // Read before the lock and compared after its release, because an exclusive lock would block
    // this reading too.
    const Rows before = rows(db());
    testutil::DatabaseLock holder;
    QVERIFY(holder.hold(db(), testutil::DatabaseLock::Kind(lock)));

    QString message;
    {
        // The answerer lives for this one step, so it is gone before the step is repeated below.
        const auto answer = acceptMessageBox(message);
        if (editor)
            QTest::mouseClick(editorChild<QPushButton>("confirmButton"), Qt::LeftButton);
        else
            click(0);
        QVERIFY(answer.answered());
    }
    QCOMPARE(message, QStringLiteral("歌词库正被其他程序使用，请稍后再试."));
    if (editor) {
        QVERIFY(editor->isVisible());
        QCOMPARE(editorChild<QPlainTextEdit>("lyricsEdit")->toPlainText(), QStringLiteral("新的歌词"));
        QCOMPARE(main_->lyricsPanel()->currentLyrics(), WangLyrics);
    } else {
        // The failed click empties the panel; the lyrics of song 1 would otherwise stand beside
        // the selected song 0.
        QCOMPARE(panel(), QString());
    }
    QVERIFY(holder.release());
    QCOMPARE(rows(db()), before);

    if (editor) {
        // Nothing is typed again: the text kept in the box is what gets saved now.
        QTest::mouseClick(editorChild<QPushButton>("confirmButton"), Qt::LeftButton);
        QVERIFY(!editor->isVisible());
        QCOMPARE(rows(db()).at(1), (std::pair{WangFei, QStringLiteral("新的歌词")}));
        QCOMPARE(panel(), QStringLiteral("新的歌词"));
    } else {
        click(0);
        QCOMPARE(main_->lyricsPanel()->currentLyrics(), LiuLyrics);
    }
}

// Creates the application object and runs the tests. The moc file is included after it because the
// Q_OBJECT classes are defined in this source file and not in a header.
QTEST_MAIN(TstLyricsUi)
#include "tst_lyricsui.moc"
