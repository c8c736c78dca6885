#include "ui/PlayerPanel.h"
#include "ui/StatusBar.h"

#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

using namespace lumora;

// The player panel and the status bar driven alone, without a window: the
// bar's click-to-seek and drag, the time they show, the volume.
class TstPlayerPanel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pressOnTheGrooveMovesTheHandleThere_data();
    void pressOnTheGrooveMovesTheHandleThere();
    void dragHoldsTheBarAndSeeksOnRelease_data();
    void dragHoldsTheBarAndSeeksOnRelease();
    void volume();
    void timeText_data();
    void timeText();

private:
    QSlider *bar() const { return panel_->findChild<QSlider *>(QStringLiteral("positionBar")); }
    QRect handle() const
    {
        QStyleOptionSlider option;
        option.initFrom(bar());
        option.orientation = Qt::Horizontal;
        option.minimum = bar()->minimum();
        option.maximum = bar()->maximum();
        option.sliderPosition = bar()->value();
        return bar()->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, bar());
    }

    int length_ = 0;
    std::unique_ptr<PlayerPanel> panel_;
};

void TstPlayerPanel::init()
{
    length_ = 200000;
    panel_ = std::make_unique<PlayerPanel>([this] { return length_; });
    panel_->resize(251, PlayerPanel::Height);
    panel_->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel_.get()));
}

void TstPlayerPanel::cleanup()
{
    panel_.reset();
}

void TstPlayerPanel::pressOnTheGrooveMovesTheHandleThere_data()
{
    QTest::addColumn<double>("at"); // where the press is, as a part of the bar's width
    QTest::addColumn<int>("value"); // the bar's value after it; -1: the handle's centre is under the press

    QTest::newRow("left end") << 0.0 << 0;
    QTest::newRow("a quarter") << 0.25 << -1;
    QTest::newRow("middle") << 0.5 << -1;
    QTest::newRow("four fifths") << 0.8 << -1;
    QTest::newRow("right end") << 1.0 << 100;
}

void TstPlayerPanel::pressOnTheGrooveMovesTheHandleThere()
{
    QFETCH(double, at);
    QFETCH(int, value);

    QSignalSpy seeks(panel_.get(), &PlayerPanel::seekRequested);
    const int y = bar()->height() / 2;
    const int x = std::clamp(static_cast<int>(at * bar()->width()), 1, bar()->width() - 2);

    // A bar with no song does nothing.
    QTest::mousePress(bar(), Qt::LeftButton, {}, {x, y});
    QTest::mouseRelease(bar(), Qt::LeftButton, {}, {x, y});
    QCOMPARE(bar()->value(), 0);
    QCOMPARE(seeks.count(), 0);

    panel_->enableSeeking();
    if (at < 0.1) // the handle away from the left end, so the press is on the groove
        panel_->showPosition(150000, 200000);
    QVERIFY(!handle().contains(x, y));
    QTest::mousePress(bar(), Qt::LeftButton, {}, {x, y});
    if (value >= 0) {
        QCOMPARE(bar()->value(), value);
    } else {
        // Within a step of the value (two pixels on this bar).
        QVERIFY2(std::abs(handle().center().x() - x) <= 2,
                 qPrintable(QStringLiteral("handle at %1, press at %2").arg(handle().center().x()).arg(x)));
    }
    const int pressed = bar()->value();
    panel_->showPosition(1000, 200000); // held: reports do not move it
    QCOMPARE(bar()->value(), pressed);
    QTest::mouseRelease(bar(), Qt::LeftButton, {}, {x, y});
    QCOMPARE(seeks.count(), 1);
    QCOMPARE(seeks.at(0).at(0).toInt(), 2000 * pressed);

    // A press on the handle itself leaves the bar where it is.
    const QPoint onHandle = handle().center();
    QTest::mousePress(bar(), Qt::LeftButton, {}, onHandle);
    QCOMPARE(bar()->value(), pressed);
    QTest::mouseRelease(bar(), Qt::LeftButton, {}, onHandle);
    QCOMPARE(seeks.count(), 2);
    QCOMPARE(seeks.at(1).at(0).toInt(), 2000 * pressed);
}

void TstPlayerPanel::dragHoldsTheBarAndSeeksOnRelease_data()
{
    QTest::addColumn<int>("length"); // the engine's length at the drag
    QTest::addColumn<int>("value");  // where the bar is let go
    QTest::addColumn<int>("seek");   // the place asked for

    QTest::newRow("start") << 215000 << 0 << 0;
    QTest::newRow("36 %") << 215000 << 37 << 79550;
    // Hundredths of the length times the value: a part of one (0.29 * length)
    // would come out a millisecond short here.
    QTest::newRow("29 %") << 215000 << 29 << 62350;
    QTest::newRow("69 %") << 296000 << 69 << 204240;
    QTest::newRow("end") << 296000 << 100 << 296000;
    QTest::newRow("unknown length") << 0 << 50 << 0;
}

