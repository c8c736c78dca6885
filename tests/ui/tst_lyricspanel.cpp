// Timed lyrics in the main window: where they come from, the panel following
// the song, clicks, offsets, translations, and the lines printing and mail see.
#include "lyrics/LyricsFiles.h"
#include "lyrics/LyricsSource.h"
#include "lyrics/LyricsStore.h"
#include "lyrics/SyncedLyrics.h"
#include "player/MpvPlayer.h"
#include "playlist/PlayQueue.h"
#include "playlist/PlaylistModel.h"
#include "support/FakePlayer.h"
#include "support/Fixtures.h"
#include "support/TestUtil.h"
#include "text/Gbk.h"
#include "text/ImportedText.h"
#include "ui/DialogAnswerer.h"
#include "ui/LyricsPanel.h"
#include "ui/MainWindow.h"
#include "ui/PlaylistBox.h"
#include "ui/SyncedLyricsView.h"
#include "ui/TrackEditor.h"

#include <QAction>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>
#include <QTextBlock>

#include <sys/stat.h>
#include <unistd.h>

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/synchronizedlyricsframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

using namespace lumora;

namespace {

// This name ties three things together: addAndShow() gives it to the entry, the tests write it
// into the database as the record's name, and lyricsStore()->find(Song) looks for it afterwards. A
// test that uses another name for one of these has to change the others, or the lookup finds no
// record.
const QString Song = QStringLiteral("刘若英-后来");

using Rows = QList<std::pair<QString, QString>>;

// Four lines 1.5 s apart, the first with its English translation.
const QString Lrc = QStringLiteral("[ti:后来]\r\n[ar:刘若英]\r\n"
                                   "[00:00.50]后来\r\n[00:00.50]Later\r\n"
                                   "[00:01.50]我总算学会了\r\n[00:03.00]如何去爱\r\n"
                                   "[00:04.50]可惜你早已远去\r\n");
const QStringList Lines = {QStringLiteral("后来"), QStringLiteral("我总算学会了"), QStringLiteral("如何去爱"),
                           QStringLiteral("可惜你早已远去")};

// toStdString() gives UTF-8 bytes, and the encoding has to be named again here, because TagLib
// would otherwise take the bytes of a std::string for Latin-1 and the Chinese text would be
// garbled in the tag.
TagLib::String tagText(const QString &text)
{
    return TagLib::String(text.toStdString(), TagLib::String::UTF8);
}

// Lyrics frames in an MP3's ID3v2 tag: USLT with `unsynced`, SYLT (in
// milliseconds) with `synced`.
bool addLyricsFrames(const QString &path, const QString &unsynced, const QList<std::pair<uint, QString>> &synced)
{
    // Opens the file by its encoded name, adds the frames to the tag in memory and writes once at
    // the end. Returns false when the file is no readable MP3 or the save fails, so callers wrap
    // it in QVERIFY. An empty argument leaves its kind of frame out.
    TagLib::MPEG::File file(QFile::encodeName(path).constData());
    if (!file.isValid())
        return false;
    // With true the tag is created when the file has none, so the pointer can be used below
    // without a check.
    TagLib::ID3v2::Tag *tag = file.ID3v2Tag(true);
    if (!unsynced.isEmpty()) {
        auto *frame = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF8);
        frame->setText(tagText(unsynced));
        // The tag takes ownership of the frame, which is why nothing here deletes it; the same
        // holds for the synchronized frame below.
        tag->addFrame(frame);
    }
    if (!synced.isEmpty()) {
        auto *frame = new TagLib::ID3v2::SynchronizedLyricsFrame(TagLib::String::UTF8);
        // The numbers in `synced` are times only under this format; SYLT can also count in MPEG
        // frames, and a reader would then place 1000 somewhere other than one second in.
        frame->setTimestampFormat(TagLib::ID3v2::SynchronizedLyricsFrame::AbsoluteMilliseconds);
        frame->setType(TagLib::ID3v2::SynchronizedLyricsFrame::Lyrics);
        TagLib::ID3v2::SynchronizedLyricsFrame::SynchedTextList list;
        for (const auto &[ms, text] : synced)
            list.append(TagLib::ID3v2::SynchronizedLyricsFrame::SynchedText(ms, tagText(text)));
        frame->setSynchedText(list);
        tag->addFrame(frame);
    }
    return file.save(TagLib::MPEG::File::ID3v2);
}

} // namespace

// Each test works in a new folder: init() fills it, the test writes its lyrics into the store, a
// .lrc or the tags, start() opens a window on that folder, and addAndShow() adds the song and
// looks its lyrics up. The fake player then reports positions by hand. A second start() within a
// test stands for a restart of the program, since the folder stays as the first run left it.
class TstLyricsPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void sources_data();
    void sources();
    void followsTheSong();
    void clickSeeks();
    void sungWords_data();
    void sungWords();
    void realEngineHighlightsAndSeeks();
    void pausedClickMovesTheHighlight();
    void offsetGoesWhereTheLyricsCameFrom_data();
    void offsetGoesWhereTheLyricsCameFrom();
    void unwritableLyricsFileKeepsTheOffsetInTheStore();
    void offsetStoredNowhereIsNotReportedStored();
    void offsetWriteFailureReasons_data();
    void offsetWriteFailureReasons();
    void hardLinkedLyricsFileKeepsItsLinks();
    void tooLargeLyricsFileIsReported();
    void songNamedInGbkFindsItsLyrics_data();
    void songNamedInGbkFindsItsLyrics();
    void editorAndOffsetMeanwhile_data();
    void editorAndOffsetMeanwhile();
    void translationsAndCleanLines();
    void timeTagButton();
    void timeTagOnlyForThePlayingEntry_data();
    void timeTagOnlyForThePlayingEntry();
    void lookUpWhenASongStarts();
    void panelFollowsOnlyThePlayingSong_data();
    void panelFollowsOnlyThePlayingSong();
    void encodingChoiceRereadsTheLyrics_data();
    void encodingChoiceRereadsTheLyrics();

private:
    // Ends in a slash, so file names are appended to it directly, as in pf() + "geci.mdb".
    QString pf() const { return dir_->path() + u'/'; }
    // An empty name gives the folder itself with a slash at its end. sources() relies on that
    // slash when it fills in addresses, and the permission tests use the same call to name the
    // folder.
    QString music(const QString &name) const { return dir_->filePath(QStringLiteral("music/") + name); }
    void start(Player *player = nullptr);
    // The song file `file` in the music folder as entry `Song`, selected
    // and its lyrics looked up; waits for a file lookup to settle.
    void addAndShow(const QString &file);
    // The real engine playing 后来.mp3 with its timed .lrc beside it, the
    // lyrics shown.
    MpvPlayer *playWithRealEngine();
    SyncedLyricsView *view() const { return main_->lyricsPanel()->syncedLyricsView(); }
    QString memo() const { return main_->findChild<QPlainTextEdit *>(QStringLiteral("lyricsPanel"))->toPlainText(); }
    QStringList shownLines() const;
    int lineIndex(const QString &text) const;
    void trigger(const char *name) const { main_->findChild<QAction *>(QLatin1String(name))->trigger(); }

    // The MP3 made once for the whole run. Tests copy it into their own music folder before they
    // tag it or put lyrics beside it, so the shared file keeps its bytes.
    QString tone_;
    std::unique_ptr<QTemporaryDir> dir_;
    // Declared after dir_, so it would also be destroyed before the folder if cleanup() did not
    // already do so.
    std::unique_ptr<MainWindow> main_;
    // Set by start() when it is called without a player. In the tests with the real engine it does
    // not point to the window's player, so they use the pointer from playWithRealEngine().
    FakePlayer *player_ = nullptr;
};

void TstLyricsPanel::initTestCase()
{
    // One real song, copied where a test needs it.
    static QTemporaryDir toneDir;
    // Static, because the folder has to outlive this function: an ordinary local would delete the
    // tone on return, and the copies made by the tests would fail.
    tone_ = toneDir.filePath(QStringLiteral("tone.mp3"));
    QVERIFY2(testutil::makeTone(tone_, 6, QStringLiteral("libmp3lame"), QStringLiteral("mp3")), "ffmpeg");
}

void TstLyricsPanel::init()
{
    // Assigning a new folder here is what separates the tests: settings, database and music of one
    // test cannot be seen by the next.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("music")));
    QVERIFY(testutil::writeFile(pf() + QStringLiteral("lumora.ini"), "[Setup]\ninstall=y\n"));
    QVERIFY(testutil::installSkins(dir_->path()));
    // A database without records, so a lookup finds nothing in the store unless the test wants it
    // to. Tests that need records make the database again at the same path, mostly before start().
    QVERIFY(testutil::makeLyricsDatabase(pf() + QStringLiteral("geci.mdb")));
}

void TstLyricsPanel::cleanup()
{
    // The window goes first, while the folder with its settings and database still exists; in the
    // other order it would be shut down on files already removed.
    main_.reset();
    dir_.reset();
}

