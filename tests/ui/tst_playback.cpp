#include "player/MpvPlayer.h"
#include "playlist/PlaylistModel.h"
#include "support/FakePlayer.h"
#include "support/Fixtures.h"
#include "support/TestUtil.h"
#include "ui/MainWindow.h"
#include "ui/PlaylistBox.h"
#include "ui/TransportButton.h"
#include "skin/SkinFrame.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWheelEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

using namespace lumora;

class TstPlayback : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void buttons();
    void reports_data();
    void reports();
    void positionBar();
    void seekOnRelease();
    void advance_data();
    void advance();
    void randomAlternatesBetweenTwo();
    void singleRepeat();
    void singleRepeatLoopsUnseen();
    void positionShownOnlyWhenSeen();
    void realFilesPlayThrough();
    void pauseHoldsAndPlayRestarts();
    void nextAndPrevious_data();
    void nextAndPrevious();
    void randomPreviousRetracesThePlayedSongs();
    void keysAndTrayMenu();
    void volumeIsKeptAndSetFirst();
    void timeDisplay();
    void nowPlayingIsMarked();
    void realPauseKeepsThePosition();
    void unplayableEntryClearsTheTime();
    void lastPlaceIsKeptAndResumed();

private:
    void makeWindow(int entries, Player *player = nullptr);
    QSlider *bar() const { return main_->findChild<QSlider *>(QStringLiteral("positionBar")); }
    PlaylistBox *list() const { return main_->findChild<PlaylistBox *>(QStringLiteral("playlistBox")); }
    void trigger(const char *name) const { main_->findChild<QAction *>(QLatin1String(name))->trigger(); }
    QString time() const { return main_->findChild<QLabel *>(QStringLiteral("timeLabel"))->text(); }
    // The rows shown in bold: the song now playing.
    QList<int> boldRows() const
    {
        QList<int> rows;
        for (int r = 0; r < main_->playlist()->count(); ++r)
            if (main_->playlist()->index(r).data(Qt::FontRole).value<QFont>().bold())
                rows << r;
        return rows;
    }
    // The entries started, by their addresses' numbers.
    QList<int> started() const
    {
        QList<int> numbers;
        for (const QString &call : player_->calls)
            if (call.startsWith(QLatin1String("source /music/")))
                numbers << call.mid(14).chopped(4).toInt();
        return numbers;
    }

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<MainWindow> main_;
    FakePlayer *player_ = nullptr;
    std::unique_ptr<QSignalSpy> lookups_;
};

void TstPlayback::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(testutil::writeFile(dir_->filePath(QStringLiteral("lumora.ini")), "[Setup]\ninstall=y\n"));
    QVERIFY(testutil::installSkins(dir_->path()));
    QVERIFY(testutil::makeLyricsDatabase(dir_->path() + QStringLiteral("/geci.mdb")));
}

void TstPlayback::cleanup()
{
    main_.reset();
    dir_.reset();
}

void TstPlayback::makeWindow(int entries, Player *player)
{
    if (!player)
        player = player_ = new FakePlayer;
    main_ = std::make_unique<MainWindow>(
        StartupContext{dir_->path() + u'/', dir_->filePath(QStringLiteral("lumora")), {}}, player);
    main_->startUp();
    lookups_ = std::make_unique<QSignalSpy>(main_.get(), &MainWindow::lyricsLookupRequested);
    for (int i = 0; i < entries; ++i)
        main_->addEntry(QStringLiteral("歌%1").arg(i), QStringLiteral("/music/%1.mp3").arg(i));
}

