#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusObjectPath>
#include <QList>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class QTimer;

namespace lumora {

class CoverStore;
class MprisPlayer;
class PlaylistModel;
class PlayQueue;

// The player under MPRIS2 (the desktop's media keys, sound menus,
// playerctl): the object /org/mpris/MediaPlayer2 under the bus name
// org.mpris.MediaPlayer2.lumora (.instance<pid> when that is taken). It
// drives the play queue and reads the playlist; what belongs to a window
// (the volume control, the lyrics panel, raising, quitting, adding songs) it
// asks for with its signals and reads through the functions below, which the
// program's wiring supplies. The two adaptors below are its interfaces.
// Calls it cannot take are answered with a D-Bus error.
class Mpris : public QObject, protected QDBusContext
{
    Q_OBJECT

public:
    Mpris(PlayQueue *queue, PlaylistModel *list);
    ~Mpris() override;

    // The volume control's value, 0 to 100; none reads as 0.
    std::function<int()> volumePercent;
    // The lyrics panel's text (CR LF line breaks) while it shows the lyrics
    // of entry `row`; empty otherwise or when there is none.
    std::function<QString(int row)> lyricsOf;
    // Where the playing entry's cover comes from (mpris:artUrl); none by
    // default. The store must outlive this object.
    void setCovers(CoverStore *covers);

    // Puts the object and the name on `bus`; false when either fails.
    bool registerOn(QDBusConnection bus);
    const QString &serviceName() const { return service_; }
    PlayQueue *queue() const;

    // org.mpris.MediaPlayer2.Player's signalled properties now.
    QString playbackStatus() const;
    QString loopStatus() const;
    void setLoopStatus(const QString &status);
    bool shuffle() const;
    void setShuffle(bool on);
    double volume() const;
    // A number that is not finite leaves the volume as it is.
    void setVolume(double volume);
    qint64 position() const;
    QVariantMap metadata();
    bool canGoNext() const;
    bool canPlay() const;
    bool canSeek() const;
    // The playing entry's track id; an empty path for none.
    QDBusObjectPath currentTrackId();

    void play();
    void pause();
    void seek(qint64 offsetUs);
    void setPosition(const QDBusObjectPath &trackId, qint64 positionUs);
    // A file, http or https address of at most MaxArgumentChars
    // (SingleInstance.h); any other is refused.
    void openUri(const QString &uri);
    void quit();

public slots:
    // Something the signalled properties are made of changed outside the
    // queue and the playlist: the song shown as playing, the volume, the
    // lyrics panel.
    void changed();

signals:
    // What a remote asked of the window: raise it; end the program (raised
    // after the caller has its answer); add a song file (or folder, or
    // playlist) and play its first song; add a web address and play it; set
    // the volume (0 to 100); seek the playing song to `ms`.
    void raiseRequested();
    void quitRequested();
    void openFileRequested(const QByteArray &fsPath);
    void openAddressRequested(const QString &name, const QString &address);
    void volumeRequested(int percent);
    void seekRequested(int ms);

private:
    // Answers the D-Bus call being handled, if any, with an error.
    void refuse(QDBusError::ErrorType error, const QString &message) const;
    QVariantMap signalledProperties();
    // Sends PropertiesChanged with what changed since the last time; the
    // reports of changes are gathered and sent once their burst is over.
    void sendChanges();
    QDBusObjectPath trackId(int row);

    QPointer<PlayQueue> queue_;
    QPointer<PlaylistModel> list_;
    QPointer<CoverStore> covers_;
    MprisPlayer *player_ = nullptr;
    QDBusConnection bus_{QString()};
    QString service_;
    QTimer *changes_;
    QVariantMap sent_;
    // A number per entry, kept while the entry lives.
    QList<QPair<QPersistentModelIndex, quint64>> trackIds_;
    quint64 nextTrackId_ = 1;
};

// org.mpris.MediaPlayer2
class MprisRoot : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

public:
    explicit MprisRoot(Mpris *mpris);

    bool canQuit() const { return true; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Lumora"); }
    QString desktopEntry() const { return QStringLiteral("lumora"); }
    QStringList supportedUriSchemes() const;
    QStringList supportedMimeTypes() const;

public slots:
    void Raise();
    void Quit();

private:
    Mpris *mpris_;
};

// org.mpris.MediaPlayer2.Player
class MprisPlayer : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QString LoopStatus READ loopStatus WRITE setLoopStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(bool Shuffle READ shuffle WRITE setShuffle)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoNext)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPlay)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)

public:
    explicit MprisPlayer(Mpris *mpris);

    QString playbackStatus() const { return mpris_->playbackStatus(); }
    QString loopStatus() const { return mpris_->loopStatus(); }
    void setLoopStatus(const QString &status) { mpris_->setLoopStatus(status); }
    double rate() const { return 1.0; }
    void setRate(double) {}
    bool shuffle() const { return mpris_->shuffle(); }
    void setShuffle(bool on) { mpris_->setShuffle(on); }
    QVariantMap metadata() const { return mpris_->metadata(); }
    double volume() const { return mpris_->volume(); }
    void setVolume(double volume) { mpris_->setVolume(volume); }
    qlonglong position() const { return mpris_->position(); }
    bool canGoNext() const { return mpris_->canGoNext(); }
    bool canPlay() const { return mpris_->canPlay(); }
    bool canSeek() const { return mpris_->canSeek(); }
    bool canControl() const { return true; }

public slots:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong offset);
    void SetPosition(const QDBusObjectPath &trackId, qlonglong position);
    void OpenUri(const QString &uri);

signals:
    void Seeked(qlonglong position);

private:
    Mpris *mpris_;
};

} // namespace lumora