void TstLyricsPanel::start(Player *player)
{
    // Without an argument the window gets a fake whose clock and reports the test controls, and
    // player_ is kept for that. A player passed in is not stored here, so the caller keeps its own
    // pointer. The tests hand the player to the window and do not delete it.
    if (!player)
        player = player_ = new FakePlayer;
    // On a second call the new window is built before the assignment destroys the old one, so for
    // a moment both exist on the same folder. A test that needs the first window fully gone before
    // the next one reads its files has to call main_.reset() itself, as
    // encodingChoiceRereadsTheLyrics() does.
    main_ = std::make_unique<MainWindow>(StartupContext{pf(), pf() + QStringLiteral("lumora"), {}}, player);
    main_->startUp();
    main_->show();
    // Line rectangles and mouse clicks need a window that has been laid out. A failure here
    // returns from start() alone: it is recorded, but the calling test goes on running.
    QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
}

void TstLyricsPanel::addAndShow(const QString &file)
{
    main_->addEntry(Song, file.contains(QStringLiteral("://")) ? file : music(file));
    // The new entry is the last row, so it is the one selected even when a test has added others
    // before it.
    main_->findChild<PlaylistBox *>(QStringLiteral("playlistBox"))->setSelectedRow(main_->playlist()->count() - 1);
    // Selecting a row from the program does not look lyrics up, so it is asked for here. The fixed
    // wait after it serves tests that expect no lyrics, where there is no change to wait for;
    // those that expect timed lyrics from a file can still poll afterwards.
    main_->showSelectedLyrics();
    // A file lookup answers on a later turn of the event loop.
    QTest::qWait(200);
}

QStringList TstLyricsPanel::shownLines() const
{
    // A line counts as shown when the view gives it a rectangle. With translations switched off
    // their lines stay in lyrics().lines but have an empty rectangle, so this list shrinks from
    // five texts to four for Lrc while the indices stay the same.
    QStringList lines;
    for (int i = 0; i < view()->lyrics().lines.size(); ++i)
        if (!view()->lineRect(i).isEmpty())
            lines << view()->lyrics().lines.at(i).text;
    return lines;
}

int TstLyricsPanel::lineIndex(const QString &text) const
{
    // Translations are passed over, so the result is the number of the original line: for Lrc 0,
    // 2, 3 and 4, with "Later" at 1.
    const auto &lines = view()->lyrics().lines;
    for (int i = 0; i < lines.size(); ++i)
        if (lines.at(i).text == text && !lines.at(i).translation)
            return i;
    // Not -1, because currentLine() says -1 when nothing is highlighted. With -1 here, a
    // comparison of currentLine() with the index of a missing text would pass by accident.
    return -2;
}

void TstLyricsPanel::sources_data()
{
    // The rows take each source alone first, then two at once to fix which wins: the store before
    // a .lrc, a .lrc before the tags, and SYLT before USLT. The losing source holds other text, so
    // a wrong choice shows in both the first line and the memo.
    QTest::addColumn<QString>("stored");     // the store's record for the song
    QTest::addColumn<QString>("lrcName");    // a lyrics file beside the song
    QTest::addColumn<QByteArray>("lrcBytes");
    QTest::addColumn<QString>("uslt");       // the song's tags
    QTest::addColumn<bool>("sylt");
    QTest::addColumn<QString>("address");    // the entry's address: the song file, or a web address
    QTest::addColumn<QString>("firstLine");  // empty: plain lyrics
    QTest::addColumn<QString>("memoText");

    // What the memo holds for Lrc from whichever source: the four originals, without time tags,
    // title lines or the translation.
    const QString clean = Lines.join(u'\n');
    const QByteArray gbk = text::toGbk(Lrc);
    // Differs from the GBK row in encoding, byte order mark and line ends, and the row puts it
    // under a name in capitals, so one row covers four ways a file can differ.
    const QByteArray utf8Bom = "\xEF\xBB\xBF" + QString(Lrc).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).toUtf8();
    const QString other = QStringLiteral("[00:01.00]别的歌词");
    QTest::newRow("LRC in the store") << Lrc << "" << QByteArray() << "" << false << "song.mp3" << Lines[0] << clean;
    // "[不是时间]" has brackets but no time, so the text must not be taken for timed lyrics and the
    // brackets have to stay. CR LF turns into a single line feed because the memo is a
    // QPlainTextEdit.
    QTest::newRow("plain lyrics in the store, shown as they are")
        << QStringLiteral("第一行\r\n[不是时间]第二行") << "" << QByteArray() << "" << false << "song.mp3" << ""
        << QStringLiteral("第一行\n[不是时间]第二行");
    QTest::newRow("GBK .lrc with CR LF") << "" << "song.lrc" << gbk << "" << false << "song.mp3" << Lines[0] << clean;
    QTest::newRow("UTF-8 .LRC in capitals, with a BOM")
        << "" << "SONG.LRC" << utf8Bom << "" << false << "song.mp3" << Lines[0] << clean;
    QTest::newRow("USLT") << "" << "" << QByteArray() << Lrc << false << "song.mp3" << Lines[0] << clean;
    QTest::newRow("SYLT before USLT") << "" << "" << QByteArray() << QStringLiteral("不同步的歌词") << true << "song.mp3"
                                      << QStringLiteral("同步一") << QStringLiteral("同步一\n同步二");
    QTest::newRow("the store before a file") << Lrc << "song.lrc" << other.toUtf8() << "" << false << "song.mp3"
                                             << Lines[0] << clean;
    QTest::newRow("a file before the tags") << "" << "song.lrc" << other.toUtf8() << Lrc << false << "song.mp3"
                                            << QStringLiteral("别的歌词") << QStringLiteral("别的歌词");
    // The .lrc in the music folder has the name that the address ends in. A lookup that took the
    // address for a path, or cut it down to its last part, would find it and fail this row.
    QTest::newRow("a web address reads no files") << "" << "song.lrc" << gbk << "" << false
                                                  << "http://127.0.0.1:1/music/song.mp3" << "" << "";
    QTest::newRow("none") << "" << "" << QByteArray() << "" << false << "song.mp3" << "" << "";
    // A local song named by a file:// address is a local song like a path.
    QTest::newRow("file:// address, .lrc beside it")
        << "" << "song.lrc" << gbk << "" << false << "file://%music/song.mp3" << Lines[0] << clean;
    // "%6F" is the letter "o" in percent-encoding, so the address has to be decoded to reach
    // song.mp3; used as it stands, it names no file.
    QTest::newRow("file:// address, lyrics in its tags")
        << "" << "" << QByteArray() << Lrc << false << "file://%music/s%6Fng.mp3" << Lines[0] << clean;
}

void TstLyricsPanel::sources()
{
    QFETCH(QString, stored);
    QFETCH(QString, lrcName);
    QFETCH(QByteArray, lrcBytes);
    QFETCH(QString, uslt);
    QFETCH(bool, sylt);
    QFETCH(QString, address);
    QFETCH(QString, firstLine);
    QFETCH(QString, memoText);
    address.replace(QLatin1String("%music/"), music(QString()));
    if (!stored.isEmpty())
        QVERIFY(testutil::makeLyricsDatabase(pf() + QStringLiteral("geci.mdb"), {{Song, stored}}));
    // The song is copied in for every row, since the tags need a real MP3 to go into; the web
    // address row has it too, and must still show nothing.
    QVERIFY(QFile::copy(tone_, music(QStringLiteral("song.mp3"))));
    if (!lrcName.isEmpty())
        QVERIFY(testutil::writeFile(music(lrcName), lrcBytes));
    if (!uslt.isEmpty() || sylt) {
        const QList<std::pair<uint, QString>> synced = sylt ? QList<std::pair<uint, QString>>{
            {1000, QStringLiteral("同步一")}, {2000, QStringLiteral("同步二")}} : QList<std::pair<uint, QString>>{};
        QVERIFY(addLyricsFrames(music(QStringLiteral("song.mp3")), uslt, synced));
    }
    start();
    addAndShow(address);
    // No polling is needed for the empty case: addAndShow() has already waited, and a lookup that
    // wrongly finds timed lyrics has had time to show them.
    if (firstLine.isEmpty()) {
        QVERIFY(!main_->lyricsPanel()->showsSyncedLyrics());
    } else {
        QTRY_VERIFY(main_->lyricsPanel()->showsSyncedLyrics());
        QCOMPARE(shownLines().value(0), firstLine);
    }
    // Checked for timed lyrics too: the memo is filled with the clean lines even while the timed
    // view is the one showing.
    QCOMPARE(memo(), memoText);
}

