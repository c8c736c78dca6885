/*
 * Builds the transport controls and converts between song time in ms and the position bar's scale
 * of 0 to 100. Position reports enter through showPosition() and move the bar. A mouse press
 * caught by eventFilter() sets dragging_, which shuts those reports out and lets the bar's own
 * value changes send preview times; the release asks for a seek to the value then shown. The
 * volume slider reports its changes too, except while showVolume() blocks its signals.
 */
#include "ui/PlayerPanel.h"

#include "ui/TransportButton.h"
#include "ui/Widgets.h"

#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

namespace lumora {

// songLength is called during drags and at their end, so it must not be empty and what it captures
// has to live as long as the panel.
PlayerPanel::PlayerPanel(std::function<int()> songLength, QWidget *parent)
    : QFrame(parent), songLength_(std::move(songLength))
{
    setObjectName(QStringLiteral("playerPanel"));
    setFixedHeight(Height);

    auto *controls = new QWidget;
    playButton_ = new QPushButton(QStringLiteral("＞"), controls);
    playButton_->setObjectName(QStringLiteral("playButton"));
    playButton_->setGeometry(8, 6, 27, 23);
    // The captions are symbols; a screen reader says what the buttons do.
    playButton_->setAccessibleName(QStringLiteral("播放"));
    stopButton_ = new QPushButton(QStringLiteral("■"), controls);
    stopButton_->setObjectName(QStringLiteral("stopButton"));
    stopButton_->setGeometry(39, 6, 27, 23);
    stopButton_->setAccessibleName(QStringLiteral("停止"));
    positionBar_ = new QSlider(Qt::Horizontal, controls);
    positionBar_->setObjectName(QStringLiteral("positionBar"));
    positionBar_->setGeometry(77, 8, 156, 20);
    positionBar_->setAccessibleName(QStringLiteral("播放进度"));
    positionBar_->setRange(0, 100);
    positionBar_->setValue(0);
    // eventFilter() ignores a disabled bar, so no drag can begin before enableSeeking().
    positionBar_->setEnabled(false);
    positionBar_->installEventFilter(this);
    connect(playButton_, &QPushButton::clicked, this, &PlayerPanel::playRequested);
    connect(stopButton_, &QPushButton::clicked, this, &PlayerPanel::stopRequested);
    // The value also changes when showPosition() moves the bar; dragging_ keeps those changes from
    // being sent as preview times. With a length of 0 there is no time to preview.
    connect(positionBar_, &QSlider::valueChanged, this, [this](int value) {
        if (!dragging_)
            return;
        if (const int length = songLength_(); length > 0)
            emit timeChanged(placeAt(value, length), length);
    });
    QLabel *caption = addCaptionBar(this, QStringLiteral("播放器"), controls);

    // Previous, pause/resume, next and the volume sit in the caption bar,
    // right of its text, so the panel's own controls keep their places.
    const auto transport = [caption](TransportButton::Glyph glyph, const char *name, const QString &tip, int x) {
        auto *button = new TransportButton(glyph, caption);
        button->setObjectName(QLatin1String(name));
        button->setToolTip(tip);
        button->setGeometry(x, 1, 20, 18);
        return button;
    };
    previousButton_ = transport(TransportButton::Previous, "previousButton", QStringLiteral("上一首 (Ctrl+←)"), 62);
    pauseButton_ = transport(TransportButton::Pause, "pauseButton", QStringLiteral("暂停/继续 (空格)"), 84);
    nextButton_ = transport(TransportButton::Next, "nextButton", QStringLiteral("下一首 (Ctrl+→)"), 106);
    connect(previousButton_, &QAbstractButton::clicked, this, &PlayerPanel::previousRequested);
    connect(pauseButton_, &QAbstractButton::clicked, this, &PlayerPanel::pauseRequested);
    connect(nextButton_, &QAbstractButton::clicked, this, &PlayerPanel::nextRequested);
    volumeBar_ = new QSlider(Qt::Horizontal, caption);
    volumeBar_->setObjectName(QStringLiteral("volumeBar"));
    volumeBar_->setGeometry(150, 0, 93, 20);
    volumeBar_->setAccessibleName(QStringLiteral("音量"));
    volumeBar_->setRange(0, 100);
    volumeBar_->setSingleStep(5);
    volumeBar_->setPageStep(10);
    volumeBar_->setFocusPolicy(Qt::NoFocus);
    // Called before the handler below is connected, and it sets the first tooltip itself.
    showVolume(100);
    connect(volumeBar_, &QSlider::valueChanged, this, [this](int value) {
        volumeBar_->setToolTip(QStringLiteral("音量 %1%").arg(value));
        emit volumeChanged(value);
    });
}

int PlayerPanel::placeAt(int value, int lengthMs)
{
    // One step is a hundredth of the song: value 37 in a song of 240000 ms gives 88800 ms.
    // Dividing by 100.0 first moves the sum to floating point, so a long song cannot overflow an
    // int.
    return static_cast<int>(lengthMs / 100.0 * value);
}

void PlayerPanel::showPosition(int positionMs, int lengthMs)
{
    if (dragging_)
        return;
    // 60000 of 240000 ms gives 25, and fractions are cut off, so 239000 gives 99. Without the cast
    // to double the integer division would give 0 until the end. With an unknown length the bar
    // stays put and just the time is reported.
    if (lengthMs != 0)
        positionBar_->setValue(static_cast<int>(static_cast<double>(positionMs) / lengthMs * 100));
    emit timeChanged(positionMs, lengthMs);
}

void PlayerPanel::enableSeeking()
{
    positionBar_->setEnabled(true);
}

void PlayerPanel::clearPosition()
{
    positionBar_->setValue(0);
    positionBar_->setEnabled(false);
}

void PlayerPanel::showPaused(bool held)
{
    pauseButton_->setGlyph(held ? TransportButton::Play : TransportButton::Pause);
}

void PlayerPanel::beginSeek()
{
    dragging_ = true;
}

void PlayerPanel::finishSeek()
{
    // Emitted while dragging_ is still set, so a position report sent during the seek cannot pull
    // the bar back.
    emit seekRequested(placeAt(positionBar_->value(), songLength_()));
    dragging_ = false;
}

int PlayerPanel::volume() const
{
    return volumeBar_->value();
}

void PlayerPanel::setVolume(int percent)
{
    volumeBar_->setValue(std::clamp(percent, 0, 100));
}

void PlayerPanel::showVolume(int percent)
{
    const QSignalBlocker quiet(volumeBar_);
    volumeBar_->setValue(std::clamp(percent, 0, 100));
    // The blocked signals keep the handler that sets the tooltip from running, so the tooltip is
    // set here, from the clamped value.
    volumeBar_->setToolTip(QStringLiteral("音量 %1%").arg(volumeBar_->value()));
}

bool PlayerPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == positionBar_ && positionBar_->isEnabled()) {
        if (event->type() == QEvent::MouseButtonPress) {
            // Comes before the bar is moved below, so that the jump already sends a preview time.
            beginSeek();
            // A press on the groove puts the bar there, not a page further.
            auto *press = static_cast<QMouseEvent *>(event);
            // QSlider's own initStyleOption() is protected, so the option is filled by hand. The
            // style needs range and position to tell where the handle is.
            QStyleOptionSlider option;
            option.initFrom(positionBar_);
            option.orientation = Qt::Horizontal;
            option.minimum = positionBar_->minimum();
            option.maximum = positionBar_->maximum();
            option.sliderPosition = positionBar_->value();
            const QRect handle = positionBar_->style()->subControlRect(QStyle::CC_Slider, &option,
                                                                       QStyle::SC_SliderHandle, positionBar_);
            if (!handle.contains(press->position().toPoint())) {
                // Puts the middle of the handle under the pointer. With a bar 156 wide and a
                // handle of 16 the span is 140, and a press at x 78 gives 70, so value 50. Places
                // beyond either end give 0 or 100.
                const int span = positionBar_->width() - handle.width();
                const int x = qRound(press->position().x()) - handle.width() / 2;
                positionBar_->setValue(QStyle::sliderValueFromPosition(0, 100, x, span));
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            finishSeek();
        }
    }
    // The slider still gets the event. After a jump the handle lies under the pointer, so the
    // slider starts dragging it instead of moving by a page.
    return QFrame::eventFilter(watched, event);
}

} // namespace lumora
