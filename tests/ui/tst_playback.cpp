#include "playlist/MpvPlayer.h"
#include "playlist/PlaylistModel.h"
#include "support/FakePlayer.h"
#include "support/Fixtures.h"
#include "support/TestUtil.h"
#include "ui/MainWindow.h"
#include "ui/PlaylistBox.h"

#include <QAction>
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
    void realFilesPlayThrough();

private:
    void makeWindow(int entries, Player *player = nullptr);
    QSlider *bar() const { return main_->findChild<QSlider *>(QStringLiteral("positionBar")); }
    PlaylistBox *list() const { return main_->findChild<PlaylistBox *>(QStringLiteral("playlistBox")); }
    void trigger(const char *name) const { main_->findChild<QAction *>(QLatin1String(name))->trigger(); }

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
    QTRY_COMPARE_WITH_TIMEOUT(lookups_->count(), 3, 20000);
    QCOMPARE(lookups_->at(0).at(0).toString(), QStringLiteral("歌0"));
    QCOMPARE(lookups_->at(1).at(0).toString(), QStringLiteral("歌1"));
    QCOMPARE(lookups_->at(2).at(0).toString(), QStringLiteral("歌2"));
    QTRY_COMPARE_WITH_TIMEOUT(main_->statusText(), QStringLiteral("播放中..."), 10000);
    QCOMPARE(main_->selectedIndex(), 2);
    QCOMPARE(player->source(), dir_->filePath(QStringLiteral("2.mp3")));
    main_->stop();
    QCOMPARE(main_->statusText(), QString());
}

QTEST_MAIN(TstPlayback)
#include "tst_playback.moc"