void TstPlayerPanel::dragHoldsTheBarAndSeeksOnRelease()
{
    QFETCH(int, length);
    QFETCH(int, value);
    QFETCH(int, seek);

    QSignalSpy times(panel_.get(), &PlayerPanel::timeChanged);
    QSignalSpy seeks(panel_.get(), &PlayerPanel::seekRequested);
    panel_->enableSeeking();
    panel_->showPosition(79549, 215000);
    QCOMPARE(bar()->value(), 36);  // 36.99... truncated
    panel_->showPosition(5000, 0); // no length: the bar stays, the time goes on
    QCOMPARE(bar()->value(), 36);
    QCOMPARE(times.count(), 2);
    QCOMPARE(times.at(1), (QVariantList{5000, 0}));

    length_ = length;
    times.clear();
    panel_->beginSeek();
    panel_->showPosition(100000, 215000); // held by the user: neither moves
    QCOMPARE(bar()->value(), 36);
    QCOMPARE(times.count(), 0);
    bar()->setValue(value);
    // While dragged, the time under the handle; none for a song of unknown length.
    if (length > 0) {
        QCOMPARE(times.count(), 1);
        QCOMPARE(times.last(), (QVariantList{seek, length}));
    } else {
        QCOMPARE(times.count(), 0);
    }
    QCOMPARE(seeks.count(), 0);
    panel_->finishSeek();
    QCOMPARE(seeks.count(), 1);
    QCOMPARE(seeks.at(0).at(0).toInt(), seek);

    // Let go: reports move the bar again.
    panel_->showPosition(20000, 200000);
    QCOMPARE(bar()->value(), 10);
    panel_->clearPosition();
    QCOMPARE(bar()->value(), 0);
    QVERIFY(!bar()->isEnabled());
}

void TstPlayerPanel::volume()
{
    auto *volumeBar = panel_->findChild<QSlider *>(QStringLiteral("volumeBar"));
    QSignalSpy changes(panel_.get(), &PlayerPanel::volumeChanged);
    QCOMPARE(panel_->volume(), 100);
    QCOMPARE(volumeBar->toolTip(), QStringLiteral("音量 100%"));

    // The start-up's value is shown without a signal, and held in range.
    panel_->showVolume(-20);
    QCOMPARE(panel_->volume(), 0);
    QCOMPARE(volumeBar->toolTip(), QStringLiteral("音量 0%"));
    panel_->showVolume(35);
    QCOMPARE(volumeBar->toolTip(), QStringLiteral("音量 35%"));
    QCOMPARE(changes.count(), 0);

    panel_->setVolume(250);
    QCOMPARE(panel_->volume(), 100);
    panel_->setVolume(100); // no change: no signal
    volumeBar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QCOMPARE(changes.count(), 2);
    QCOMPARE(changes.at(0).at(0).toInt(), 100);
    QCOMPARE(changes.at(1).at(0).toInt(), 95);
    QCOMPARE(volumeBar->toolTip(), QStringLiteral("音量 95%"));
}

void TstPlayerPanel::timeText_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("text");

    QTest::newRow("minutes") << 83000 << 296000 << QStringLiteral("01:23 / 04:56");
    QTest::newRow("seconds cut, not rounded") << 59999 << 60000 << QStringLiteral("00:59 / 01:00");
    QTest::newRow("an hour in the length") << 3599000 << 3600000 << QStringLiteral("59:59 / 1:00:00");
    QTest::newRow("hours") << 3723000 << 7200000 << QStringLiteral("1:02:03 / 2:00:00");
    QTest::newRow("a hundred minutes") << 6000000 << 36000000 << QStringLiteral("1:40:00 / 10:00:00");
    QTest::newRow("unknown length") << 5000 << 0 << QStringLiteral("00:05");
    QTest::newRow("before the start") << -1500 << 1000 << QStringLiteral("00:00 / 00:01");
}

void TstPlayerPanel::timeText()
{
    QFETCH(int, position);
    QFETCH(int, length);
    QFETCH(QString, text);

    StatusBar bar(251);
    auto *status = bar.findChild<QLabel *>(QStringLiteral("statusLabel"));
    auto *time = bar.findChild<QLabel *>(QStringLiteral("timeLabel"));
    bar.setStatus(QStringLiteral("正在添加歌曲 12345/67890"));
    bar.showTime(position, length);
    QCOMPARE(time->text(), text);
    QCOMPARE(bar.status(), QStringLiteral("正在添加歌曲 12345/67890"));

    // The labels share the bar: the time whole on the right, the status at
    // least its own 129 pixels, neither over the other.
    QVERIFY(time->fontMetrics().horizontalAdvance(text) <= time->contentsRect().width());
    QVERIFY(status->geometry().right() < time->geometry().left());
    QVERIFY(status->width() >= 129);
    QCOMPARE(time->geometry().right(), 251 - 4 - 1);

    // Without a time the status has the whole bar.
    bar.clearTime();
    QCOMPARE(time->text(), QString());
    QCOMPARE(status->width(), 251 - 8);
}

QTEST_MAIN(TstPlayerPanel)
#include "tst_playerpanel.moc"
