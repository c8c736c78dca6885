/*
 * Answers MPRIS calls on the session's remote control interface from the play queue and playlist,
 * and tells listeners when the answers change. Two adaptors receive the D-Bus calls and pass them
 * to Mpris or straight to the queue; what neither can do, such as raising the window or setting
 * the volume, leaves as a signal for the window. Changes take a longer way: a queue, list or cover
 * signal starts a timer, and sendChanges() then compares a fresh snapshot with the last one sent.
 * Nothing is announced until registerOn() has obtained a bus name. MPRIS counts time in
 * microseconds, the queue in milliseconds.
 */
#include "app/Mpris.h"

#include "app/SingleInstance.h"
#include "playlist/EntryAddress.h"
#include "playlist/PlayQueue.h"
#include "playlist/PlaylistEntries.h"
#include "playlist/PlaylistModel.h"
#include "tags/CoverStore.h"

#include <QDBusMessage>
#include <QFile>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <unistd.h>

namespace lumora {

namespace {

const QString ObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
// The path MPRIS reserves for "no current track"; clients compare against it, so it must stay
// exactly this.
const QString NoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

} // namespace

Mpris::Mpris(PlayQueue *queue, PlaylistModel *list) : queue_(queue), list_(list), changes_(new QTimer(this))
{
    // The adaptors attach themselves through their parent, which is why the root one needs no
    // pointer. They are deleted with this object.
    new MprisRoot(this);
    player_ = new MprisPlayer(this);
    changes_->setSingleShot(true);
    // With a zero interval the timer fires once control is back in the event loop, so a burst of
    // signals, say many rows removed, leads to one comparison and at most one D-Bus signal.
    changes_->setInterval(0);
    connect(changes_, &QTimer::timeout, this, &Mpris::sendChanges);
    connect(queue, &PlayQueue::playbackStateChanged, this, &Mpris::changed);
    // Widened before multiplying: as int, a position beyond about 35 minutes would overflow once
    // turned into microseconds.
    connect(queue, &PlayQueue::seeked, this, [this](int ms) { emit player_->Seeked(qlonglong(ms) * 1000); });
    connect(queue, &PlayQueue::modeChanged, this, &Mpris::changed);
    // An entry renamed, added or deleted: its name, and whether there is a next one.
    connect(list, &QAbstractItemModel::dataChanged, this, &Mpris::changed);
    connect(list, &QAbstractItemModel::rowsInserted, this, &Mpris::changed);
    connect(list, &QAbstractItemModel::rowsRemoved, this, &Mpris::changed);
    connect(list, &QAbstractItemModel::modelReset, this, &Mpris::changed);
}

PlayQueue *Mpris::queue() const
{
    return queue_;
}

Mpris::~Mpris()
{
    if (!service_.isEmpty()) {
        bus_.unregisterService(service_);
        bus_.unregisterObject(ObjectPath);
    }
}

bool Mpris::registerOn(QDBusConnection bus)
{
    bus_ = bus;
    // The object goes up before the name is claimed, so a client that reacts to the name finds
    // something to talk to.
    if (!bus_.registerObject(ObjectPath, this, QDBusConnection::ExportAdaptors))
        return false;
    // The starting point for sendChanges(): a client reads the state itself when the name appears,
    // and later signals carry only differences from here.
    sent_ = signalledProperties();
    // The plain name goes to the first instance; while it is taken, a second one falls back to the
    // name with its process id.
    for (const QString &name : {QStringLiteral("org.mpris.MediaPlayer2.lumora"),
                                QStringLiteral("org.mpris.MediaPlayer2.lumora.instance%1").arg(::getpid())}) {
        if (bus_.registerService(name)) {
            service_ = name;
            return true;
        }
    }
    // With both names refused, service_ stays empty, which keeps changed() and the destructor from
    // touching the bus.
    bus_.unregisterObject(ObjectPath);
    return false;
}

QString Mpris::playbackStatus() const
{
    // A paused song still counts as playing for the queue, so isPaused() is asked only after
    // isPlaying().
    if (!queue_ || !queue_->isPlaying())
        return QStringLiteral("Stopped");
    return queue_->isPaused() ? QStringLiteral("Paused") : QStringLiteral("Playing");
}

// The three play modes: sequential is a playlist loop, random is shuffle,
// single repeat loops the track.
QString Mpris::loopStatus() const
{
    return queue_ && queue_->mode() == PlayMode::RepeatOne ? QStringLiteral("Track") : QStringLiteral("Playlist");
}

void Mpris::setLoopStatus(const QString &status)
{
    if (!queue_)
        return;
    if (status == QStringLiteral("Track"))
        queue_->setMode(PlayMode::RepeatOne);
    else if (status == QStringLiteral("Playlist") && queue_->mode() == PlayMode::RepeatOne)
        queue_->setMode(PlayMode::Sequential); // random loops the playlist too: it stays
    else if (status == QStringLiteral("None")) // no mode stops at the end: the nearest one
        queue_->setMode(PlayMode::Sequential);
}

bool Mpris::shuffle() const
{
    return queue_ && queue_->mode() == PlayMode::Random;
}

void Mpris::setShuffle(bool on)
{
    // More than a shortcut: in single repeat shuffle() is already false, so switching shuffle off
    // returns here and leaves the repeat mode alone instead of forcing sequential play.
    if (on == shuffle())
        return;
    if (queue_)
        queue_->setMode(on ? PlayMode::Random : PlayMode::Sequential);
}

double Mpris::volume() const
{
    // volumePercent is a callback set from outside; until then the volume reads as 0. A percentage
    // of 45 is reported as 0.45.
    return volumePercent ? volumePercent() / 100.0 : 0.0;
}

void Mpris::setVolume(double volume)
{
    // Qt answers a property's Set itself, so this cannot be an error reply.
    if (!std::isfinite(volume))
        return;
    // Stores nothing itself, only asks: 0.456 requests 46 and 1.7 requests 100. The non-finite
    // test above matters because NaN passes through std::clamp unchanged and has no integer value.
    emit volumeRequested(qRound(std::clamp(volume, 0.0, 1.0) * 100));
}

qint64 Mpris::position() const
{
    return queue_ && queue_->isPlaying() ? qint64(queue_->placeNow()) * 1000 : 0;
}

bool Mpris::canGoNext() const
{
    return list_ && list_->count() > 0;
}

bool Mpris::canPlay() const
{
    return canGoNext();
}

bool Mpris::canSeek() const
{
    // A length of 0 makes the song unseekable, so seek() and setPosition(), which both ask this
    // first, always have a real length to compare with.
    return queue_ && queue_->isPlaying() && queue_->songLength() > 0;
}

// Gives a playlist entry a path that stays with it while its row changes. An entry numbered 3 in
// row 5 is still track/3 after a row is inserted above it, because the persistent index follows
// it. Callers must make sure that list_ is set.
QDBusObjectPath Mpris::trackId(int row)
{
    const QModelIndex index = list_->index(row);
    // Deleted entries leave invalid indexes behind. Dropping them keeps the list from growing, and
    // since the counter only moves forward, a deleted song's number is not handed to another.
    trackIds_.removeIf([](const auto &id) { return !id.first.isValid(); });
    for (const auto &[entry, number] : std::as_const(trackIds_)) {
        if (entry == index)
            return QDBusObjectPath(QStringLiteral("/org/lumora/Lumora/track/%1").arg(number));
    }
    const quint64 number = nextTrackId_++;
    trackIds_.append({QPersistentModelIndex(index), number});
    return QDBusObjectPath(QStringLiteral("/org/lumora/Lumora/track/%1").arg(number));
}

QDBusObjectPath Mpris::currentTrackId()
{
    const int row = list_ ? list_->currentEntry() : -1;
    return row >= 0 ? trackId(row) : QDBusObjectPath(NoTrack);
}

QVariantMap Mpris::metadata()
{
    QVariantMap data;
    // Without a current entry the map holds only the NoTrack id, so clients drop the previous
    // song's details.
    const int row = list_ && queue_ ? list_->currentEntry() : -1;
    if (row < 0) {
        data.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(NoTrack)));
        return data;
    }
    const PlaylistModel *list = list_;
    data.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(trackId(row)));
    if (const int length = queue_->songLength(); length > 0)
        data.insert(QStringLiteral("mpris:length"), qint64(length) * 1000);
    // Entry names are "artist-title" when both are known.
    const QString name = list->name(row);
    const qsizetype dash = name.indexOf(u'-');
    // Splits at the first dash, and only with text on both sides: "A-B-C" gives artist "A" and
    // title "B-C", while "-B" or "A-" is kept whole as the title.
    if (dash > 0 && dash < name.size() - 1) {
        data.insert(QStringLiteral("xesam:artist"), QStringList{name.left(dash).trimmed()});
        data.insert(QStringLiteral("xesam:title"), name.mid(dash + 1).trimmed());
    } else {
        data.insert(QStringLiteral("xesam:title"), name);
    }
    // The address the engine plays: a local path, or a "file://" address
    // spelling a file name's raw bytes, or a web address. Wider than a web
    // address on purpose: whatever has a scheme, "file://" above all, is a
    // URL already; only a plain path is made one.
    const QString address = playableAddress(list->entries().addressBytes(row));
    const bool isUrl = address.contains(QStringLiteral("://"));
    data.insert(QStringLiteral("xesam:url"),
                isUrl ? address : QUrl::fromLocalFile(address).toString(QUrl::FullyEncoded));
    if (covers_) {
        const QString entry = list->address(row);
        // Three outcomes: a cover file is published at once, an entry not looked up yet is
        // requested, and one known to have none is not asked for again.
        const QString art = covers_->file(entry);
        if (!art.isEmpty())
            data.insert(QStringLiteral("mpris:artUrl"), QUrl::fromLocalFile(art).toString(QUrl::FullyEncoded));
        else if (!covers_->isKnown(entry))
            covers_->request(entry); // coverFound brings PropertiesChanged
    }
    if (lyricsOf) {
        QString lyrics = lyricsOf(row);
        lyrics.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (!lyrics.trimmed().isEmpty())
            data.insert(QStringLiteral("xesam:asText"), lyrics);
    }
    return data;
}

