#pragma once

#include <QFrame>

#include <functional>

class QPushButton;
class QSlider;

namespace lumora {

class TransportButton;

// The player panel: play, stop and the position bar in its body; previous,
// pause/resume, next and the volume in its caption bar. It owns the bar's
// drag (reports do not move a bar the user holds) and the click-to-seek, and
// emits what the user asked for; the window binds it to the play queue.
class PlayerPanel : public QFrame
{
    Q_OBJECT

public:
    static constexpr int Height = 55;

    // `songLength` is the playing song's length in ms (0 when unknown), read
    // when the bar is dragged or let go: the engine's own, which may be newer
    // than its last position report.
    explicit PlayerPanel(std::function<int()> songLength, QWidget *parent = nullptr);

    // A position report: the bar and the time follow it, unless held.
    void showPosition(int positionMs, int lengthMs);
    // A song plays: the bar may be dragged. clearPosition() puts it back
    // to the start and disables it.
    void enableSeeking();
    void clearPosition();
    // The pause button shows "resume" while the song is held.
    void showPaused(bool held);

    // The bar held by the user from beginSeek() to finishSeek(), which asks
    // for a seek to where it was let go.
    void beginSeek();
    void finishSeek();

    // 0 to 100. setVolume() emits volumeChanged() when it changes the value;
    // showVolume() is the start-up's value, shown without a signal.
    int volume() const;
    void setVolume(int percent);
    void showVolume(int percent);

signals:
    void playRequested();
    void stopRequested();
    void previousRequested();
    void pauseRequested();
    void nextRequested();
    void seekRequested(int positionMs);
    void volumeChanged(int percent);
    // The time to show: the song's position, or the place under the handle
    // while the bar is dragged.
    void timeChanged(int positionMs, int lengthMs);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The place the bar's value stands for in a song of `lengthMs`.
    static int placeAt(int value, int lengthMs);

    std::function<int()> songLength_;
    bool dragging_ = false;
    QPushButton *playButton_;
    QPushButton *stopButton_;
    QSlider *positionBar_;
    TransportButton *previousButton_;
    TransportButton *pauseButton_;
    TransportButton *nextButton_;
    QSlider *volumeBar_;
};

} // namespace lumora
