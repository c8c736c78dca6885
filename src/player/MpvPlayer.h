#pragma once

#include "player/PlaybackClock.h"
#include "player/Player.h"

#include <QElapsedTimer>

#include <QTimer>

#include <atomic>

struct mpv_handle;
struct mpv_event;

namespace lumora {

// The player on libmpv. mpv decodes and plays on its own threads; its events
// are drained on the window's thread, where they become the reports of
// Player. Nothing here waits for the network or the decoder.
class MpvPlayer : public Player
{
    Q_OBJECT

public:
    explicit MpvPlayer(QObject *parent = nullptr);
    ~MpvPlayer() override;

    void setSource(const QString &address) override;
    QString source() const override { return source_; }
    void play() override;
    void stop() override;
    int length() const override { return lengthMs_; }
    int position() const override;
    void setPositionShown(bool shown) override;
    void seek(int ms) override;
    void setPaused(bool paused) override;
    bool isPaused() const override { return paused_; }
    void setVolume(int percent) override;
    int volume() const override { return volume_; }

private:
    bool ensureCore();
    void load();
    void unpause();
    void drainEvents();
    void handle(const mpv_event &event);
    void setState(State state);
    qint64 now() const { return monotonic_.elapsed(); }
    void readPosition(quint64 reply);
    void takePosition(quint64 reply, double seconds);
    void reportPosition(qint64 pos);
    void setClockRunning();
    void scheduleReport();
    void reportDue();
    void command(std::initializer_list<const char *> args);

    mpv_handle *mpv_ = nullptr;
    bool coreFailed_ = false;
    std::atomic_bool wakeupQueued_{false};
    QString source_;
    State state_ = State::Stopped;
    int lengthMs_ = 0;
    int bufferingPercent_ = 0;
    bool loadPending_ = false; // a source is set and mpv has not started it yet
    bool loaded_ = false;      // file-loaded seen for the current clip
    bool reportedPlaying_ = false;
    bool pausedForCache_ = false;
    bool paused_ = false;
    // A seek made while held: its target is the position until the clip goes
    // on, as the engine's reading then lags it by the sound it has queued.
    bool heldSeek_ = false;
    int volume_ = 100;
    bool positionShown_ = true;
    // Reports come from a prediction between readings of the engine: one
    // timer, at most one report a second, none while nothing is shown.
    PlaybackClock clock_;
    QElapsedTimer monotonic_;
    qint64 lastReadAt_ = 0;
    bool reportAtLastSecond_ = false;
    bool lastSecondReported_ = false;
    QTimer reportTimer_;
};

} // namespace lumora