void Mpris::setCovers(CoverStore *covers)
{
    // The former store must be disconnected first, or its finds would go on triggering updates.
    // Null is accepted and takes the cover out of the metadata.
    if (covers_)
        disconnect(covers_, nullptr, this, nullptr);
    covers_ = covers;
    if (covers)
        connect(covers, &CoverStore::coverFound, this, [this](const QString &address) {
            const int row = list_ ? list_->currentEntry() : -1;
            // The current song may have changed while the cover was being looked for; a find for
            // another entry is of no interest here.
            if (row >= 0 && list_->address(row) == address)
                changed();
        });
    changed();
}

// The snapshot that sendChanges() compares; its keys must be the D-Bus property names. Position is
// left out because it moves all the time: clients count on from the last value, and the Seeked
// signal reports jumps.
QVariantMap Mpris::signalledProperties()
{
    const bool any = canGoNext();
    return {
        {QStringLiteral("PlaybackStatus"), playbackStatus()},
        {QStringLiteral("LoopStatus"), loopStatus()},
        {QStringLiteral("Shuffle"), shuffle()},
        {QStringLiteral("Volume"), volume()},
        {QStringLiteral("Metadata"), metadata()},
        {QStringLiteral("CanGoNext"), any},
        {QStringLiteral("CanGoPrevious"), any},
        {QStringLiteral("CanPlay"), any},
        {QStringLiteral("CanPause"), any},
        {QStringLiteral("CanSeek"), canSeek()},
    };
}