void TstLyricsPanel::followsTheSong()
{
    // The lyrics come from the store, so no song file is needed and the panel has them without
    // polling. The steps below depend on one another: the position and the pause state carry over
    // from one to the next.
    QVERIFY(testutil::makeLyricsDatabase(pf() + QStringLiteral("geci.mdb"), {{Song, Lrc}}));
    start();
    addAndShow(QStringLiteral("song.mp3"));
    QVERIFY(main_->lyricsPanel()->showsSyncedLyrics());
    QCOMPARE(view()->currentLine(), -1); // nothing plays

    main_->play();
    player_->reportPlaying();
    // 1.6 s lies between the second line at 1.5 s and the third at 3.0 s.
    player_->reportPosition(1600, 6000);
    QCOMPARE(view()->currentLine(), lineIndex(Lines[1]));
    // The next line comes from the player's clock, without another report.
    player_->positionMs = 3100;
    // positionMs alone sends no signal. The highlight can reach the line at 3.0 s only if the view
    // runs on by itself from the last report and asks the player.
    QTRY_COMPARE_WITH_TIMEOUT(view()->currentLine(), lineIndex(Lines[2]), 3000);
    // Scrolled smoothly to the middle.
    QTRY_VERIFY(qAbs(view()->lineRect(view()->currentLine()).center().y() - view()->viewport()->height() / 2) <= 2);

    // Paused, the highlight stays where it is.
    main_->togglePause();
    // The fake now stands past the last line's 4.5 s. If the view's clock still ran while paused,
    // the highlight would move within the 300 ms wait.
    player_->positionMs = 4600;
    QTest::qWait(300);
    QCOMPARE(view()->currentLine(), lineIndex(Lines[2]));
    main_->togglePause();
    player_->reportPosition(4600, 6000);
    QCOMPARE(view()->currentLine(), lineIndex(Lines[3]));

    // Another entry's lyrics on the panel: nothing of them is highlighted.
    main_->addEntry(QStringLiteral("别的歌"), music(QStringLiteral("other.mp3")));
    // The same lyrics under another name, so 1.6 s would match a line here as well. The expected
    // -1 therefore shows that the playing entry decides, not the position alone.
    main_->lyricsStore()->saveRecord(std::nullopt, QStringLiteral("别的歌"), Lrc);
    main_->findChild<PlaylistBox *>(QStringLiteral("playlistBox"))->setSelectedRow(1);
    main_->showSelectedLyrics();
    QVERIFY(main_->lyricsPanel()->showsSyncedLyrics());
    player_->reportPosition(1600, 6000);
    QCOMPARE(view()->currentLine(), -1);

    // The user's scroll holds the automatic one off.
    main_->findChild<PlaylistBox *>(QStringLiteral("playlistBox"))->setSelectedRow(0);
    main_->showSelectedLyrics();
    // Back on the playing entry, 0.6 s highlights its first line, and the wait lets the automatic
    // scroll settle. Only after that can a change of the scroll bar be put down to the wheel.
    player_->reportPosition(600, 6000);
    QTRY_VERIFY(qAbs(view()->lineRect(view()->currentLine()).center().y() - view()->viewport()->height() / 2) <= 2);
    // An angle of -120 is one ordinary wheel notch downwards. The event is sent to the viewport,
    // where a real wheel event arrives.
    QWheelEvent wheel(QPointF(10, 10), view()->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view()->viewport(), &wheel);
    const int scrolled = view()->verticalScrollBar()->value();
    player_->reportPosition(4600, 6000);
    // The highlight still has to move to the last line; what the user's scroll holds back is the
    // scrolling. The 400 ms wait gives a wrong automatic scroll time to show.
    QCOMPARE(view()->currentLine(), lineIndex(Lines[3]));
    QTest::qWait(400);
    QCOMPARE(view()->verticalScrollBar()->value(), scrolled);
}

void TstLyricsPanel::clickSeeks()
{
    // A positive offset shows lines earlier, so a click seeks to the stamp less the offset: 3000 -
    // 500 = 2500 for the third line, and 500 - 500 = 0 for the first and its translation.
    QVERIFY(testutil::makeLyricsDatabase(pf() + QStringLiteral("geci.mdb"),
                                         {{Song, QStringLiteral("[offset:500]\n") + Lrc}}));
    start();
    addAndShow(QStringLiteral("song.mp3"));
    // Not playing: a click does nothing.
    const int line = lineIndex(Lines[2]);
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, view()->lineRect(line).center());
    // The fake logs its calls as text, so the check looks for the word "seek" anywhere in the log;
    // other calls made by starting up do not matter.
    QVERIFY(!player_->calls.join(u' ').contains(QStringLiteral("seek")));

    main_->play();
    player_->reportPlaying();
    player_->reportPosition(0, 6000);
    // Emptied so that the exact comparison after the click sees that click's call and nothing from
    // starting playback.
    player_->calls.clear();
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, view()->lineRect(line).center());
    // The line at 3.0 s shows half a second early.
    QCOMPARE(player_->calls, QStringList{QStringLiteral("seek 2500")});
    // A translation goes where its line goes.
    player_->calls.clear();
    // The translation is the line right after its original, hence the + 1.
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, view()->lineRect(lineIndex(Lines[0]) + 1).center());
    QCOMPARE(player_->calls, QStringList{QStringLiteral("seek 0")});
}

void TstLyricsPanel::sungWords_data()
{
    // The counts include the space inside the stamped text: "故事 " is three characters, and with
    // the four of "的小黄花" the line is at seven. A word counts whole from its stamp on, so 1400 ms
    // still gives 3 and 1500 ms gives 7. The second line has five characters and no word stamps.
    QTest::addColumn<int>("positionMs");
    QTest::addColumn<int>("sung"); // characters of the line highlighted
    // "[00:01.00]<00:01.00>故事 <00:01.50>的小黄花<00:02.40>" then a plain timed line.
    QTest::newRow("the first word begins") << 1000 << 3;
    QTest::newRow("within the first word") << 1400 << 3;
    QTest::newRow("the second word") << 1500 << 7;
    QTest::newRow("after the last stamp") << 2500 << 7;
    QTest::newRow("a line without word stamps: all of it") << 3100 << 5;
}

void TstLyricsPanel::sungWords()
{
    QFETCH(int, positionMs);
    QFETCH(int, sung);
    QVERIFY(testutil::makeLyricsDatabase(
        pf() + QStringLiteral("geci.mdb"),
        {{Song, QStringLiteral("[00:01.00]<00:01.00>故事 <00:01.50>的小黄花<00:02.40>\n[00:03.00]从出生那年")}}));
    start();
    addAndShow(QStringLiteral("song.mp3"));
    main_->play();
    player_->reportPlaying();
    player_->reportPosition(positionMs, 6000);
    QCOMPARE(view()->sungCharacters(), sung);
}

MpvPlayer *TstLyricsPanel::playWithRealEngine()
{
    // "null" is mpv's silent output, so the test runs on machines without a sound device. It is
    // set before the player is made and stays set for the rest of the process.
    qputenv("LUMORA_MPV_AO", "null");
    // This function returns a pointer, so QVERIFY, which returns nothing, cannot be used in it.
    // Failures come back as nullptr, and the callers check that first.
    if (!QFile::copy(tone_, music(QStringLiteral("后来.mp3"))) ||
        !testutil::writeFile(music(QStringLiteral("后来.lrc")), text::toGbk(Lrc)))
        return nullptr;
    auto *player = new MpvPlayer;
    start(player);
    main_->addAndPlay(Song, music(QStringLiteral("后来.mp3")));
    // The lyrics are read from the .lrc on a later turn of the event loop, so the engine may
    // already be playing when this returns; callers must not assume a position near zero.
    if (!QTest::qWaitFor([this] { return main_->lyricsPanel()->showsSyncedLyrics(); }, 5000))
        return nullptr;
    return player;
}

void TstLyricsPanel::realEngineHighlightsAndSeeks()
{
    MpvPlayer *player = playWithRealEngine();
    QVERIFY(player);
    // Between 1.5 s and 3.0 s the second line is sung.
    QTRY_VERIFY_WITH_TIMEOUT(player->position() >= 1700, 10000);
    // On a slow machine the song may already be close to the next line at 3.0 s, and the
    // comparison would race with the highlight. It is made only when at least 200 ms are left.
    if (player->position() < 2800)
        QCOMPARE(view()->currentLine(), lineIndex(Lines[1]));
    QTRY_COMPARE_WITH_TIMEOUT(view()->currentLine(), lineIndex(Lines[2]), 3000);
    // The limits of 2900 here and 4400 below lie 100 ms before the stamps, which leaves room for a
    // small difference between the highlight's clock and the engine's reading.
    QVERIFY(player->position() >= 2900);

    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, view()->lineRect(lineIndex(Lines[3])).center());
    QTRY_COMPARE_WITH_TIMEOUT(view()->currentLine(), lineIndex(Lines[3]), 3000);
    QTRY_VERIFY_WITH_TIMEOUT(player->position() >= 4400, 3000);
    main_->stop();
}