void TstPlayback::pauseHoldsAndPlayRestarts()
{
    makeWindow(3);
    auto *pause = main_->findChild<TransportButton *>(QStringLiteral("pauseButton"));
    // With nothing playing, pause/resume plays the selected entry.
    list()->setSelectedRow(1);
    pause->click();
    QCOMPARE(player_->calls, (QStringList{QStringLiteral("source /music/1.mp3"), QStringLiteral("play")}));
    player_->reportPlaying();
    player_->reportPosition(30000, 100000);
    player_->calls.clear();

    pause->click();
    QCOMPARE(player_->calls, QStringList{QStringLiteral("pause")});
    QCOMPARE(main_->statusText(), QStringLiteral("已暂停"));
    QCOMPARE(pause->glyph(), TransportButton::Play);
    QVERIFY(main_->isPlaying()); // held, not stopped

    pause->click();
    QCOMPARE(player_->calls, (QStringList{QStringLiteral("pause"), QStringLiteral("resume")}));
    QCOMPARE(main_->statusText(), QStringLiteral("播放中..."));
    QCOMPARE(pause->glyph(), TransportButton::Pause);

    // "＞" keeps its meaning: the selected entry from its beginning.
    trigger("pauseAction");
    player_->calls.clear();
    main_->findChild<QPushButton *>(QStringLiteral("playButton"))->click();
    QCOMPARE(player_->calls, (QStringList{QStringLiteral("source /music/1.mp3"), QStringLiteral("play")}));
    QCOMPARE(pause->glyph(), TransportButton::Pause);
}

void TstPlayback::nextAndPrevious_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("playing");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QList<int>>("nexts");     // started by next, next
    QTest::addColumn<QList<int>>("previouses"); // then by previous, previous, previous
    // The song playing counts, not the selection; both directions wrap.
    QTest::newRow("sequential") << "sequentialAction" << 3 << 0 << QList<int>{4, 0} << QList<int>{4, 3, 2};
    // Single repeat does not hold a song the user skips.
    QTest::newRow("single repeat") << "repeatOneAction" << 1 << 4 << QList<int>{2, 3} << QList<int>{2, 1, 0};
    // Nothing played yet: from the selection.
    QTest::newRow("nothing played") << "sequentialAction" << -1 << 2 << QList<int>{3, 4} << QList<int>{3, 2, 1};
}

void TstPlayback::nextAndPrevious()
{
    QFETCH(QString, mode);
    QFETCH(int, playing);
    QFETCH(int, selected);
    QFETCH(QList<int>, nexts);
    QFETCH(QList<int>, previouses);
    makeWindow(5);
    trigger(mode.toLatin1().constData());
    if (playing >= 0) {
        list()->setSelectedRow(playing);
        main_->play();
        player_->reportPlaying();
    }
    list()->setSelectedRow(selected);
    player_->calls.clear();
    trigger("nextAction");
    trigger("nextAction");
    QCOMPARE(started(), nexts);
    QCOMPARE(main_->selectedIndex(), nexts.last()); // the selection follows
    player_->calls.clear();
    for (int i = 0; i < 3; ++i)
        trigger("previousAction");
    QCOMPARE(started(), previouses);
    // Each song started shows its lyrics, as an advance does.
    QCOMPARE(lookups_->last().first().toString(), QStringLiteral("歌%1").arg(previouses.last()));
}

void TstPlayback::randomPreviousRetracesThePlayedSongs()
{
    makeWindow(40);
    trigger("randomAction");
    list()->setSelectedRow(7);
    main_->play();
    for (int i = 0; i < 5; ++i)
        trigger("nextAction");
    const QList<int> forward = started();
    QCOMPARE(forward.size(), 6);
    for (int i = 1; i < forward.size(); ++i)
        QVERIFY(forward[i] != forward[i - 1]); // a random next is another song
    player_->calls.clear();
    for (int i = 0; i < 5; ++i)
        trigger("previousAction");
    QList<int> back = forward.mid(0, 5);
    std::reverse(back.begin(), back.end());
    QCOMPARE(started(), back);
    // At the first song there is nothing further back.
    player_->calls.clear();
    trigger("previousAction");
    QCOMPARE(started(), QList<int>());

    // A song deleted meanwhile is passed over.
    main_->play(); // 7 again
    trigger("nextAction");
    const int deleted = started().last();
    // On to a third song; a random pick may come back to 7 or to the one
    // that will be deleted before it gets there, and both are retraced.
    int third = deleted;
    while (third == deleted || third == 7) {
        trigger("nextAction");
        third = started().last();
    }
    list()->setSelectedRow(deleted);
    main_->deleteSelectedEntry();
    player_->calls.clear();
    trigger("previousAction");
    QCOMPARE(main_->playlist()->name(main_->selectedIndex()), QStringLiteral("歌7"));
}