void Mpris::changed()
{
    if (!service_.isEmpty())
        changes_->start();
}

void Mpris::sendChanges()
{
    if (!queue_ || !list_ || service_.isEmpty())
        return;
    const QVariantMap now = signalledProperties();
    QVariantMap changes;
    for (auto it = now.begin(); it != now.end(); ++it) {
        // Metadata counts as one value, so a new title or cover sends the whole map again. Pausing
        // typically sends PlaybackStatus alone.
        if (sent_.value(it.key()) != it.value())
            changes.insert(it.key(), it.value());
    }
    sent_ = now;
    if (changes.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(ObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // The last argument lists properties whose new value is withheld; it is empty as the values
    // are all included.
    signal << PlayerInterface << changes << QStringList();
    bus_.send(signal);
}

void Mpris::play()
{
    if (!queue_)
        return;
    // togglePause() is the only way in, so it must not be called on a song already sounding: Play
    // would pause it. pause() has the opposite guard.
    if (!queue_->isPlaying() || queue_->isPaused())
        queue_->togglePause();
}

void Mpris::pause()
{
    if (queue_ && queue_->isPlaying() && !queue_->isPaused())
        queue_->togglePause();
}

void Mpris::seek(qint64 offsetUs)
{
    if (!canSeek())
        return;
    // From 195000 ms, an offset of 10000000 us aims at 205000 ms; in a song of 200000 ms that
    // moves on to the next one. An offset reaching back before the start is raised to 0.
    const qint64 target = qint64(queue_->placeNow()) + offsetUs / 1000;
    if (target >= queue_->songLength()) {
        queue_->playNext(); // past the end: on to the next song, as Next does
        return;
    }
    emit seekRequested(static_cast<int>(std::max<qint64>(target, 0)));
}

void Mpris::setPosition(const QDBusObjectPath &trackId, qint64 positionUs)
{
    if (!canSeek() || trackId != currentTrackId())
        return; // a stale request for another song
    // Out-of-range positions are ignored, not clamped as in seek(). The exact end is still
    // accepted.
    if (positionUs < 0 || positionUs / 1000 > queue_->songLength())
        return;
    emit seekRequested(static_cast<int>(positionUs / 1000));
}

void Mpris::refuse(QDBusError::ErrorType error, const QString &message) const
{
    // A direct call from within the program has no D-Bus message to answer, so the refusal is then
    // silent.
    if (calledFromDBus())
        sendErrorReply(error, message);
}

void Mpris::openUri(const QString &uri)
{
    // Before it is parsed: megabytes of address cost the window seconds.
    if (uri.size() > MaxArgumentChars) {
        refuse(QDBusError::InvalidArgs, QStringLiteral("an address longer than %1 characters").arg(MaxArgumentChars));
        return;
    }
    if (!list_)
        return;
    const QUrl url(uri);
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("file") && url.isLocalFile()) {
        // Handed on as the file system's bytes rather than as text, since file names are bytes on
        // disk.
        emit openFileRequested(QFile::encodeName(url.toLocalFile()));
    } else if (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) {
        // The display name is the decoded last part of the path, "a b.mp3" for "a%20b.mp3"; an
        // address ending in a slash has none and is shown in full. The address itself is passed on
        // as received.
        QString name = url.fileName(QUrl::FullyDecoded);
        if (name.isEmpty())
            name = uri;
        emit openAddressRequested(name, uri);
    } else {
        refuse(QDBusError::NotSupported, QStringLiteral("only file, http and https addresses are opened"));
    }
}

void Mpris::quit()
{
    // After the answer: the shut-down a session's end or SIGTERM runs.
    QTimer::singleShot(0, this, [this] { emit quitRequested(); });
}

MprisRoot::MprisRoot(Mpris *mpris) : QDBusAbstractAdaptor(mpris), mpris_(mpris)
{}

QStringList MprisRoot::supportedUriSchemes() const
{
    // Keep in step with the schemes openUri() accepts; clients go by this list.
    return {QStringLiteral("file"), QStringLiteral("http"), QStringLiteral("https")};
}

QStringList MprisRoot::supportedMimeTypes() const
{
    return {QStringLiteral("audio/mpeg"),
            QStringLiteral("audio/x-pn-realaudio"),
            QStringLiteral("application/vnd.rn-realmedia"),
            QStringLiteral("application/vnd.rn-realmedia-vbr"),
            QStringLiteral("audio/x-mpegurl"),
            QStringLiteral("audio/mpegurl"),
            QStringLiteral("audio/x-scpls"),
            QStringLiteral("audio/x-ms-wma"),
            QStringLiteral("audio/ogg"),
            QStringLiteral("audio/x-vorbis+ogg"),
            QStringLiteral("audio/x-opus+ogg"),
            QStringLiteral("audio/flac"),
            QStringLiteral("audio/x-wav"),
            QStringLiteral("audio/mp4"),
            QStringLiteral("audio/aac")};
}

void MprisRoot::Raise()
{
    emit mpris_->raiseRequested();
}

void MprisRoot::Quit()
{
    // Goes through Mpris::quit(), which defers the signal, so the caller gets its reply before the
    // shut-down begins.
    mpris_->quit();
}

MprisPlayer::MprisPlayer(Mpris *mpris) : QDBusAbstractAdaptor(mpris), mpris_(mpris)
{}

void MprisPlayer::Next()
{
    // The queue may be gone, in which case the call does nothing; Previous, PlayPause and Stop
    // follow the same pattern.
    if (PlayQueue *queue = mpris_->queue())
        queue->playNext();
}

void MprisPlayer::Previous()
{
    if (PlayQueue *queue = mpris_->queue())
        queue->playPrevious();
}

void MprisPlayer::Pause()
{
    mpris_->pause();
}

void MprisPlayer::PlayPause()
{
    if (PlayQueue *queue = mpris_->queue())
        queue->togglePause();
}

void MprisPlayer::Stop()
{
    if (PlayQueue *queue = mpris_->queue())
        queue->stop();
}

void MprisPlayer::Play()
{
    mpris_->play();
}

void MprisPlayer::Seek(qlonglong offset)
{
    mpris_->seek(offset);
}

void MprisPlayer::SetPosition(const QDBusObjectPath &trackId, qlonglong position)
{
    mpris_->setPosition(trackId, position);
}

void MprisPlayer::OpenUri(const QString &uri)
{
    mpris_->openUri(uri);
}

} // namespace lumora
