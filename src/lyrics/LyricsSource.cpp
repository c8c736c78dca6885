#include "lyrics/LyricsSource.h"

#include "core/BackgroundJob.h"
#include "core/Error.h"
#include "lyrics/LyricsFiles.h"
#include "lyrics/LyricsStore.h"
#include "lyrics/SyncedLyrics.h"
#include "tags/EncodingChoices.h"
#include "tags/SongTags.h"

#include <optional>

namespace lumora {

struct LyricsSource::Read
{
    Origin origin = Origin::None;
    QString text;
    QByteArray path;       // the lyrics file
    bool tooLarge = false; // a lyrics file was found but not read
};

LyricsSource::LyricsSource(LyricsStore *store, QObject *parent)
    : QObject(parent), store_(store), job_(new BackgroundJob(this))
{}

LyricsSource::~LyricsSource() = default;

void LyricsSource::setEncodingChoices(std::shared_ptr<EncodingChoices> choices)
{
    choices_ = std::move(choices);
}

text::TagEncoding LyricsSource::fileEncoding() const
{
    return origin_ == Origin::File && choices_ ? choices_->choiceFor(filePath_) : text::TagEncoding::Auto;
}

QString LyricsSource::chooseFileEncoding(text::TagEncoding encoding)
{
    if (origin_ != Origin::File || !choices_)
        return QString();
    const QString failure = choices_->setChoice(filePath_, encoding);
    lookUp(entry_, name_, songFile_);
    return failure;
}

bool LyricsSource::isReading() const
{
    return job_->isRunning();
}

void LyricsSource::lookUp(const QPersistentModelIndex &entry, const QString &name, const QByteArray &songFile)
{
    entry_ = entry;
    name_ = name;
    songFile_ = songFile;
    ++lookups_;
    // A read still running belongs to the song before: even when this one
    // needs no read, it must not be reported.
    job_->cancel();
    origin_ = Origin::None;
    lyrics_.clear();
    filePath_.clear();
    emit lookupStarted();
    try {
        const QString stored = store_->lookup(name);
        if (!stored.isEmpty()) {
            origin_ = Origin::Store;
            lyrics_ = stored;
            emit found();
            return;
        }
    } catch (const Error &e) {
        emit storeFailed(e.message());
    }
    if (!entry_.isValid() || songFile.isEmpty())
        return;
    const quint64 lookup = lookups_;
    // The choices are shared with the job: they may be read from any thread.
    job_->start(
        [songFile, choices = choices_] {
            Read read;
            if (const std::optional<QByteArray> path = lyrics::findLyricsFile(songFile)) {
                lyrics::LyricsFileFault fault = lyrics::LyricsFileFault::None;
                const text::TagEncoding forced = choices ? choices->choiceFor(*path) : text::TagEncoding::Auto;
                if (const std::optional<lyrics::LyricsFile> file = lyrics::readLyricsFile(*path, &fault, forced)) {
                    read = {Origin::File, file->text, file->fsPath};
                    return read;
                }
                if (fault == lyrics::LyricsFileFault::TooLarge) {
                    read.path = *path;
                    read.tooLarge = true;
                }
            }
            // The encoding chosen for the song's tags reads their lyrics too.
            const QString embedded =
                readEmbeddedLyrics(songFile, choices ? choices->choiceFor(songFile) : text::TagEncoding::Auto);
            if (!embedded.isEmpty())
                read = {Origin::Tags, embedded, {}};
            return read;
        },
        [this, lookup](const Read &read) {
            if (lookup != lookups_)
                return;
            if (read.origin == Origin::None || read.text.isEmpty()) {
                if (read.tooLarge)
                    emit tooLarge(lyrics::tooLargeMessage(read.path));
                return;
            }
            origin_ = read.origin;
            lyrics_ = read.text;
            filePath_ = read.path;
            emit found();
        });
}

void LyricsSource::save(const QString &name, const QString &lyrics)
{
    store_->save(name, lyrics);
    origin_ = Origin::Store;
    lyrics_ = lyrics;
    filePath_.clear();
    emit found();
}

LyricsSource::OffsetSaved LyricsSource::setOffset(const QString &name, qint64 offsetMs)
{
    QString fileFailure;
    if (origin_ == Origin::File) {
        try {
            const text::TagEncoding forced = fileEncoding();
            lyrics::rewriteLyricsFile(filePath_, [offsetMs, forced](const QByteArray &bytes) {
                return lyrics::withOffset(bytes, offsetMs, forced);
            });
            lyrics_ = lyrics::withOffset(lyrics_, offsetMs);
            return {true, {}};
        } catch (const Error &e) {
            fileFailure = e.message();
        }
    }
    // Lyrics from the store keep the offset in their record; lyrics from a
    // song's tags or an unwritable file get a record of their own. Only once
    // that record is written is the user told the file was not.
    try {
        const QString lyrics = lyrics::withOffset(lyrics_, offsetMs);
        store_->save(name, lyrics);
        lyrics_ = lyrics;
        origin_ = Origin::Store;
        filePath_.clear();
    } catch (const Error &e) {
        return {false, fileFailure.isEmpty() ? e.message() : fileFailure + u'\n' + e.message()};
    }
    if (fileFailure.isEmpty())
        return {true, {}};
    return {true, QStringLiteral("歌词文件无法写入，歌词偏移已存入歌词库:\n%1").arg(fileFailure)};
}

} // namespace lumora
