#pragma once

#include <QObject>
#include <QString>

namespace lumora {

// What the main window needs of a player, and nothing more. Setting the
// source opens the clip and starts it by itself; the previous clip stops.
// Reports arrive on the window's thread.
class Player : public QObject
{
    Q_OBJECT

public:
    enum class State
    {
        Stopped,    // no clip: ended, failed, stopped, or replaced by a new source
        Contacting, // a clip is being opened (a web address: its server is being reached)
        Buffering,  // a playing clip waits for its stream to fill the cache
        Playing,    // the clip sounds, or is held by setPaused(true)
    };
    Q_ENUM(State)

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
    // Every change of state; to == Stopped ends the clip, whatever the cause.
    void stateChanged(lumora::Player::State from, lumora::Player::State to);
    // The clip sounds: at its start, and again when buffering is over.
    void playbackStarted();
    // Milliseconds; length 0 when the clip's length is unknown. While the
    // position is shown: at the start, after each whole second and after a
    // seek or a resume. Whether shown or not: once within the last second of
    // a clip of known length.
    void positionChanged(int position, int length);
    // The stream stopped to fill its cache, or filled more of it.
    void bufferingProgressed(int percent);
    // The server of a web address is being reached.
    void contactingServer(const QString &address);
    // The clip could not be opened or played on; Stopped follows.
    void errorOccurred(const QString &message);
};

} // namespace lumora
