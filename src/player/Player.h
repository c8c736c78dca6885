#pragma once

#include <QObject>
#include <QString>

namespace lumora {

// What the main window needs of a player, and nothing more. Setting the
// source opens the clip and starts it by itself; the previous clip stops.
// Reports arrive on the window's thread:
//   stateChange(old, new)  new == 0: the player has stopped (end of clip,
//                          error, stop, or a new source replacing the clip)
//   playStateChange(3)     the clip is now playing
//   positionChange(pos, len)  milliseconds; len 0 when the clip's length is
//                          unknown. While the position is shown: at the start,
//                          after each whole second and after a seek or a
//                          resume. Whether shown or not: once within the last
//                          second of a clip of known length.
//   buffering(flags, percent), contacting(text), errorMessage(text)
class Player : public QObject
{
    Q_OBJECT

public:
    static constexpr int Stopped = 0;
    static constexpr int Contacting = 1;
    static constexpr int Buffering = 2;
    static constexpr int Playing = 3;

    using QObject::QObject;

    virtual void setSource(const QString &address) = 0;
    virtual QString source() const = 0;
    virtual void play() = 0;
    virtual void stop() = 0;
    virtual int length() const = 0;
    // The clip's position now, also between reports; milliseconds.
    virtual int position() const = 0;
    // Whether the position is on screen. When it is not, only the report
    // within the clip's last second is made, and the engine is left alone.
    virtual void setPositionShown(bool shown) = 0;
    virtual void seek(int ms) = 0;
    // Holds the clip where it is, or goes on from there. A new source or
    // play() always plays.
    virtual void setPaused(bool paused) = 0;
    virtual bool isPaused() const = 0;
    // 0 to 100; kept for clips not yet started.
    virtual void setVolume(int percent) = 0;
    virtual int volume() const = 0;

signals:
    void stateChange(int oldState, int newState);
    void playStateChange(int newState);
    void positionChange(int pos, int len);
    void buffering(int flags, int percentage);
    void contacting(const QString &text);
    void errorMessage(const QString &text);
};

} // namespace lumora