void TstLyricsPanel::pausedClickMovesTheHighlight()
{
    MpvPlayer *player = playWithRealEngine();
    QVERIFY(player);
    // Waiting for the second line makes sure the engine has started and that the pause falls
    // between the two targets, so one click goes forward and the other back.
    QTRY_COMPARE_WITH_TIMEOUT(view()->currentLine(), lineIndex(Lines[1]), 10000);
    main_->togglePause();
    QVERIFY(main_->isPaused());
    auto *time = main_->findChild<QLabel *>(QStringLiteral("timeLabel"));
    // Held, a click on a line later and one on a line earlier each mark
    // their line while the song stays held; the engine's reading after the
    // seek does not take it back.
    for (const QString &line : {Lines[3], Lines[0]}) {
        const int index = lineIndex(line);
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, view()->lineRect(index).center());
        // The first five characters are minutes and seconds: 4.5 s reads "00:04" and 0.5 s reads
        // "00:00". Waiting for the label means the seek has arrived before the highlight is
        // checked.
        QTRY_COMPARE_WITH_TIMEOUT(time->text().left(5),
                                  line == Lines[3] ? QStringLiteral("00:04") : QStringLiteral("00:00"), 5000);
        QCOMPARE(view()->currentLine(), index);
        // Later readings from the engine get half a second to come in; the second comparison fails
        // if one of them moves the highlight away again.
        QTest::qWait(500);
        QCOMPARE(view()->currentLine(), index);
        QVERIFY(main_->isPaused());
    }
    main_->stop();
}

void TstLyricsPanel::offsetGoesWhereTheLyricsCameFrom_data()
{
    QTest::addColumn<QString>("from");
    QTest::newRow("store") << "store";
    QTest::newRow("lyrics file") << "file";
    QTest::newRow("tags") << "tags";
}

void TstLyricsPanel::offsetGoesWhereTheLyricsCameFrom()
{
    QFETCH(QString, from);
    QVERIFY(QFile::copy(tone_, music(QStringLiteral("song.mp3"))));
    const QByteArray gbk = text::toGbk(Lrc);
    if (from == QLatin1String("store"))
        QVERIFY(testutil::makeLyricsDatabase(pf() + QStringLiteral("geci.mdb"), {{Song, Lrc}}));
    else if (from == QLatin1String("file"))
        QVERIFY(testutil::writeFile(music(QStringLiteral("song.lrc")), gbk));
    else
        QVERIFY(addLyricsFrames(music(QStringLiteral("song.mp3")), Lrc, {}));
    // Read after the tags are written, so the comparison further down covers what the program does
    // to the song and not what this test did.
    const QByteArray songBytes = testutil::readFile(music(QStringLiteral("song.mp3")));
    QFile oldLrc(music(QStringLiteral("song.lrc")));
    // Doubles as a check of the set-up: the open succeeds in the row with a .lrc and fails in the
    // other two, where no such file exists. The handle is held through the change on purpose.
    QCOMPARE(oldLrc.open(QIODevice::ReadOnly), from == QLatin1String("file"));
    start();
    addAndShow(QStringLiteral("song.mp3"));
    QTRY_VERIFY(main_->lyricsPanel()->showsSyncedLyrics());
    main_->play();
    player_->reportPlaying();
    // With no offset, 1.1 s is in the first line. Two steps of 500 ms move the second line from
    // 1.5 s to 0.5 s and the third from 3.0 s to 2.0 s, so the same position then belongs to the
    // second line, without a new report.
    player_->reportPosition(1100, 6000);
    QCOMPARE(view()->currentLine(), lineIndex(Lines[0]));

    trigger("lyricsEarlierAction");
    trigger("lyricsEarlierAction");
    // At once: the line at 1.5 s shows from 0.5 s.
    QCOMPARE(view()->lyrics().offsetMs, 1000);
    QCOMPARE(view()->currentLine(), lineIndex(Lines[1]));

    const std::optional<std::pair<qint64, QString>> record = main_->lyricsStore()->find(Song);
    if (from == QLatin1String("file")) {
        // The file keeps its encoding and line ends; the store stays empty.
        QCOMPARE(testutil::readFile(music(QStringLiteral("song.lrc"))), lyrics::withOffset(gbk, 1000));
        QVERIFY(!record);
        // A file of one name is replaced whole, never written half: what
        // was open before still reads the old bytes.
        QVERIFY(oldLrc.seek(0));
        QCOMPARE(oldLrc.readAll(), gbk);
    } else {
        QVERIFY(record);
        QCOMPARE(lyrics::parseLyrics(record->second).offsetMs, 1000);
        // As many lines as the view has means that the lyrics went into the record whole. For
        // lyrics from the tags this is a new record, which then has to stand for the tags at the
        // next lookup.
        QCOMPARE(lyrics::parseLyrics(record->second).lines.size(), view()->lyrics().lines.size());
    }
    QCOMPARE(testutil::readFile(music(QStringLiteral("song.mp3"))), songBytes); // songs are never written

    // It survives a restart, and 恢复 takes it back to none.
    start();
    addAndShow(QStringLiteral("song.mp3"));
    QTRY_VERIFY(main_->lyricsPanel()->showsSyncedLyrics());
    QCOMPARE(view()->lyrics().offsetMs, 1000);
    trigger("lyricsLaterAction");
    QCOMPARE(view()->lyrics().offsetMs, 500);
    trigger("lyricsResetOffsetAction");
    QCOMPARE(view()->lyrics().offsetMs, 0);
    // Started once more to show that the reset was stored as well, wherever the lyrics came from,
    // and not only applied to the view.
    start();
    addAndShow(QStringLiteral("song.mp3"));
    QTRY_VERIFY(main_->lyricsPanel()->showsSyncedLyrics());
    QCOMPARE(view()->lyrics().offsetMs, 0);
}

void TstLyricsPanel::unwritableLyricsFileKeepsTheOffsetInTheStore()
{
    // Root is not held back by permission bits, so under root the test runs again as another user.
    // When that has happened, `done` is set and this run takes over the result and its output; the
    // code below is then skipped.
    const testutil::Rerun rerun = testutil::rerunAsUnprivilegedUser();
    if (rerun.done) {
        QVERIFY2(rerun.passed, rerun.output.constData());
        return;
    }
    QVERIFY(QFile::copy(tone_, music(QStringLiteral("song.mp3"))));
    const QByteArray gbk = text::toGbk(Lrc);
    QVERIFY(testutil::writeFile(music(QStringLiteral("song.lrc")), gbk));
    QVERIFY(QFile::setPermissions(music(QStringLiteral("song.lrc")), QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                                                          QFileDevice::ReadOther));
    start();
    addAndShow(QStringLiteral("song.mp3"));
    QTRY_VERIFY(main_->lyricsPanel()->showsSyncedLyrics());
    QString told;
    // The answerer has to exist before the action is triggered, because the message box comes up
    // during that call and answered() is checked as soon as it returns.
    DialogAnswerer<QMessageBox> answer([&told](QMessageBox *box) {
        told = box->text();
        box->accept();
    });
    trigger("lyricsEarlierAction");
    QVERIFY(answer.answered());
    QVERIFY2(told.startsWith(QStringLiteral("歌词文件无法写入")), qPrintable(told));
    QCOMPARE(testutil::readFile(music(QStringLiteral("song.lrc"))), gbk);
    const auto record = main_->lyricsStore()->find(Song);
    QVERIFY(record);
    QCOMPARE(lyrics::parseLyrics(record->second).offsetMs, 500);
    // From then on the store's copy is the one shown, and adjusted, quietly.
    trigger("lyricsEarlierAction");
    // Counts on from the 500 already stored, which shows that the second step started from the
    // store's copy; starting again from the file would give 500 once more.
    QCOMPARE(lyrics::parseLyrics(main_->lyricsStore()->find(Song)->second).offsetMs, 1000);
}

// The lyrics file cannot be written and neither can the store: the user is
// told of a failure, never that the offset was kept.
void TstLyricsPanel::offsetStoredNowhereIsNotReportedStored()
{
    const testutil::Rerun rerun = testutil::rerunAsUnprivilegedUser();
    if (rerun.done) {
        QVERIFY2(rerun.passed, rerun.output.constData());
        return;
    }
    QVERIFY(QFile::copy(tone_, music(QStringLiteral("song.mp3"))));
    QVERIFY(testutil::writeFile(music(QStringLiteral("song.lrc")), text::toGbk(Lrc)));
    // The execute bits stay, since without them the folder could not be entered at all and its
    // files would be out of reach. What is taken away is writing, and with it creating files
    // there.
    const auto readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                          QFileDevice::ExeOther;
    QVERIFY(QFile::setPermissions(music(QStringLiteral("song.lrc")), QFileDevice::ReadOwner | QFileDevice::ReadOther));
    // The window starts while the folder can still be written, so start-up and lookup run as
    // usual; the permissions are taken away just before the offset is changed.
    start();
    addAndShow(QStringLiteral("song.mp3"));
    QTRY_VERIFY(main_->lyricsPanel()->showsSyncedLyrics());
    // The store's folder cannot take the database's journal any more.
    QVERIFY(QFile::setPermissions(pf(), readOnly));
    QVERIFY(QFile::setPermissions(pf() + QStringLiteral("geci.mdb"), QFileDevice::ReadOwner));
    const auto restore = [this] {
        QFile::setPermissions(pf(), QFileDevice::Permissions(0x7755));
        QFile::setPermissions(pf() + QStringLiteral("geci.mdb"), QFileDevice::Permissions(0x6644));
    };
    // A failing check returns from the test at once. Without this guard the folder would stay
    // read-only and the temporary folder could not be removed.
    auto writable = qScopeGuard(restore);
    QStringList told;
    DialogAnswerer<QMessageBox> answer([&told](QMessageBox *box) {
        told << box->text();
        box->accept();
    });
    trigger("lyricsEarlierAction");
    QVERIFY(answer.answered());
    // Both writes fail, but the user gets a single box. The next checks say what is in it: it must
    // not claim that the offset was put in the store, and it starts with the lyrics file's path.
    QCOMPARE(told.size(), 1);
    QVERIFY2(!told.first().contains(QStringLiteral("已存入")), qPrintable(told.first()));
    QVERIFY2(told.first().startsWith(music(QStringLiteral("song.lrc"))), qPrintable(told.first()));
    // Permissions come back before the store is asked, so a find() without a result means that
    // there is no record, not that the database could not be read. The guard is dismissed because
    // its work is done.
    restore();
    writable.dismiss();
    QVERIFY(!main_->lyricsStore()->find(Song));
}