void TstPlayback::keysAndTrayMenu()
{
    makeWindow(3);
    main_->show();
    QVERIFY(QTest::qWaitForWindowActive(main_.get()));
    list()->view()->setFocus();
    list()->setSelectedRow(0);
    QTest::keyClick(list()->view(), Qt::Key_Space);
    QCOMPARE(started(), QList<int>{0});
    player_->reportPlaying();
    QTest::keyClick(list()->view(), Qt::Key_Space);
    QCOMPARE(player_->calls.last(), QStringLiteral("pause"));
    QTest::keyClick(list()->view(), Qt::Key_Right, Qt::ControlModifier);
    QTest::keyClick(list()->view(), Qt::Key_Left, Qt::ControlModifier);
    QCOMPARE(started(), (QList<int>{0, 1, 0}));
    QTest::keyClick(list()->view(), Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(main_->volume(), 95);
    QTest::keyClick(list()->view(), Qt::Key_Up, Qt::ControlModifier);
    QTest::keyClick(list()->view(), Qt::Key_Up, Qt::ControlModifier);
    QCOMPARE(main_->volume(), 100); // no further than 100

    // The tray icon's menu holds the same commands.
    auto *tray = main_->findChild<QMenu *>(QStringLiteral("trayMenu"));
    QVERIFY(tray);
    QCOMPARE(main_->skinFrame()->trayIcon()->contextMenu(), tray);
    for (QAction *action : tray->actions())
        if (action->objectName() == QLatin1String("nextAction"))
            action->trigger();
    QCOMPARE(started(), (QList<int>{0, 1, 0, 1}));
    QVERIFY(main_->skinFrame()->trayIcon()->toolTip().contains(QStringLiteral("歌1")));
    QCOMPARE(main_->windowTitle(), QStringLiteral("Lumora"));
}

void TstPlayback::volumeIsKeptAndSetFirst()
{
    makeWindow(2);
    auto *volume = main_->findChild<QSlider *>(QStringLiteral("volumeBar"));
    QCOMPARE(volume->value(), 100); // the default
    QVERIFY(player_->calls.isEmpty());
    // The wheel over the control turns it.
    QWheelEvent down(QPointF(40, 10), volume->mapToGlobal(QPointF(40, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(volume, &down);
    QVERIFY(volume->value() < 100);
    main_->setVolume(35);
    QCOMPARE(player_->calls.last(), QStringLiteral("volume 35"));
    QCOMPARE(volume->toolTip(), QStringLiteral("音量 35%"));
    main_->close();
    const QString ini = dir_->filePath(QStringLiteral("lumora.ini"));
    QVERIFY(testutil::readFile(ini).contains("volume=35"));

    // The next run sets it on the player before anything plays.
    makeWindow(2);
    QCOMPARE(player_->calls, QStringList{QStringLiteral("volume 35")});
    QCOMPARE(main_->findChild<QSlider *>(QStringLiteral("volumeBar"))->value(), 35);
    // A run that leaves the volume alone does not write it.
    QVERIFY(testutil::writeFile(ini, "[Setup]\ninstall=y\nvolume=250\n"));
    makeWindow(0);
    QCOMPARE(main_->volume(), 100); // out of range: held at the end
    main_->close();
    QVERIFY(testutil::readFile(ini).contains("volume=250"));
}

void TstPlayback::timeDisplay()
{
    makeWindow(2);
    list()->setSelectedRow(0);
    main_->play();
    player_->reportPlaying();
    player_->lengthMs = 296000;
    player_->reportPosition(83000, 296000);
    QCOMPARE(time(), QStringLiteral("01:23 / 04:56"));
    player_->reportPosition(3723000, 7200000);
    QCOMPARE(time(), QStringLiteral("1:02:03 / 2:00:00"));
    player_->reportPosition(5000, 0); // a web stream without a length
    QCOMPARE(time(), QStringLiteral("00:05"));

    // While the bar is dragged, the time under the handle.
    player_->reportPosition(83000, 296000);
    main_->beginSeek();
    bar()->setValue(50);
    QCOMPARE(time(), QStringLiteral("02:28 / 04:56"));
    player_->reportPosition(84000, 296000); // reports do not move it meanwhile
    QCOMPARE(time(), QStringLiteral("02:28 / 04:56"));
    main_->finishSeek();
    player_->reportPosition(148000, 296000);
    QCOMPARE(time(), QStringLiteral("02:28 / 04:56"));

    main_->stop();
    QCOMPARE(time(), QString());
}

void TstPlayback::nowPlayingIsMarked()
{
    makeWindow(4);
    QCOMPARE(boldRows(), QList<int>());
    list()->setSelectedRow(2);
    main_->play();
    list()->setSelectedRow(3); // the selection moves; the mark stays
    QCOMPARE(boldRows(), QList<int>{2});
    // Deleting another entry keeps the mark on the same song.
    list()->setSelectedRow(0);
    main_->deleteSelectedEntry();
    QCOMPARE(boldRows(), QList<int>{1});
    QCOMPARE(main_->playlist()->name(1), QStringLiteral("歌2"));
    // An advance moves it.
    list()->setSelectedRow(1);
    player_->reportPlaying();
    player_->reportStopped();
    QCOMPARE(boldRows(), QList<int>{2});
    // Deleting the song itself leaves no mark.
    main_->deleteSelectedEntry();
    QCOMPARE(boldRows(), QList<int>());
}

void TstPlayback::realPauseKeepsThePosition()
{
    const QString song = dir_->filePath(QStringLiteral("song.mp3"));
    QVERIFY(testutil::makeTone(song, 3.0, QStringLiteral("libmp3lame"), QStringLiteral("mp3")));
    qputenv("LUMORA_MPV_AO", "null");
    auto *player = new MpvPlayer;
    makeWindow(0, player);
    main_->show(); // the time moves on screen only
    QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
    main_->addEntry(QStringLiteral("歌"), song);
    list()->setSelectedRow(0);
    main_->play();
    QTRY_VERIFY_WITH_TIMEOUT(time().startsWith(QStringLiteral("00:01 / 00:03")), 15000);
    main_->togglePause();
    QTest::qWait(2500); // longer than what is left of the song
    QVERIFY(main_->isPlaying());
    QVERIFY(time().startsWith(QStringLiteral("00:01 / 00:03")));
    main_->togglePause();
    QTRY_VERIFY_WITH_TIMEOUT(time().startsWith(QStringLiteral("00:02 / 00:03")), 5000);
}

// An entry libmpv cannot play, started while a song plays, leaves no time or
// bar of that song behind.
void TstPlayback::unplayableEntryClearsTheTime()
{
    const QString song = dir_->filePath(QStringLiteral("song.mp3"));
    QVERIFY(testutil::makeTone(song, 3.0, QStringLiteral("libmp3lame"), QStringLiteral("mp3")));
    const QString broken = dir_->filePath(QStringLiteral("broken.mp3"));
    QVERIFY(testutil::writeFile(broken, QByteArray("Dear friend, this is no song.\n").repeated(40)));
    qputenv("LUMORA_MPV_AO", "null");
    auto *player = new MpvPlayer;
    makeWindow(0, player);
    main_->show(); // the time moves on screen only
    QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
    main_->addEntry(QStringLiteral("歌"), song);
    main_->addEntry(QStringLiteral("坏"), broken);
    list()->setSelectedRow(0);
    main_->play();
    QTRY_VERIFY_WITH_TIMEOUT(time().startsWith(QStringLiteral("00:01 / 00:03")), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(bar()->value() > 0, 5000);

    QSignalSpy errors(player, &Player::errorOccurred);
    list()->setSelectedRow(1);
    main_->play();
    QVERIFY(errors.wait(15000));
    QCOMPARE(time(), QString());
    QCOMPARE(bar()->value(), 0);
    QVERIFY(!bar()->isEnabled());
    QCOMPARE(main_->statusText(), QString());
    QVERIFY(!main_->isPlaying());
}

void TstPlayback::lastPlaceIsKeptAndResumed()
{
    // A run plays entry 2 up to 01:40 and closes.
    const QString listFile = dir_->filePath(QStringLiteral("my.lpl"));
    makeWindow(4);
    auto *resume = main_->findChild<QAction *>(QStringLiteral("resumeAction"));
    QVERIFY(!resume->isEnabled()); // nothing kept yet
    list()->setSelectedRow(2);
    main_->play();
    player_->reportPlaying();
    player_->reportPosition(100000, 200000);
    list()->setSelectedRow(0);
    main_->close();
    const QString ini = dir_->filePath(QStringLiteral("lumora.ini"));
    QVERIFY(testutil::readFile(ini).contains("lastindex=2"));
    QVERIFY(testutil::readFile(ini).contains("lastpos=100000"));
    QVERIFY(testutil::readFile(ini).contains("lastlist=" + listFile.toUtf8() + '\n'));
    QVERIFY(QFileInfo::exists(listFile));

    // The next start is as specified: the first entry selected, nothing plays.
    makeWindow(0);
    QCOMPARE(main_->playlist()->count(), 4);
    QCOMPARE(main_->selectedIndex(), 0);
    QVERIFY(player_->calls.isEmpty());
    resume = main_->findChild<QAction *>(QStringLiteral("resumeAction"));
    QVERIFY(resume->isEnabled());
    QCOMPARE(resume->text(), QStringLiteral("继续上次播放 - 歌2"));
    // Space with nothing playing goes on where the song was left.
    trigger("pauseAction");
    QCOMPARE(player_->calls, (QStringList{QStringLiteral("source /music/2.mp3"), QStringLiteral("play")}));
    QCOMPARE(main_->selectedIndex(), 2);
    player_->reportPlaying();
    QCOMPARE(player_->calls.last(), QStringLiteral("seek 100000"));

    // Stopped in this run, it goes on from there; "＞" still starts over.
    player_->reportPosition(120000, 200000);
    main_->stop();
    player_->calls.clear();
    main_->findChild<QPushButton *>(QStringLiteral("playButton"))->click();
    player_->reportPlaying();
    QVERIFY(!player_->calls.join(u',').contains(QStringLiteral("seek")));
    main_->stop();
    player_->calls.clear();
    resume->trigger();
    player_->reportPlaying();
    // Stopped before any report after "＞": from the start, no seek.
    QCOMPARE(player_->calls, (QStringList{QStringLiteral("source /music/2.mp3"), QStringLiteral("play")}));

    // A kept place beyond the list is no place.
    QVERIFY(testutil::writeFile(ini, "[Setup]\ninstall=y\nlastindex=9\nlastpos=5\nlastlist=" + listFile.toUtf8() +
                                         "\nlbfile=" + listFile.toUtf8() + "\n"));
    makeWindow(0);
    QVERIFY(!main_->findChild<QAction *>(QStringLiteral("resumeAction"))->isEnabled());

    // A place played in another list is not offered in this one (a list
    // opened and closed without playing is remembered, the place is not).
    const QString other = dir_->filePath(QStringLiteral("other.lpl"));
    QVERIFY(QFile::copy(listFile, other));
    QVERIFY(testutil::writeFile(ini, "[Setup]\ninstall=y\nlastindex=2\nlastpos=5\nlastlist=" + listFile.toUtf8() +
                                         "\nlbfile=" + other.toUtf8() + "\n"));
    makeWindow(0);
    QCOMPARE(main_->playlist()->count(), 4);
    QVERIFY(!main_->findChild<QAction *>(QStringLiteral("resumeAction"))->isEnabled());
}

void TstPlayback::buttons()
{
    makeWindow(3);
    auto *play = main_->findChild<QPushButton *>(QStringLiteral("playButton"));
    auto *stop = main_->findChild<QPushButton *>(QStringLiteral("stopButton"));
    QCOMPARE(play->text(), QStringLiteral("＞"));
    QCOMPARE(stop->text(), QStringLiteral("■"));
    QCOMPARE(bar()->value(), 0);
    QVERIFY(!bar()->isEnabled());

    play->click(); // nothing selected: nothing starts, no error box
    QVERIFY(player_->calls.isEmpty());

    list()->setSelectedRow(1);
    play->click();
    QCOMPARE(player_->calls, (QStringList{QStringLiteral("source /music/1.mp3"), QStringLiteral("play")}));
    player_->reportPlaying();
    player_->reportPosition(50000, 100000);
    QVERIFY(main_->isPlaying());
    QCOMPARE(bar()->value(), 50);

    stop->click();
    QCOMPARE(player_->calls.last(), QStringLiteral("stop"));
    QVERIFY(!main_->isPlaying());
    QCOMPARE(main_->statusText(), QString());
    QCOMPARE(bar()->value(), 0);
    QVERIFY(!bar()->isEnabled());
    // The stop the player then reports starts nothing else.
    player_->reportStopped();
    QCOMPARE(player_->calls.size(), 3);
}

void TstPlayback::reports_data()
{
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("status");
    QTest::newRow("contacting") << "contacting" << QStringLiteral("正在连接...");
    QTest::newRow("buffering 45") << "buffering 45" << QStringLiteral("正在缓冲45%");
    QTest::newRow("buffering 7") << "buffering 7" << QStringLiteral("正在缓冲7%");
    QTest::newRow("playing") << "playing" << QStringLiteral("播放中...");
    QTest::newRow("error") << "error" << QString();
}

void TstPlayback::reports()
{
    QFETCH(QString, report);
    QFETCH(QString, status);
    makeWindow(1);
    player_->reportContacting();
    if (report == QLatin1String("buffering 45"))
        player_->reportBuffering(45);
    else if (report == QLatin1String("buffering 7"))
        player_->reportBuffering(7);
    else if (report == QLatin1String("playing"))
        player_->reportPlaying();
    else if (report == QLatin1String("error"))
        player_->reportError();
    QCOMPARE(main_->statusText(), status);
    QCOMPARE(main_->findChild<QLabel *>(QStringLiteral("statusLabel"))->text(), status);
    QCOMPARE(bar()->isEnabled(), report == QLatin1String("playing"));
    QCOMPARE(main_->isPlaying(), report == QLatin1String("playing"));
}

void TstPlayback::positionBar()
{
    makeWindow(1);
    player_->reportPlaying();
    player_->reportPosition(79549, 215000);
    QCOMPARE(bar()->value(), 36);     // 36.99... truncated
    player_->reportPosition(5000, 0); // no length: the bar stays
    QCOMPARE(bar()->value(), 36);
    main_->beginSeek();
    player_->reportPosition(200000, 215000); // held by the user: the bar stays
    QCOMPARE(bar()->value(), 36);
}

void TstPlayback::seekOnRelease()
{
    makeWindow(1);
    main_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
    player_->lengthMs = 215000;
    player_->reportPlaying();
    bar()->setValue(37);
    main_->beginSeek();
    main_->finishSeek();
    QCOMPARE(player_->calls.last(), QStringLiteral("seek 79550"));

    // With the mouse: a press on the groove's right end moves the bar there
    // and the release seeks to it; reports meanwhile do not move it.
    const QPoint end(bar()->width() - 2, bar()->height() / 2);
    QTest::mousePress(bar(), Qt::LeftButton, {}, end);
    player_->reportPosition(1000, 215000);
    QVERIFY(bar()->value() >= 95);
    const int value = bar()->value();
    QTest::mouseRelease(bar(), Qt::LeftButton, {}, end);
    QCOMPARE(player_->calls.last(), QStringLiteral("seek %1").arg(static_cast<int>(215000 / 100.0 * value)));
    player_->reportPosition(1000, 215000);
    QCOMPARE(bar()->value(), 0);
}

void TstPlayback::advance_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("wasPlaying");
    QTest::addColumn<int>("selectedAfter"); // -2: nothing happens

    QTest::newRow("sequential, last wraps to first") << "sequentialAction" << 3 << 2 << true << 0;
    QTest::newRow("sequential, next") << "sequentialAction" << 3 << 0 << true << 1;
    QTest::newRow("sequential, none selected") << "sequentialAction" << 3 << -1 << true << 0;
    QTest::newRow("sequential, stopped by the user") << "sequentialAction" << 3 << 0 << false << -2;
    QTest::newRow("sequential, list emptied") << "sequentialAction" << 0 << -1 << true << -2;
    QTest::newRow("single repeat") << "repeatOneAction" << 3 << 1 << true << -2;
    QTest::newRow("random, one entry plays again") << "randomAction" << 1 << 0 << true << 0;
    QTest::newRow("random, empty list") << "randomAction" << 0 << -1 << true << -2;
}

void TstPlayback::advance()
{
    QFETCH(QString, mode);
    QFETCH(int, entries);
    QFETCH(int, selected);
    QFETCH(bool, wasPlaying);
    QFETCH(int, selectedAfter);
    makeWindow(entries);
    trigger(mode.toLatin1().constData());
    list()->setSelectedRow(selected);
    if (wasPlaying)
        player_->reportPlaying();
    player_->reportBuffering(10);
    player_->reportStopped();

    if (selectedAfter == -2) {
        QVERIFY(player_->calls.isEmpty());
        QCOMPARE(lookups_->count(), 0);
        QCOMPARE(main_->selectedIndex(), selected);
        return;
    }
    QCOMPARE(main_->selectedIndex(), selectedAfter);
    QCOMPARE(player_->calls, QStringList{QStringLiteral("source /music/%1.mp3").arg(selectedAfter)});
    QCOMPARE(main_->statusText(), QString());
    QVERIFY(!main_->isPlaying());
    QCOMPARE(lookups_->count(), 1);
    QCOMPARE(lookups_->at(0).at(0).toString(), QStringLiteral("歌%1").arg(selectedAfter));
}

void TstPlayback::randomAlternatesBetweenTwo()
{
    makeWindow(2);
    trigger("randomAction");
    QVERIFY(main_->findChild<QAction *>(QStringLiteral("randomAction"))->isChecked());
    QVERIFY(!main_->findChild<QAction *>(QStringLiteral("sequentialAction"))->isChecked());
    // The previous pick starts as 0, so the first advance picks 1, then 0.
    for (const int expected : {1, 0, 1, 0}) {
        player_->reportPlaying();
        player_->reportStopped();
        QCOMPARE(main_->selectedIndex(), expected);
    }
}

void TstPlayback::singleRepeat()
{
    makeWindow(3);
    trigger("repeatOneAction");
    list()->setSelectedRow(1);
    player_->reportPlaying();
    player_->reportPosition(213999, 215000);
    QVERIFY(player_->calls.isEmpty());
    player_->reportPosition(214200, 215000);
    QCOMPARE(player_->calls, QStringList{QStringLiteral("seek 0")});
    // A clip of unknown length is not sent back at every report.
    player_->reportPosition(3000, 0);
    QCOMPARE(player_->calls.size(), 1);
    QCOMPARE(lookups_->count(), 0);
    QCOMPARE(main_->selectedIndex(), 1);
}

void TstPlayback::singleRepeatLoopsUnseen()
{
    // The real engine, the window never shown: the position is not read
    // along the way, yet single repeat starts the clip again every time.
    qputenv("LUMORA_MPV_AO", "null");
    const QString song = dir_->filePath(QStringLiteral("loop.mp3"));
    QVERIFY(testutil::makeTone(song, 2.5, QStringLiteral("libmp3lame"), QStringLiteral("mp3")));
    auto *player = new MpvPlayer;
    makeWindow(0, player);
    QVERIFY(!main_->isVisible());
    main_->addEntry(QStringLiteral("歌"), song);
    trigger("repeatOneAction");
    QSignalSpy stops(player, &Player::stateChanged);
    int rounds = 0;
    int last = 0;
    connect(player, &Player::positionChanged, this, [&](int pos, int) {
        if (pos < last)
            ++rounds;
        last = pos;
    });
    main_->addAndPlay(QStringLiteral("歌"), song);
    QTRY_VERIFY_WITH_TIMEOUT(rounds >= 3, 30000);
    QVERIFY(main_->isPlaying());
    for (const QList<QVariant> &change : stops)
        QVERIFY(change.at(1).value<Player::State>() != Player::State::Stopped);
    main_->stop();
}

void TstPlayback::positionShownOnlyWhenSeen()
{
    makeWindow(1);
    QVERIFY(!player_->positionShown); // built, not yet shown
    main_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
    QVERIFY(player_->positionShown);
    auto *frame = main_->findChild<SkinFrame *>();
    frame->setRolledUp(true);
    QVERIFY(!player_->positionShown);
    frame->setRolledUp(false);
    QVERIFY(player_->positionShown);
    main_->showMinimized();
    QTRY_VERIFY(!player_->positionShown);
    main_->showNormal();
    QTRY_VERIFY(player_->positionShown);
    main_->hide(); // to the tray
    QVERIFY(!player_->positionShown);
}

void TstPlayback::realFilesPlayThrough()
{
    // Three real songs in sequential mode, played by libmpv: each end
    // selects and starts the next, with its lyrics looked up.
    qputenv("LUMORA_MPV_AO", "null");
    for (int i = 0; i < 3; ++i)
        QVERIFY(testutil::makeTone(dir_->filePath(QStringLiteral("%1.mp3").arg(i)), 0.6, QStringLiteral("libmp3lame"),
                                   QStringLiteral("mp3")));
    auto *player = new MpvPlayer;
    makeWindow(0, player);
    for (int i = 0; i < 3; ++i)
        main_->addEntry(QStringLiteral("歌%1").arg(i), dir_->filePath(QStringLiteral("%1.mp3").arg(i)));
    main_->addAndPlay(QStringLiteral("歌3"), dir_->filePath(QStringLiteral("0.mp3")));
    // The song started by hand brings its lyrics too.
    QTRY_COMPARE_WITH_TIMEOUT(lookups_->count(), 4, 20000);
    QCOMPARE(lookups_->at(0).at(0).toString(), QStringLiteral("歌3"));
    QCOMPARE(lookups_->at(1).at(0).toString(), QStringLiteral("歌0"));
    QCOMPARE(lookups_->at(2).at(0).toString(), QStringLiteral("歌1"));
    QCOMPARE(lookups_->at(3).at(0).toString(), QStringLiteral("歌2"));
    QTRY_COMPARE_WITH_TIMEOUT(main_->statusText(), QStringLiteral("播放中..."), 10000);
    QCOMPARE(main_->selectedIndex(), 2);
    QCOMPARE(player->source(), dir_->filePath(QStringLiteral("2.mp3")));
    main_->stop();
    QCOMPARE(main_->statusText(), QString());
}

QTEST_MAIN(TstPlayback)
#include "tst_playback.moc"
