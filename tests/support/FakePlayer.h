/*
 * Playback commands are logged as text in one list, in call order, and change at most the fields
 * behind the getters; they emit no signal. Signals come only from the report methods, so a test
 * decides when, or whether, a command takes effect. The length is whatever the test last put in
 * its field.
 */
#pragma once

#include "player/Player.h"

#include <QStringList>

// Stands in for the player in tests of the window's logic: it records what
// the window asks of it, and the test raises the player's reports itself.
class FakePlayer : public lumora::Player
{
public:
    void setSource(const QString &address) override
    {
        source_ = address;
        positionMs = 0;
        calls << QStringLiteral("source ") + address;
    }
    QString source() const override { return source_; }
    void play() override { calls << QStringLiteral("play"); }
    void stop() override { calls << QStringLiteral("stop"); }
    int length() const override { return lengthMs; }
    int position() const override { return positionMs; }
    void setPositionShown(bool shown) override { positionShown = shown; }
    // The position stays as it was: seek(5000) logs "seek 5000", and position() moves only once
    // the test reports or sets it.
    void seek(int ms) override { calls << QStringLiteral("seek %1").arg(ms); }
    void setPaused(bool paused) override
    {
        paused_ = paused;
        // Logged on every call, even when the paused state does not change.
        calls << (paused ? QStringLiteral("pause") : QStringLiteral("resume"));
    }
    bool isPaused() const override { return paused_; }
    void setVolume(int percent) override
    {
        volume_ = percent;
        calls << QStringLiteral("volume %1").arg(percent);
    }
    int volume() const override { return volume_; }

    // The reports, as the player would raise them.
    void reportPlaying() { emit playbackStarted(); }
    void reportStopped() { emit stateChanged(State::Playing, State::Stopped); }
    void reportPosition(int pos, int len)
    {
        // Stored before the signal, so a directly connected slot that calls position() reads the
        // value just reported.
        positionMs = pos;
        emit positionChanged(pos, len);
    }
    void reportBuffering(int percent) { emit bufferingProgressed(percent); }
    void reportContacting() { emit contactingServer(QStringLiteral("x")); }
    void reportError() { emit errorOccurred(QStringLiteral("x")); }

    QStringList calls;
    int lengthMs = 0;
    int positionMs = 0;
    // Keeps the last value only; changes to it are not logged in calls.
    bool positionShown = true;

private:
    QString source_;
    bool paused_ = false;
    int volume_ = 100;
};
