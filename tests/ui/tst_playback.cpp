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
    QSlider *bar() const { return form_->findChild<QSlider *>(QStringLiteral("bsSkinTrackBar2")); }
    PlaylistBox *list() const { return form_->findChild<PlaylistBox *>(QStringLiteral("bsSkinListBox1")); }
    void trigger(const char *name) const { form_->findChild<QAction *>(QLatin1String(name))->trigger(); }

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<MainWindow> form_;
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
    form_.reset();
    dir_.reset();
}

void TstPlayback::makeWindow(int entries, Player *player)
{
    if (!player)
        player = player_ = new FakePlayer;
    form_ = std::make_unique<MainWindow>(StartupContext{dir_->path() + u'/', dir_->filePath(QStringLiteral("lumora")), {}},
                                     player);
    form_->FormCreate();
    lookups_ = std::make_unique<QSignalSpy>(form_.get(), &MainWindow::lyricsLookupRequested);
    for (int i = 0; i < entries; ++i)
        form_->addlb(QStringLiteral("歌%1").arg(i), QStringLiteral("/music/%1.mp3").arg(i));
}

void TstPlayback::buttons()
{
    makeWindow(3);
    auto *play = form_->findChild<QPushButton *>(QStringLiteral("bsSkinButton2"));
    auto *stop = form_->findChild<QPushButton *>(QStringLiteral("bsSkinButton1"));
    QCOMPARE(play->text(), QStringLiteral("＞"));
    QCOMPARE(stop->text(), QStringLiteral("■"));
    QCOMPARE(bar()->value(), 0);
    QVERIFY(!bar()->isEnabled());

    play->click(); // nothing selected: nothing starts, no error box
    QVERIFY(player_->calls.isEmpty());

    list()->setItemIndex(1);
    play->click();
    QCOMPARE(player_->calls, (QStringList{QStringLiteral("source /music/1.mp3"), QStringLiteral("play")}));
    player_->reportPlaying();
    player_->reportPosition(50000, 100000);
    QVERIFY(form_->isPlaying());
    QCOMPARE(bar()->value(), 50);

    stop->click();
    QCOMPARE(player_->calls.last(), QStringLiteral("stop"));
    QVERIFY(!form_->isPlaying());
    QCOMPARE(form_->statusText(), QString());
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
    QCOMPARE(form_->statusText(), status);
    QCOMPARE(form_->findChild<QLabel *>(QStringLiteral("status"))->text(), status);
    QCOMPARE(bar()->isEnabled(), report == QLatin1String("playing"));
    QCOMPARE(form_->isPlaying(), report == QLatin1String("playing"));
}

void TstPlayback::positionBar()
{
    makeWindow(1);
    player_->reportPlaying();
    player_->reportPosition(79549, 215000);
    QCOMPARE(bar()->value(), 36);     // 36.99... truncated
    player_->reportPosition(5000, 0); // no length: the bar stays
    QCOMPARE(bar()->value(), 36);
    form_->bsSkinTrackBar2MouseDown();
    player_->reportPosition(200000, 215000); // held by the user: the bar stays
    QCOMPARE(bar()->value(), 36);
}

void TstPlayback::seekOnRelease()
{
    makeWindow(1);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    player_->lengthMs = 215000;
    player_->reportPlaying();
    bar()->setValue(37);
    form_->bsSkinTrackBar2MouseDown();
    form_->bsSkinTrackBar2MouseUp();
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

    QTest::newRow("sequential, last wraps to first") << "N18" << 3 << 2 << true << 0;
    QTest::newRow("sequential, next") << "N18" << 3 << 0 << true << 1;
    QTest::newRow("sequential, none selected") << "N18" << 3 << -1 << true << 0;
    QTest::newRow("sequential, stopped by the user") << "N18" << 3 << 0 << false << -2;
    QTest::newRow("sequential, list emptied") << "N18" << 0 << -1 << true << -2;
    QTest::newRow("single repeat") << "N17" << 3 << 1 << true << -2;
    QTest::newRow("random, one entry plays again") << "N19" << 1 << 0 << true << 0;
    QTest::newRow("random, empty list") << "N19" << 0 << -1 << true << -2;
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
    list()->setItemIndex(selected);
    if (wasPlaying)
        player_->reportPlaying();
    player_->reportBuffering(10);
    player_->reportStopped();

    if (selectedAfter == -2) {
        QVERIFY(player_->calls.isEmpty());
        QCOMPARE(lookups_->count(), 0);
        QCOMPARE(form_->selectedIndex(), selected);
        return;
    }
    QCOMPARE(form_->selectedIndex(), selectedAfter);
    QCOMPARE(player_->calls, QStringList{QStringLiteral("source /music/%1.mp3").arg(selectedAfter)});
    QCOMPARE(form_->statusText(), QString());
    QVERIFY(!form_->isPlaying());
    QCOMPARE(lookups_->count(), 1);
    QCOMPARE(lookups_->at(0).at(0).toString(), QStringLiteral("歌%1").arg(selectedAfter));
}

void TstPlayback::randomAlternatesBetweenTwo()
{
    makeWindow(2);
    trigger("N19");
    QVERIFY(form_->findChild<QAction *>(QStringLiteral("N19"))->isChecked());
    QVERIFY(!form_->findChild<QAction *>(QStringLiteral("N18"))->isChecked());
    // The previous pick starts as 0, so the first advance picks 1, then 0.
    for (const int expected : {1, 0, 1, 0}) {
        player_->reportPlaying();
        player_->reportStopped();
        QCOMPARE(form_->selectedIndex(), expected);
    }
}

void TstPlayback::singleRepeat()
{
    makeWindow(3);
    trigger("N17");
    list()->setItemIndex(1);
    player_->reportPlaying();
    player_->reportPosition(213999, 215000);
    QVERIFY(player_->calls.isEmpty());
    player_->reportPosition(214200, 215000);
    QCOMPARE(player_->calls, QStringList{QStringLiteral("seek 0")});
    // A clip of unknown length is not sent back at every report.
    player_->reportPosition(3000, 0);
    QCOMPARE(player_->calls.size(), 1);
    QCOMPARE(lookups_->count(), 0);
    QCOMPARE(form_->selectedIndex(), 1);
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
        form_->addlb(QStringLiteral("歌%1").arg(i), dir_->filePath(QStringLiteral("%1.mp3").arg(i)));
    form_->addlbplay(QStringLiteral("歌3"), dir_->filePath(QStringLiteral("0.mp3")));
    QTRY_COMPARE_WITH_TIMEOUT(lookups_->count(), 3, 20000);
    QCOMPARE(lookups_->at(0).at(0).toString(), QStringLiteral("歌0"));
    QCOMPARE(lookups_->at(1).at(0).toString(), QStringLiteral("歌1"));
    QCOMPARE(lookups_->at(2).at(0).toString(), QStringLiteral("歌2"));
    QTRY_COMPARE_WITH_TIMEOUT(form_->statusText(), QStringLiteral("播放中..."), 10000);
    QCOMPARE(form_->selectedIndex(), 2);
    QCOMPARE(player->source(), dir_->filePath(QStringLiteral("2.mp3")));
    form_->bsSkinButton1Click();
    QCOMPARE(form_->statusText(), QString());
}

QTEST_MAIN(TstPlayback)
#include "tst_playback.moc"