void TstLyricsPanel::offsetWriteFailureReasons_data()
{
    // The first two causes leave the lyrics file in place and block the write; the last two take
    // the file away after it was read. The test branches on these words, so a new cause needs its
    // own branch there.
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("reason"); // after the file's name
    QTest::newRow("read-only file") << "read-only" << QStringLiteral("文件是只读的");
    QTest::newRow("folder not writable") << "folder" << QStringLiteral("权限不足");
    QTest::newRow("a folder in its place") << "folder in its place" << QStringLiteral("这是一个文件夹");
    QTest::newRow("deleted since it was read") << "deleted" << QStringLiteral("文件不存在");
}

// A lyrics file that cannot take the offset keeps its bytes and its mode,
// the offset goes to the store, and the user is told why in Chinese. A file
// whose mode says read-only is not written by root either.
void TstLyricsPanel::offsetWriteFailureReasons()
{
    QFETCH(QString, cause);
    QFETCH(QString, reason);
    if (cause == QLatin1String("folder")) {
        // Root writes any folder: as root, this runs again as nobody.
        const testutil::Rerun rerun = testutil::rerunAsUnprivilegedUser();
        if (rerun.done) {
            QVERIFY2(rerun.passed, rerun.output.constData());
            return;
        }
    }
    QVERIFY(QFile::copy(tone_, music(QStringLiteral("song.mp3"))));
    const QString lrc = music(QStringLiteral("song.lrc"));
    const QByteArray bytes = text::toGbk(Lrc);
    QVERIFY(testutil::writeFile(lrc, bytes));
    if (cause == QLatin1String("read-only"))
        QVERIFY(QFile::setPermissions(lrc, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // The lyrics must be on the panel before the folder is locked or the file removed, because the
    // case under test is a file that was readable at lookup and fails at the write.
    start();
    addAndShow(QStringLiteral("song.mp3"));
    QTRY_VERIFY(main_->lyricsPanel()->showsSyncedLyrics());
    // Set up in every row, ahead of the change to the folder, so that a check failing afterwards
    // still leaves a folder that can be cleaned up.
    const auto writable =
        qScopeGuard([this] { QFile::setPermissions(music(QString()), QFileDevice::Permissions(0x7755)); });
    if (cause == QLatin1String("folder"))
        QVERIFY(QFile::setPermissions(music(QString()), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    if (cause == QLatin1String("deleted") || cause == QLatin1String("folder in its place"))
        QVERIFY(QFile::remove(lrc));
    if (cause == QLatin1String("folder in its place"))
        QVERIFY(QDir().mkdir(lrc));
    // Taken after the obstacle is in place and before the offset is changed. In the row with the
    // deleted file the call fails and the struct stays zero, which does no harm because it is
    // compared only where the file remains.
    struct stat before = {};
    ::stat(QFile::encodeName(lrc).constData(), &before);

    QString told;
    DialogAnswerer<QMessageBox> answer([&told](QMessageBox *box) {
        told = box->text();
        box->accept();
    });
    trigger("lyricsEarlierAction");
    QVERIFY(answer.answered());
    QCOMPARE(told, QStringLiteral("歌词文件无法写入，歌词偏移已存入歌词库:\n") + lrc + QStringLiteral(": ") + reason);
    const auto record = main_->lyricsStore()->find(Song);
    QVERIFY(record);
    QCOMPARE(lyrics::parseLyrics(record->second).offsetMs, 500);
    // The same mode and inode show that the file was neither made writable nor replaced by a copy
    // with equal bytes. The count after this takes in hidden files, to catch a leftover temporary
    // one: song.mp3 and song.lrc make 2 here, and 1 remains where the .lrc is gone or is a folder,
    // since folders are not listed.
    if (cause == QLatin1String("read-only") || cause == QLatin1String("folder")) {
        QCOMPARE(testutil::readFile(lrc), bytes);
        struct stat after = {};
        QCOMPARE(::stat(QFile::encodeName(lrc).constData(), &after), 0);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_ino, before.st_ino);
    }
    // Nothing is left beside it.
    QCOMPARE(QDir(music(QString())).entryList(QDir::Files | QDir::Hidden).size(),
             cause == QLatin1String("read-only") || cause == QLatin1String("folder") ? 2 : 1);
}

// A lyrics file with another name for it (a hard link) is rewritten in
// place: both names keep the same, new text.
void TstLyricsPanel::hardLinkedLyricsFileKeepsItsLinks()
{
    QVERIFY(QFile::copy(tone_, music(QStringLiteral("song.mp3"))));
    const QByteArray gbk = text::toGbk(Lrc);
    const QByteArray lrc = QFile::encodeName(music(QStringLiteral("song.lrc")));
    const QByteArray other = QFile::encodeName(music(QStringLiteral("刘若英 - 后来.lrc")));
    QVERIFY(testutil::writeFile(music(QStringLiteral("song.lrc")), gbk));
    // Replacing the file by renaming a new one over it would break this link: song.lrc would get
    // the new text and the second name would keep the old.
    QCOMPARE(::link(lrc.constData(), other.constData()), 0);
    start();
    addAndShow(QStringLiteral("song.mp3"));
    QTRY_VERIFY(main_->lyricsPanel()->showsSyncedLyrics());
    trigger("lyricsEarlierAction");
    trigger("lyricsEarlierAction");
    QCOMPARE(testutil::readRawFile(lrc), lyrics::withOffset(gbk, 1000));
    QCOMPARE(testutil::readRawFile(other), lyrics::withOffset(gbk, 1000));
    struct stat a = {}, b = {};
    QCOMPARE(::stat(lrc.constData(), &a), 0);
    QCOMPARE(::stat(other.constData(), &b), 0);
    QCOMPARE(a.st_ino, b.st_ino);
    // Equal inodes show that both names still reach one file, and the count of 2 that no further
    // link to it was left behind.
    QCOMPARE(a.st_nlink, nlink_t(2));
    QVERIFY(!main_->lyricsStore()->find(Song));
    // Back to no offset: the file shrinks, and no old byte stays past its end.
    trigger("lyricsResetOffsetAction");
    // Worked out by the same two steps the program takes, first 1000 and then 0, without assuming
    // that the result equals the original bytes.
    const QByteArray reset = lyrics::withOffset(lyrics::withOffset(gbk, 1000), 0);
    // Makes sure the case is a real one: the new text has to be shorter than what the file holds,
    // or a missing truncation after writing in place would go unnoticed.
    QVERIFY(reset.size() < lyrics::withOffset(gbk, 1000).size());
    QCOMPARE(testutil::readRawFile(lrc), reset);
    QCOMPARE(testutil::readRawFile(other), reset);
}

// A lyrics file too large to be lyrics is not passed over in silence.
void TstLyricsPanel::tooLargeLyricsFileIsReported()
{
    QVERIFY(QFile::copy(tone_, music(QStringLiteral("song.mp3"))));
    QByteArray big = text::toGbk(Lrc);
    // Padded to exactly one byte over the limit, the smallest size that must be refused. The text
    // before the padding is valid lyrics, so the size is the only reason not to show it.
    big += QByteArray(lyrics::MaxLyricsFileBytes + 1 - big.size(), ' ');
    QVERIFY(testutil::writeFile(music(QStringLiteral("song.lrc")), big));
    start();
    addAndShow(QStringLiteral("song.mp3"));
    auto *panel = main_->findChild<QPlainTextEdit *>(QStringLiteral("lyricsPanel"));
    // The notice is placeholder text, which toPlainText() does not return. That is why the user
    // sees it while memo() below stays empty.
    QTRY_COMPARE(panel->placeholderText(),
                 QStringLiteral("歌词文件太大（超过 1 MB），没有读取:\n") + music(QStringLiteral("song.lrc")));
    QVERIFY(panel->isVisible());
    // Nothing in the panel for printing or mail.
    QCOMPARE(memo(), QString());
    QVERIFY(!main_->lyricsPanel()->showsSyncedLyrics());
    // The next song's lyrics take its place.
    QVERIFY(testutil::makeLyricsDatabase(pf() + QStringLiteral("geci.mdb"), {{QStringLiteral("别的歌"), Lrc}}));
    start();
    // Added first, so it is row 0, and addAndShow() then puts the too large song at row 1. Its web
    // address reads no files, so its lyrics come from the record just made.
    main_->addEntry(QStringLiteral("别的歌"), QStringLiteral("http://127.0.0.1:1/other.mp3"));
    addAndShow(QStringLiteral("song.mp3"));
    // start() has replaced the window, and the old panel was destroyed with it, so the pointer has
    // to be looked up again.
    panel = main_->findChild<QPlainTextEdit *>(QStringLiteral("lyricsPanel"));
    // The notice has to be there again before the other song is chosen; otherwise the empty
    // placeholder checked below would prove nothing.
    QTRY_VERIFY(!panel->placeholderText().isEmpty());
    main_->findChild<PlaylistBox *>(QStringLiteral("playlistBox"))->setSelectedRow(0);
    main_->showSelectedLyrics();
    QCOMPARE(panel->placeholderText(), QString());
    QVERIFY(main_->lyricsPanel()->showsSyncedLyrics());
}

void TstLyricsPanel::songNamedInGbkFindsItsLyrics_data()
{
    QTest::addColumn<bool>("inTags"); // else in a .lrc beside it
    QTest::newRow(".lrc beside it") << false;
    QTest::newRow("in its tags") << true;
}

// A song from an old archive whose name is GBK bytes, in a folder named in
// UTF-8: its lyrics are found by the name's own bytes, and an offset goes
// back into its .lrc under that name.
void TstLyricsPanel::songNamedInGbkFindsItsLyrics()
{
    QFETCH(bool, inTags);
    // The paths are kept as raw bytes from here on and go through system calls and the raw
    // helpers, since a QString would not carry the GBK name unchanged.
    const QByteArray folder = QFile::encodeName(music(QStringLiteral("老歌")));
    const QByteArray song = folder + "/\xBA\xF3\xC0\xB4.mp3"; // 后来.mp3
    const QByteArray lrc = folder + "/\xBA\xF3\xC0\xB4.lrc";
    // The folder is removed by its raw name, and by a guard, so it also goes when a check fails
    // half-way.
    const auto removeRaw = qScopeGuard([&folder] { testutil::removeRawTree(folder); });
    QCOMPARE(::mkdir(folder.constData(), 0755), 0);
    // addLyricsFrames() takes a QString path, so the song is tagged under a plain name first and
    // gets its GBK name by ::rename() afterwards.
    QVERIFY(QFile::copy(tone_, music(QStringLiteral("tagged.mp3"))));
    if (inTags)
        QVERIFY(addLyricsFrames(music(QStringLiteral("tagged.mp3")), Lrc, {}));
    QCOMPARE(::rename(QFile::encodeName(music(QStringLiteral("tagged.mp3"))).constData(), song.constData()), 0);
    const QByteArray gbk = text::toGbk(Lrc);
    if (!inTags)
        QVERIFY(testutil::writeRawFile(lrc, gbk));
    start();
    main_->importSongs({song}, 0, false);
    // The import finishes on a later turn of the event loop. The name in the list shows the GBK
    // bytes read as Chinese, while the lookup still has to work from the bytes.
    QTRY_COMPARE(main_->playlist()->names(), QStringList{QStringLiteral("后来")});
    main_->findChild<PlaylistBox *>(QStringLiteral("playlistBox"))->setSelectedRow(0);
    main_->showSelectedLyrics();
    QTRY_VERIFY(main_->lyricsPanel()->showsSyncedLyrics());
    QCOMPARE(shownLines().value(0), Lines[0]);
    QCOMPARE(memo(), Lines.join(u'\n'));
    // The rest checks writing back to the .lrc, which this row does not have.
    if (inTags)
        return;
    trigger("lyricsEarlierAction");
    QCOMPARE(testutil::readRawFile(lrc), lyrics::withOffset(gbk, 500));
    QVERIFY(!main_->lyricsStore()->find(QStringLiteral("后来")));
}

void TstLyricsPanel::editorAndOffsetMeanwhile_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("name");  // typed into the name box
    QTest::addColumn<bool>("edited");   // a line of the lyrics changed
    QTest::addColumn<bool>("fileKept"); // the lyrics file holds the offset
    // Three sources by three kinds of edit make nine rows. The offset lands in the lyrics file
    // only when the lyrics came from one; from the store or the tags it goes into the store's
    // record.
    for (const char *from : {"store", "tags", "lyrics file"}) {
        const bool file = qstrcmp(from, "lyrics file") == 0;
        QTest::addRow("%s, a line changed", from) << from << Song << true << file;
        QTest::addRow("%s, renamed", from) << from << QStringLiteral("刘若英-后来(现场)") << false << file;
        QTest::addRow("%s, renamed and a line changed", from)
            << from << QStringLiteral("刘若英-后来(现场)") << true << file;
    }
}

// The offset is set while the editor is open: the confirm writes the one
// record of the song, with the user's edit and the new offset both.
void TstLyricsPanel::editorAndOffsetMeanwhile()
{
    QFETCH(QString, from);
    QFETCH(QString, name);
    QFETCH(bool, edited);
    QFETCH(bool, fileKept);
    QVERIFY(QFile::copy(tone_, music(QStringLiteral("song.mp3"))));
    if (from == u"store")
        QVERIFY(testutil::makeLyricsDatabase(pf() + QStringLiteral("geci.mdb"), {{Song, Lrc}}));
    else if (from == u"tags")
        QVERIFY(addLyricsFrames(music(QStringLiteral("song.mp3")), Lrc, {}));
    else
        QVERIFY(testutil::writeFile(music(QStringLiteral("song.lrc")), Lrc.toUtf8()));
    start();
    addAndShow(QStringLiteral("song.mp3"));
    QTRY_VERIFY(main_->lyricsPanel()->showsSyncedLyrics());

    trigger("editTrackAction");
    TrackEditor *editor = main_->trackEditor();
    // Typed before the offset changes, so the editor already holds an unsaved edit, and lyrics
    // text without the offset, when the action below runs.
    editor->findChild<QLineEdit *>(QStringLiteral("nameEdit"))->setText(name);
    auto *box = editor->findChild<QPlainTextEdit *>(QStringLiteral("lyricsEdit"));
    if (edited)
        box->setPlainText(box->toPlainText().replace(QStringLiteral("如何去爱"), QStringLiteral("如何去爱你")));
    // The editor is still open with the older text. Written back as it is, that text would drop
    // the offset; read afresh from the store or file, it would drop the edit. The confirm has to
    // join the two.
    trigger("lyricsEarlierAction");
    QCOMPARE(view()->lyrics().offsetMs, 500);
    editor->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
    QVERIFY(!editor->isVisible());

    // The offset line goes in front of the original text and ends in CR LF like the rest. Apart
    // from that line and the edited words, the record has to be the same text as Lrc.
    QString expected = QStringLiteral("[offset:500]\r\n") + Lrc;
    if (edited)
        expected.replace(QStringLiteral("如何去爱"), QStringLiteral("如何去爱你"));
    const Rows stored = testutil::lyricsRows(pf() + QStringLiteral("geci.mdb"));
    // Comparing the whole table also finds leftovers: after a rename, the record that the offset
    // change wrote under the old name must not remain beside the new one.
    QCOMPARE(stored, (Rows{{name, expected}}));
    // The file gets the offset alone. The user's edit goes into the store, so the file keeps the
    // unedited words.
    if (fileKept)
        QCOMPARE(testutil::readFile(music(QStringLiteral("song.lrc"))),
                 (QStringLiteral("[offset:500]\r\n") + Lrc).toUtf8());

    // Looked up again, the panel shows both changes.
    main_->showSelectedLyrics();
    QTRY_VERIFY(main_->lyricsPanel()->showsSyncedLyrics());
    QCOMPARE(view()->lyrics().offsetMs, 500);
    // lineIndex() gives -2 for a text it does not find, so this is true exactly when the changed
    // line is shown.
    QCOMPARE(lineIndex(QStringLiteral("如何去爱你")) >= 0, edited);
}

void TstLyricsPanel::translationsAndCleanLines()
{
    QVERIFY(testutil::makeLyricsDatabase(pf() + QStringLiteral("geci.mdb"), {{Song, Lrc}}));
    start();
    QStringList printed;
    // Takes the place of the real printing, so the test sees the lines that would be printed. The
    // hook belongs to this window; the one made by the later start() does not have it.
    main_->printLyricsTo = [&printed](const QString &, const QStringList &lines) { printed = lines; };
    addAndShow(QStringLiteral("song.mp3"));
    QCOMPARE(shownLines(), (QStringList{Lines[0], QStringLiteral("Later"), Lines[1], Lines[2], Lines[3]}));
    // The translation is smaller, under its line.
    const QRect original = view()->lineRect(lineIndex(Lines[0]));
    const QRect translation = view()->lineRect(lineIndex(Lines[0]) + 1);
    QVERIFY(translation.top() >= original.bottom());
    QVERIFY(translation.height() < original.height());

    // Printing and mail see the clean lines.
    trigger("printLyricsAction");
    // The translation is on screen at this moment and is still left out of the printed lines and
    // of the text for mail.
    QCOMPARE(printed, Lines);
    QCOMPARE(main_->lyricsPanel()->currentLyrics(), Lines.join(QStringLiteral("\r\n")));

    trigger("translationsAction");
    QCOMPARE(shownLines(), Lines);
    // The choice is in the settings file as soon as the action has run, without the window being
    // closed; the restart below then reads it from there.
    QVERIFY(testutil::readFile(pf() + QStringLiteral("lumora.ini")).contains("translations=n"));
    start();
    addAndShow(QStringLiteral("song.mp3"));
    QCOMPARE(shownLines(), Lines);
    QVERIFY(!main_->findChild<QAction *>(QStringLiteral("translationsAction"))->isChecked());

    // The editor shows the lyrics as stored, tags and all.
    trigger("editTrackAction");
    QCOMPARE(main_->trackEditor()->findChild<QPlainTextEdit *>(QStringLiteral("lyricsEdit"))->toPlainText(),
             QString(Lrc).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

void TstLyricsPanel::timeTagButton()
{
    QVERIFY(testutil::makeLyricsDatabase(pf() + QStringLiteral("geci.mdb"),
                                         {{Song, QStringLiteral("第一行\r\n第二行\r\n第三行")}}));
    start();
    addAndShow(QStringLiteral("song.mp3"));
    main_->play();
    player_->reportPlaying();
    // 83456 ms is 1 minute and 23.456 s, and the tag says 01:23.45: the hundredths are cut off,
    // not rounded.
    player_->positionMs = 83456;
    trigger("editTrackAction");
    TrackEditor *editor = main_->trackEditor();
    auto *edit = editor->findChild<QPlainTextEdit *>(QStringLiteral("lyricsEdit"));
    // Block 1 is the second line, and the cursor is put two characters into it. The tag must still
    // land at the start of the line, not at the cursor.
    QTextCursor cursor(edit->document()->findBlockByNumber(1));
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 2); // mid-line
    edit->setTextCursor(cursor);
    auto *button = editor->findChild<QPushButton *>(QStringLiteral("timeTagButton"));
    QCOMPARE(button->text(), QStringLiteral("插入时间标签"));
    button->click();
    // One hour and 5 ms. The tag has no hours, so the minutes run past 59 to 60:00.00. The second
    // press tags the third line without the cursor being set again, because each press moves on to
    // the next line.
    player_->positionMs = 3600 * 1000 + 5;
    button->click();
    QCOMPARE(edit->toPlainText(), QStringLiteral("第一行\n[01:23.45]第二行\n[60:00.00]第三行"));
    // A third press at the last line stays there.
    button->click();
    QCOMPARE(edit->document()->lastBlock().text(), QStringLiteral("[60:00.00][60:00.00]第三行"));

    // Saved, the lyrics are timed.
    edit->setPlainText(QStringLiteral("[00:00.00]第一行\n[00:01.00]第二行"));
    // The panel shows the timed lyrics right after the confirm, without a new lookup by the test,
    // and the record has CR LF where the edit box has line feeds.
    editor->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
    QVERIFY(main_->lyricsPanel()->showsSyncedLyrics());
    QCOMPARE(main_->lyricsStore()->find(Song)->second, QStringLiteral("[00:00.00]第一行\r\n[00:01.00]第二行"));
}

void TstLyricsPanel::timeTagOnlyForThePlayingEntry_data()
{
    QTest::addColumn<QString>("state");     // what the player does when the button is pressed
    QTest::addColumn<QString>("firstLine"); // the edited lyrics' first line after the press
    QTest::addColumn<QString>("message");   // the box that says why nothing was inserted
    // The two refusals have different texts, so the user can tell that no song is playing from a
    // different song playing. An empty message in a row means that the tag went in and no box came
    // up.
    const QString notPlaying = QStringLiteral("这首歌没有在播放，无法插入时间标签");
    const QString tagged = QStringLiteral("[00:12.34]第一行");
    const QString untouched = QStringLiteral("第一行");
    QTest::newRow("nothing playing") << QStringLiteral("idle") << untouched << notPlaying;
    QTest::newRow("edited entry playing") << QStringLiteral("playing") << tagged << QString();
    QTest::newRow("edited entry paused") << QStringLiteral("paused") << tagged << QString();
    QTest::newRow("another entry playing")
        << QStringLiteral("other") << untouched << QStringLiteral("正在播放的是另一首歌，无法插入时间标签");
    QTest::newRow("after stop") << QStringLiteral("stopped") << untouched << notPlaying;
}

void TstLyricsPanel::timeTagOnlyForThePlayingEntry()
{
    QFETCH(QString, state);
    QFETCH(QString, firstLine);
    QFETCH(QString, message);
    QVERIFY(
        testutil::makeLyricsDatabase(pf() + QStringLiteral("geci.mdb"), {{Song, QStringLiteral("第一行\r\n第二行")}}));
    start();
    auto *list = main_->findChild<PlaylistBox *>(QStringLiteral("playlistBox"));
    // Becomes row 0, which the "other" state plays; the song whose lyrics are edited is row 1 in
    // every state.
    main_->addEntry(QStringLiteral("别的歌"), music(QStringLiteral("other.mp3")));
    addAndShow(QStringLiteral("song.mp3")); // row 1, selected
    if (state != QLatin1String("idle")) {
        // The other song, or this one, plays and is 12.34 s in.
        list->setSelectedRow(state == QLatin1String("other") ? 0 : 1);
        main_->play();
        player_->reportPlaying();
        // 12345 ms gives the tag [00:12.34]. The position is reported in the refused states too,
        // so a missing position cannot be the reason for the refusal.
        player_->reportPosition(12345, 60000);
        if (state == QLatin1String("paused"))
            main_->togglePause();
        if (state == QLatin1String("stopped"))
            main_->stop();
        // Playing was started from the selected row, so the selection goes back to row 1 before
        // the editor opens; in the "other" state the edited and the playing entry differ from here
        // on.
        list->setSelectedRow(1);
    }
    main_->editSelectedTrack();
    TrackEditor *editor = main_->trackEditor();
    auto *edit = editor->findChild<QPlainTextEdit *>(QStringLiteral("lyricsEdit"));
    edit->setTextCursor(QTextCursor(edit->document()));
    QString shown;
    // Kept in a variable so that it is still waiting when the button is clicked. In the rows that
    // insert a tag no box appears and `shown` stays empty, which is what their message column
    // says.
    auto answerer = acceptMessageBox(shown);
    editor->findChild<QPushButton *>(QStringLiteral("timeTagButton"))->click();
    QCOMPARE(edit->document()->firstBlock().text(), firstLine);
    QCOMPARE(shown, message);
}

void TstLyricsPanel::lookUpWhenASongStarts()
{
    QVERIFY(testutil::makeLyricsDatabase(pf() + QStringLiteral("geci.mdb"),
                                         {{QStringLiteral("甲"), QStringLiteral("甲的歌词")}, {QStringLiteral("乙"), Lrc}}));
    start();
    // Counts lookups, since the memo alone would not show that the same lyrics were looked up
    // twice.
    QSignalSpy lookups(main_.get(), &MainWindow::lyricsLookupRequested);
    main_->addEntry(QStringLiteral("甲"), QStringLiteral("/music/a.mp3"));
    main_->addEntry(QStringLiteral("乙"), QStringLiteral("/music/b.mp3"));
    auto *list = main_->findChild<PlaylistBox *>(QStringLiteral("playlistBox"));
    list->setSelectedRow(0);
    main_->showSelectedLyrics();
    QCOMPARE(memo(), QStringLiteral("甲的歌词"));
    // Selected by the program, then played: the song brings its lyrics.
    list->setSelectedRow(1);
    // Still the first song's lyrics: a change of selection made by the program starts no lookup.
    // The one that follows therefore belongs to play().
    QCOMPARE(memo(), QStringLiteral("甲的歌词"));
    main_->play();
    QTRY_VERIFY(main_->lyricsPanel()->showsSyncedLyrics());
    QCOMPARE(lookups.size(), 2);
    // Routes that look up themselves do it once.
    main_->playNext();
    // Gives a second, late lookup time to be counted. Three in all are one shown by hand, one from
    // play() and one from playNext(), which goes from the last entry round to the first.
    QTest::qWait(50);
    QCOMPARE(lookups.size(), 3);
    QCOMPARE(memo(), QStringLiteral("甲的歌词"));
}

void TstLyricsPanel::panelFollowsOnlyThePlayingSong_data()
{
    // `follows` and `byClock` are separate because the highlight moves in two ways: at a report
    // from the player, and between reports by the view's own clock. A song that is held or off
    // screen still answers reports but must not run the clock.
    QTest::addColumn<int>("shownRow");   // the entry whose lyrics are looked up
    QTest::addColumn<int>("playingRow"); // -1: nothing plays
    QTest::addColumn<bool>("held");
    QTest::addColumn<bool>("onScreen"); // the song's position is shown
    QTest::addColumn<bool>("follows");  // highlighted at a report, a click seeks
    QTest::addColumn<bool>("byClock");  // the next line comes without a report

    // Entry 0 has timed lyrics, entry 1 other timed lyrics, entry 2 plain ones.
    QTest::newRow("the playing song's timed lyrics") << 0 << 0 << false << true << true << true;
    QTest::newRow("another entry's lyrics") << 1 << 0 << false << true << false << false;
    QTest::newRow("plain lyrics of the playing song") << 2 << 2 << false << true << false << false;
    QTest::newRow("nothing plays") << 0 << -1 << false << true << false << false;
    QTest::newRow("held: no clock") << 0 << 0 << true << true << true << false;
    QTest::newRow("off screen: no clock") << 0 << 0 << false << false << true << false;
}

// The panel on its own, with a real store and the play queue, no window.
void TstLyricsPanel::panelFollowsOnlyThePlayingSong()
{
    QFETCH(int, shownRow);
    QFETCH(int, playingRow);
    QFETCH(bool, held);
    QFETCH(bool, onScreen);
    QFETCH(bool, follows);
    QFETCH(bool, byClock);

    const QString db = pf() + QStringLiteral("geci.mdb");
    QVERIFY(testutil::makeLyricsDatabase(db, {{QStringLiteral("甲"), Lrc},
                                              {QStringLiteral("乙"), Lrc},
                                              {QStringLiteral("丙"), QStringLiteral("不带时间的歌词")}}));
    LyricsStore store({db});
    PlaylistModel list;
    // The web addresses keep the lookup away from files, so the store alone answers and the lyrics
    // are there as soon as lookUp() returns.
    for (const QString &name : {QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")})
        list.append(name, QStringLiteral("http://127.0.0.1:1/") + name);
    QItemSelectionModel selection(&list);
    FakePlayer player;
    // The objects from the store to the panel are built in the order of use: each is handed
    // pointers to earlier ones, and as locals they are destroyed in reverse, the panel first.
    // Moving one up or down has to keep that order.
    PlayQueue queue(&list, &player, &selection);
    LyricsSource source(&store);
    LyricsPanel panel(&source, &queue, &player, &list, pf() + QStringLiteral("lumora.ini"));
    // Set before anything plays, so the clock is judged under the row's setting from the start.
    panel.setPositionShown(onScreen);
    QSignalSpy shown(&panel, &LyricsPanel::lyricsShown);

    if (playingRow >= 0) {
        queue.playEntry(playingRow);
        player.reportPlaying();
    }
    if (held)
        queue.togglePause();
    panel.lookUp(shownRow, list.name(shownRow));
    QVERIFY(!shown.isEmpty());
    QCOMPARE(panel.lyricsRow(), shownRow);
    // The third entry's lyrics have no time tags, so the panel shows them as plain text.
    QCOMPARE(panel.showsSyncedLyrics(), shownRow != 2);
    QCOMPARE(panel.lyricsFollowSong(), follows);
    SyncedLyricsView *view = panel.syncedLyricsView();

    // The next line is 100 ms ahead of the report; the player is there already.
    player.reportPosition(2900, 6000);
    player.positionMs = 3100;
    const int atReport = view->lyrics().lines.isEmpty() ? -1 : 2; // 我总算学会了, after the translation
    QCOMPARE(view->currentLine(), follows ? atReport : -1);
    if (byClock) {
        QTRY_COMPARE_WITH_TIMEOUT(view->currentLine(), 3, 3000);
    } else {
        // A negative result needs a fixed wait: 600 ms is several times the 100 ms that the
        // running clock would need to reach the next line.
        QTest::qWait(600);
        QCOMPARE(view->currentLine(), follows ? atReport : -1);
    }

    // A click on a line seeks only the song the lyrics follow.
    player.calls.clear();
    // The signal is sent by hand because the panel is never shown here, so there is no laid-out
    // line to click. The lyrics have no offset, so 4500 has to reach the player unchanged.
    emit view->lineClicked(4500);
    QCOMPARE(player.calls.contains(QStringLiteral("seek 4500")), follows);
}

void TstLyricsPanel::encodingChoiceRereadsTheLyrics_data()
{
    // The stored row has the same Big5 file beside the song, so it also shows that the store wins
    // and that the file's encoding then has no bearing on what is shown.
    QTest::addColumn<QString>("lyrics");
    QTest::addColumn<bool>("inStore");
    QTest::addColumn<bool>("timed");
    // One line of Traditional text in Big5, which the rule reads as GB18030.
    QTest::newRow("timed Big5 file") << QStringLiteral("[00:01.00]藍眼睛\n") << false << true;
    QTest::newRow("plain Big5 file") << QStringLiteral("藍眼睛") << false << false;
    QTest::newRow("the store's lyrics") << QStringLiteral("[00:01.00]藍眼睛\n") << true << true;
}

void TstLyricsPanel::encodingChoiceRereadsTheLyrics()
{
    QFETCH(QString, lyrics);
    QFETCH(bool, inStore);
    QFETCH(bool, timed);
    QVERIFY(QFile::copy(tone_, music(QStringLiteral("song.mp3"))));
    const QByteArray big5 = text::toBig5(lyrics);
    QVERIFY(testutil::writeFile(music(QStringLiteral("song.lrc")), big5));
    if (inStore)
        QVERIFY(testutil::makeLyricsDatabase(pf() + QStringLiteral("geci.mdb"), {{Song, lyrics}}));
    start();
    addAndShow(QStringLiteral("song.mp3"));
    const QString right = QStringLiteral("藍眼睛");
    // "屡泊氟" is what the Big5 bytes of "藍眼睛" look like when read as GB18030. Expecting the wrong
    // text here makes sure that the choice made below has something to put right.
    QTRY_COMPARE(memo(), inStore ? right : QStringLiteral("屡泊氟"));
    // A time tag is plain ASCII and reads the same in either encoding, so lyrics in the wrong
    // characters are still recognised as timed.
    QCOMPARE(main_->lyricsPanel()->showsSyncedLyrics(), timed);

    // The choice is on the pop-up that shows: the timed view's, or the memo's
    // own beside copying.
    auto *menuAction = main_->findChild<QAction *>(QStringLiteral("lyricsEncodingMenuAction"));
    QVERIFY(menuAction);
    if (timed) {
        QVERIFY(view()->actions().contains(menuAction));
    } else {
        auto *edit = main_->findChild<QPlainTextEdit *>(QStringLiteral("lyricsPanel"));
        // Sent to the edit's viewport, where a right click would arrive, so the memo builds its
        // own menu and adds the encoding choice to it.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), edit->viewport()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(edit->viewport(), &event);
        QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
        auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(popup->actions().contains(menuAction));
        QVERIFY(popup->actions().size() > 2); // the memo's own items stay
        popup->close();
    }
    // Lyrics from the store are text already, with no file bytes to read again, so the choice is
    // greyed out and the rest of the test does not apply.
    QCOMPARE(menuAction->isEnabled(), !inStore);
    if (inStore)
        return;
    QVERIFY(main_->findChild<QAction *>(QStringLiteral("lyricsAutoEncodingAction"))->isChecked());

    trigger("lyricsBig5EncodingAction");
    QTRY_COMPARE(memo(), right);
    QCOMPARE(main_->lyricsPanel()->showsSyncedLyrics(), timed);
    QVERIFY(main_->findChild<QAction *>(QStringLiteral("lyricsBig5EncodingAction"))->isChecked());

    // Remembered by the file's path: the next run reads it so at once.
    main_.reset();
    start();
    addAndShow(QStringLiteral("song.mp3"));
    QTRY_COMPARE(memo(), right);
    QVERIFY(main_->findChild<QAction *>(QStringLiteral("lyricsBig5EncodingAction"))->isChecked());
    // The choice changes how the file is read and not the file itself, so its bytes are still the
    // Big5 ones written at the start.
    QCOMPARE(testutil::readFile(music(QStringLiteral("song.lrc"))), big5);

    // Back on automatic the misread text returns, which shows that the remembered choice can be
    // undone and that the file is read again at each change.
    trigger("lyricsAutoEncodingAction");
    QTRY_COMPARE(memo(), QStringLiteral("屡泊氟"));
    QVERIFY(main_->findChild<QAction *>(QStringLiteral("lyricsAutoEncodingAction"))->isChecked());
}

QTEST_MAIN(TstLyricsPanel)
#include "tst_lyricspanel.moc"
