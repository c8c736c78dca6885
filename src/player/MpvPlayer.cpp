#include "player/MpvPlayer.h"

#include "core/LibraryFunctions.h"
#include "text/ByteAddress.h"

#include <QLibrary>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

#include <mpv/client.h>

#include <clocale>

namespace lumora {

namespace {

// How often the prediction is checked against the engine while the position
// is shown. Between readings the clock runs on its own; it drifts from the
// sound card by far less than a display second in this time.
constexpr qint64 ReadIntervalMs = 5000;
// A reading further than this from the prediction is shown at once.
constexpr qint64 ShownDriftMs = 250;

// Reply tags of the asynchronous position reads: a reading after the clip
// started, moved or resumed is always reported; a routine check only when it
// finds the prediction off.
enum PositionReply : quint64
{
    ReportedReading = 1,
    CheckReading
};

enum ObservedProperty : quint64
{
    Duration = 1,
    PausedForCache,
    CacheBufferingState
};

// Addresses handed to the engine: web addresses over http or https, and
// local files as plain paths or file:// addresses. The engine's own stream
// prefixes (fd://, fdclose://, edl://, memory://, av://, lavf://, …) and "-"
// (standard input) could reach the program's descriptors and memory.
bool isPlayableAddress(const QString &address)
{
    if (address == QLatin1String("-"))
        return false;
    const qsizetype separator = address.indexOf(QLatin1String("://"));
    if (separator < 0)
        return true;
    const QString scheme = address.left(separator).toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("file");
}

// libmpv is opened with the first song rather than linked: loading it and
// its FFmpeg libraries at start-up cost the window tens of milliseconds and
// megabytes before anything is played.
struct MpvApi
{
    decltype(&::mpv_create) create = nullptr;
    decltype(&::mpv_set_option_string) set_option_string = nullptr;
    decltype(&::mpv_initialize) initialize = nullptr;
    decltype(&::mpv_terminate_destroy) terminate_destroy = nullptr;
    decltype(&::mpv_observe_property) observe_property = nullptr;
    decltype(&::mpv_set_wakeup_callback) set_wakeup_callback = nullptr;
    decltype(&::mpv_command_async) command_async = nullptr;
    decltype(&::mpv_set_property_async) set_property_async = nullptr;
    decltype(&::mpv_get_property_async) get_property_async = nullptr;
    decltype(&::mpv_wait_event) wait_event = nullptr;
    decltype(&::mpv_error_string) error_string = nullptr;
    QString loadError;
};

const MpvApi &mpvApi()
{
    static const MpvApi api = [] {
        MpvApi a;
        QLibrary library(QStringLiteral("mpv"), MPV_CLIENT_API_VERSION >> 16);
        if (!library.load()) {
            library.setFileName(QStringLiteral("mpv")); // any installed version with this ABI
            if (!library.load()) {
                a.loadError = library.errorString();
                return a;
            }
        }
        LibraryFunctions functions(library);
        functions.resolve(a.create, "mpv_create");
        functions.resolve(a.set_option_string, "mpv_set_option_string");
        functions.resolve(a.initialize, "mpv_initialize");
        functions.resolve(a.terminate_destroy, "mpv_terminate_destroy");
        functions.resolve(a.observe_property, "mpv_observe_property");
        functions.resolve(a.set_wakeup_callback, "mpv_set_wakeup_callback");
        functions.resolve(a.command_async, "mpv_command_async");
        functions.resolve(a.set_property_async, "mpv_set_property_async");
        functions.resolve(a.get_property_async, "mpv_get_property_async");
        functions.resolve(a.wait_event, "mpv_wait_event");
        functions.resolve(a.error_string, "mpv_error_string");
        if (!functions.complete()) {
            a.loadError = functions.missingText();
            a.create = nullptr;
        }
        return a; // the library stays loaded for the rest of the run
    }();
    return api;
}

} // namespace

MpvPlayer::MpvPlayer(QObject *parent) : Player(parent)
{
    monotonic_.start();
    reportTimer_.setSingleShot(true);
    reportTimer_.setTimerType(Qt::PreciseTimer); // aimed just past a whole second
    connect(&reportTimer_, &QTimer::timeout, this, &MpvPlayer::reportDue);
}

bool MpvPlayer::ensureCore()
{
    // The core starts with the first song, not with the window: it costs
    // tens of milliseconds and megabytes that a start-up need not pay.
    if (mpv_ || coreFailed_)
        return mpv_ != nullptr;
    // libmpv refuses to start unless numbers are formatted the C way.
    std::setlocale(LC_NUMERIC, "C");
    if (!mpvApi().create) {
        qWarning("Cannot load libmpv: %s", qPrintable(mpvApi().loadError));
        coreFailed_ = true;
        return false;
    }
    mpv_ = mpvApi().create();
    if (!mpv_) {
        coreFailed_ = true;
        return false;
    }
    mpvApi().set_option_string(mpv_, "terminal", "no");
    mpvApi().set_option_string(mpv_, "ytdl", "no");
    mpvApi().set_option_string(mpv_, "load-unsafe-playlists", "no");
    mpvApi().set_option_string(mpv_, "video", "no");
    mpvApi().set_option_string(mpv_, "gapless-audio", "no");
    mpvApi().set_option_string(mpv_, "idle", "yes");
    // No Lua: the built-in scripts serve mpv's own on-screen display, which
    // an embedded audio player never shows; each costs a thread and a VM.
    for (const char *script : {"load-scripts", "load-osd-console", "load-stats-overlay", "load-auto-profiles"})
        mpvApi().set_option_string(mpv_, script, "no");
    mpvApi().set_option_string(mpv_, "input-default-bindings", "no");
    // Sound in larger blocks: the engine's threads wake a few times a second
    // instead of a hundred. Pause, stop and seeks drop what the device holds,
    // so they stay immediate; only a volume change is heard up to this late.
    for (const auto &[option, value] : {std::pair{"pulse-buffer", "500"}, {"pipewire-buffer", "500"},
                                        {"alsa-buffer-time", "500000"}, {"ao-null-buffer", "0.5"},
                                        {"ao-null-outburst", "4096"}})
        mpvApi().set_option_string(mpv_, option, value);
    // Nothing beside a song is looked for: subtitles and cover pictures are
    // of no use to an audio player, and each is a directory scan and a track.
    for (const char *option : {"sub-auto", "cover-art-auto", "audio-display"})
        mpvApi().set_option_string(mpv_, option, "no");
    // Only the containers of the songs a music player plays are opened. A
    // file of another kind named like a song is refused, not handed to
    // whichever of FFmpeg's demuxers claims it: the game-music one inflates a
    // gzip file without bound, and raw codec demuxers play noise for minutes.
    // The brackets quote the list's commas for mpv.
    mpvApi().set_option_string(mpv_, "demuxer-lavf-o",
                               "format_whitelist=[mp3,rm,asf,ogg,flac,mov,aac,wav,ape,mpc,mpc8,wv,aiff,amr]");
    // One address is one song: no archive unpacked, no playlist, cue sheet or
    // stream of a container followed to other files.
    mpvApi().set_option_string(mpv_, "access-references", "no");
    // A web stream is read ahead as mpv likes, but not into 200 MiB.
    mpvApi().set_option_string(mpv_, "demuxer-max-bytes", "32MiB");
    mpvApi().set_option_string(mpv_, "demuxer-max-back-bytes", "8MiB");
    // The volume is the user's before the first clip makes a sound.
    mpvApi().set_option_string(mpv_, "volume", QByteArray::number(volume_).constData());
    const QByteArray ao = qgetenv("LUMORA_MPV_AO");
    if (!ao.isEmpty())
        mpvApi().set_option_string(mpv_, "ao", ao.constData());
    if (mpvApi().initialize(mpv_) < 0) {
        mpvApi().terminate_destroy(mpv_);
        mpv_ = nullptr;
        coreFailed_ = true;
        return false;
    }
    mpvApi().observe_property(mpv_, Duration, "duration", MPV_FORMAT_DOUBLE);
    mpvApi().observe_property(mpv_, PausedForCache, "paused-for-cache", MPV_FORMAT_FLAG);
    mpvApi().observe_property(mpv_, CacheBufferingState, "cache-buffering-state", MPV_FORMAT_INT64);

    // Called on mpv's threads: it only queues one drain on ours.
    mpvApi().set_wakeup_callback(
        mpv_,
        [](void *self) {
            auto *player = static_cast<MpvPlayer *>(self);
            if (!player->wakeupQueued_.exchange(true))
                QMetaObject::invokeMethod(player, &MpvPlayer::drainEvents, Qt::QueuedConnection);
        },
        this);
    return true;
}

MpvPlayer::~MpvPlayer()
{
    if (mpv_) {
        mpvApi().set_wakeup_callback(mpv_, nullptr, nullptr);
        mpvApi().terminate_destroy(mpv_);
    }
}

void MpvPlayer::command(std::initializer_list<const char *> args)
{
    if (!mpv_)
        return;
    std::vector<const char *> argv(args);
    argv.push_back(nullptr);
    mpvApi().command_async(mpv_, 0, argv.data());
}

void MpvPlayer::load()
{
    if (!isPlayableAddress(source_)) {
        // Refused as a file that cannot be opened: what played before stops,
        // and the clip fails the way a missing file does.
        loadPending_ = false;
        command({"stop"});
        QTimer::singleShot(0, this, [this] {
            setState(State::Contacting);
            emit errorOccurred(QString::fromUtf8(mpvApi().error_string(MPV_ERROR_LOADING_FAILED)));
            setState(State::Stopped);
        });
        return;
    }
    loadPending_ = true;
    unpause();
    // Web streams fill their cache before they start, which is reported as
    // buffering; local files start at once.
    const char *waitForCache = text::isWebAddress(source_) ? "yes" : "no";
    mpvApi().set_property_async(mpv_, 0, "cache-pause-initial", MPV_FORMAT_STRING, &waitForCache);
    command({"loadfile", source_.toUtf8().constData(), "replace"});
}

void MpvPlayer::setSource(const QString &address)
{
    source_ = address;
    // The new clip's place, also before it starts; the old one reports no more.
    clock_.setRunning(false, now());
    clock_.set(0, now());
    lastSecondReported_ = false;
    reportTimer_.stop();
    if (ensureCore())
        load();
}

void MpvPlayer::play()
{
    if (!ensureCore())
        return;
    if (state_ == State::Stopped && !loadPending_ && !source_.isEmpty()) {
        load();
        return;
    }
    unpause();
}

void MpvPlayer::unpause()
{
    const bool wasPaused = paused_;
    paused_ = false;
    heldSeek_ = false;
    int no = 0;
    mpvApi().set_property_async(mpv_, 0, "pause", MPV_FORMAT_FLAG, &no);
    if (wasPaused && reportedPlaying_) {
        setClockRunning();
        readPosition(ReportedReading);
    }
}

void MpvPlayer::setPaused(bool paused)
{
    if (!mpv_ || state_ == State::Stopped)
        return; // nothing to hold
    if (!paused) {
        unpause();
        return;
    }
    paused_ = true;
    int yes = 1;
    mpvApi().set_property_async(mpv_, 0, "pause", MPV_FORMAT_FLAG, &yes);
    setClockRunning(); // a held clip does not move
}

void MpvPlayer::setVolume(int percent)
{
    volume_ = std::clamp(percent, 0, 100);
    if (!mpv_)
        return;
    double value = volume_;
    mpvApi().set_property_async(mpv_, 0, "volume", MPV_FORMAT_DOUBLE, &value);
}

void MpvPlayer::stop()
{
    loadPending_ = false;
    command({"stop"});
}

void MpvPlayer::seek(int ms)
{
    command({"seek", QByteArray::number(ms / 1000.0, 'f', 3).constData(), "absolute"});
    if (reportedPlaying_) {
        // Where the clip is going; the engine's reading follows its restart.
        clock_.set(ms, now());
        heldSeek_ = paused_;
        scheduleReport();
    }
}

int MpvPlayer::position() const
{
    return static_cast<int>(clock_.position(now()));
}

void MpvPlayer::setPositionShown(bool shown)
{
    if (shown == positionShown_)
        return;
    positionShown_ = shown;
    if (shown && reportedPlaying_ && clock_.isRunning()) {
        // What was shown is stale: the prediction now, the engine's reading
        // when it comes.
        reportPosition(position());
        readPosition(CheckReading);
    }
    scheduleReport();
}

void MpvPlayer::readPosition(quint64 reply)
{
    if (!mpv_)
        return;
    lastReadAt_ = now();
    mpvApi().get_property_async(mpv_, reply, "time-pos", MPV_FORMAT_DOUBLE);
}

void MpvPlayer::takePosition(quint64 reply, double seconds)
{
    const qint64 at = now();
    const qint64 reading = static_cast<qint64>(seconds * 1000);
    const qint64 predicted = clock_.position(at);
    clock_.set(reading, at);
    if (reply == ReportedReading || std::abs(reading - predicted) > ShownDriftMs)
        reportPosition(reading);
    scheduleReport();
}

void MpvPlayer::reportPosition(qint64 pos)
{
    // One report within the last second is all single repeat needs; a seek
    // back before it makes the next one due again.
    if (lengthMs_ > 0)
        lastSecondReported_ = pos >= lengthMs_ - 1000;
    emit positionChanged(static_cast<int>(pos), lengthMs_);
}

void MpvPlayer::setClockRunning()
{
    clock_.setRunning(reportedPlaying_ && !paused_ && !pausedForCache_, now());
    scheduleReport();
}

void MpvPlayer::scheduleReport()
{
    const PlaybackClock::Report next =
        clock_.nextReport(now(), lastSecondReported_ ? 0 : lengthMs_, positionShown_);
    reportAtLastSecond_ = next.atLastSecond;
    if (next.inMs < 0)
        reportTimer_.stop();
    else
        reportTimer_.start(static_cast<int>(next.inMs));
}

void MpvPlayer::reportDue()
{
    if (!reportedPlaying_)
        return;
    if (reportAtLastSecond_ && clock_.position(now()) >= PlaybackClock::lastSecondMark(lengthMs_)) {
        // Single repeat acts on this report: it comes from the engine, not
        // from the prediction alone, even after a long time unseen.
        readPosition(ReportedReading);
        reportTimer_.stop();
        return;
    }
    if (positionShown_ && !reportAtLastSecond_) {
        reportPosition(position());
        if (now() - lastReadAt_ >= ReadIntervalMs)
            readPosition(CheckReading);
    }
    scheduleReport();
}

void MpvPlayer::setState(State state)
{
    if (state == state_)
        return;
    const State old = state_;
    state_ = state;
    emit stateChanged(old, state);
}

void MpvPlayer::drainEvents()
{
    wakeupQueued_ = false;
    while (mpv_) {
        const mpv_event *event = mpvApi().wait_event(mpv_, 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        handle(*event);
    }
}

void MpvPlayer::handle(const mpv_event &event)
{
    switch (event.event_id) {
    case MPV_EVENT_START_FILE:
        loadPending_ = false;
        loaded_ = false;
        reportedPlaying_ = false;
        heldSeek_ = false;
        lengthMs_ = 0;
        setState(State::Contacting);
        if (text::isWebAddress(source_))
            emit contactingServer(source_);
        break;
    case MPV_EVENT_FILE_LOADED:
        loaded_ = true;
        break;
    case MPV_EVENT_PLAYBACK_RESTART:
        // The first restart after loading is the start of playback; later
        // ones follow seeks.
        if (loaded_ && !reportedPlaying_) {
            reportedPlaying_ = true;
            setState(State::Playing);
            emit playbackStarted();
            clock_.set(0, now());
            setClockRunning();
            readPosition(ReportedReading);
        } else if (reportedPlaying_ && heldSeek_ && paused_) {
            reportPosition(clock_.position(now())); // a held seek has landed where it was aimed
        } else if (reportedPlaying_) {
            readPosition(ReportedReading); // a seek has landed
        }
        break;
    case MPV_EVENT_END_FILE: {
        const auto *end = static_cast<const mpv_event_end_file *>(event.data);
        loaded_ = false;
        reportedPlaying_ = false;
        paused_ = false;
        setClockRunning();
        if (end->reason == MPV_END_FILE_REASON_ERROR)
            emit errorOccurred(QString::fromUtf8(mpvApi().error_string(end->error)));
        setState(State::Stopped);
        break;
    }
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto *property = static_cast<const mpv_event_property *>(event.data);
        if (event.reply_userdata == Duration) {
            // The length stays known after the clip has ended.
            if (property->format == MPV_FORMAT_DOUBLE) {
                lengthMs_ = static_cast<int>(*static_cast<const double *>(property->data) * 1000);
                if (reportedPlaying_)
                    scheduleReport(); // its last second is known now
            }
        } else if (event.reply_userdata == PausedForCache && property->format == MPV_FORMAT_FLAG) {
            const bool paused = *static_cast<const int *>(property->data) != 0;
            if (paused == pausedForCache_)
                break;
            pausedForCache_ = paused;
            setClockRunning();
            if (!paused && reportedPlaying_)
                readPosition(ReportedReading);
            if (paused) {
                setState(State::Buffering);
                emit bufferingProgressed(bufferingPercent_);
            } else if (reportedPlaying_) {
                setState(State::Playing);
                emit playbackStarted();
            }
        } else if (event.reply_userdata == CacheBufferingState && property->format == MPV_FORMAT_INT64) {
            bufferingPercent_ = static_cast<int>(*static_cast<const int64_t *>(property->data));
            if (pausedForCache_)
                emit bufferingProgressed(bufferingPercent_);
        }
        break;
    }
    case MPV_EVENT_GET_PROPERTY_REPLY: {
        const auto *property = static_cast<const mpv_event_property *>(event.data);
        // A reading asked for before a held seek is older than its target.
        if (event.error >= 0 && property->format == MPV_FORMAT_DOUBLE && reportedPlaying_ && !(heldSeek_ && paused_))
            takePosition(event.reply_userdata, *static_cast<const double *>(property->data));
        break;
    }
    default:
        break;
    }
}

} // namespace lumora
