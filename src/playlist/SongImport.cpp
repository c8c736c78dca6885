#include "playlist/SongImport.h"

#include "core/Paths.h"
#include "playlist/EntryAddress.h"
#include "playlist/FileKind.h"
#include "playlist/PlaylistModel.h"
#include "playlist/PlaylistText.h"
#include "text/ByteAddress.h"
#include "text/Gbk.h"
#include "text/NameOrder.h"

#include <QCollator>
#include <QFile>
#include <QMetaObject>
#include <QMutex>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora {

namespace {

constexpr qsizetype NameCapacity = 100; // a list record's name field
constexpr qint64 MaxPlaylistBytes = 16 * 1024 * 1024;

bool isAudio(const QByteArray &name)
{
    // Latin-1 gives one character for each byte, so the extension can be tested whatever the
    // name's encoding.
    return hasAudioExtension(QString::fromLatin1(name.mid(name.lastIndexOf('.'))));
}

// Names in pinyin order (Chinese names by their readings, numbers by their
// values, "2" before "10"), on the names as they are shown. One collator per
// walk: a collator is not shared between threads. Names the collator holds
// equal (leading zeros) keep a fixed order by their text.
void sortByName(std::vector<QByteArray> &names, const QCollator &collator)
{
    struct Keyed
    {
        QCollatorSortKey key;
        QString shown;
        QByteArray name;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(names.size());
    for (QByteArray &n : names) {
        QString shown = text::displayedFileName(n);
        keyed.push_back({collator.sortKey(shown), std::move(shown), std::move(n)});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        const int c = a.key.compare(b.key);
        return c != 0 ? c < 0 : a.shown.compare(b.shown) < 0;
    });
    for (size_t i = 0; i < keyed.size(); ++i)
        names[i] = std::move(keyed[i].name);
}

void walk(int dirFd, const QByteArray &folder, QList<QByteArray> &out, const QCollator &collator,
          const std::atomic<bool> *cancel)
{
    DIR *dir = fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    std::vector<QByteArray> files;
    std::vector<QByteArray> folders;
    while (const dirent *entry = readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat st;
        if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            if (!name.startsWith('.'))
                folders.push_back(name);
        } else if (isAudio(name)) {
            // A link to a file counts as that file; a link to a folder is not
            // walked. Pipes, devices and sockets named like songs are left out.
            if (S_ISLNK(st.st_mode) && fstatat(dirfd(dir), entry->d_name, &st, 0) != 0)
                continue;
            if (S_ISREG(st.st_mode))
                files.push_back(name);
        }
    }
    sortByName(files, collator);
    sortByName(folders, collator);
    for (const QByteArray &f : files)
        out.append(folder + f);
    const int fd = dirfd(dir);
    for (const QByteArray &sub : folders) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            break;
        const int subFd = openat(fd, sub.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (subFd >= 0)
            walk(subFd, folder + sub + '/', out, collator, cancel);
    }
    closedir(dir);
}

// A name as a list record's 100-byte field keeps it, cut at a whole character.
QString cutToNameField(const QString &name)
{
    const QByteArray bytes = text::toGbk(name);
    return text::fromGbk(QByteArrayView(bytes).first(text::wholeCharPrefix(bytes, NameCapacity)));
}

} // namespace

QList<QByteArray> collectSongFiles(const QList<QByteArray> &fsPaths, const std::atomic<bool> *cancel)
{
    QList<QByteArray> out;
    const QCollator collator = text::nameCollator();
    for (const QByteArray &path : fsPaths) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            break;
        struct stat st;
        if (::stat(path.constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0)
                walk(fd, path.endsWith('/') ? path : path + '/', out, collator, cancel);
        } else {
            out.append(path); // a file named by the user is taken as it is
        }
    }
    return out;
}

QString songName(const SongTags &tags, const QByteArray &fsPath)
{
    QString name;
    if (!tags.artist.isEmpty() && !tags.title.isEmpty())
        name = tags.artist + u'-' + tags.title;
    else if (!tags.title.isEmpty())
        name = tags.title;
    else {
        QByteArray file = fsPath.mid(fsPath.lastIndexOf('/') + 1);
        const qsizetype dot = file.lastIndexOf('.');
        if (dot > 0)
            file.truncate(dot);
        name = text::displayedFileName(file);
    }
    return cutToNameField(name);
}

// --- SongImporter ---------------------------------------------------------

namespace {

// A web address named on its own: its last path segment without the
// extension ("http://host/%E5%90%8E%E6%9D%A5.mp3" is "后来"), else its host.
QString webAddressName(const QByteArray &address)
{
    const QUrl url(QString::fromUtf8(address));
    QString name = url.fileName(QUrl::FullyDecoded);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0)
        name.truncate(dot);
    if (name.isEmpty())
        name = url.host();
    if (name.isEmpty())
        name = QString::fromUtf8(address);
    return cutToNameField(name);
}

} // namespace

// The worker's state is shared with its thread, so the window can let go of
// an import (stopped, or stuck on one file) without waiting for the thread:
// the thread ends on its own and reports to nobody.
class SongImporter::Job
{
public:
    // A path to import, and whether the caller named it (only a named path
    // may be another player's playlist: files found in folders are songs by
    // their extension already).
    using Item = std::pair<QByteArray, bool>;

    static std::shared_ptr<Job> start(SongImporter *owner, std::chrono::milliseconds fileTimeLimit,
                                      std::shared_ptr<const EncodingChoices> choices, QList<QByteArray> fsPaths,
                                      QList<Item> items)
    {
        auto job = std::shared_ptr<Job>(new Job(owner, fileTimeLimit, std::move(choices)));
        std::thread([job, fsPaths = std::move(fsPaths), items = std::move(items)]() mutable {
            job->run(std::move(fsPaths), std::move(items));
        }).detach();
        return job;
    }

    // From now on the thread hands nothing over; it stops at the next file.
    void abandon()
    {
        cancel_ = true;
        QMutexLocker lock(&mutex_);
        owner_ = nullptr;
    }

    // What has been read since the last take.
    struct Progress
    {
        PlaylistEntries batch;
        int done = 0;
        int total = 0;
        bool finished = false;
    };
    Progress take()
    {
        QMutexLocker lock(&mutex_);
        Progress p{std::move(pending_), done_, total_, finished_};
        pending_ = {};
        // Cleared under the same lock that empties the batch, so the next post() queues a new
        // delivery.
        queued_ = false;
        return p;
    }

    // Whether the thread has been on one file longer than its limit; if so,
    // the items after that file.
    std::optional<QList<Item>> itemsAfterStuckFile()
    {
        QMutexLocker lock(&mutex_);
        if (!busySince_ || std::chrono::steady_clock::now() - *busySince_ < fileTimeLimit_)
            return std::nullopt;
        return items_.mid(done_ + 1);
    }

private:
    Job(SongImporter *owner, std::chrono::milliseconds fileTimeLimit, std::shared_ptr<const EncodingChoices> choices)
        : owner_(owner), fileTimeLimit_(fileTimeLimit), choices_(std::move(choices))
    {}

    void run(QList<QByteArray> fsPaths, QList<Item> items)
    {
        // In the order given: a folder's songs, another player's playlist's
        // entries, the song named, or a web address.
        for (const QByteArray &path : fsPaths) {
            if (cancel_)
                return;
            struct stat st;
            if (!text::isWebAddress(path) && ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
                for (QByteArray &song : collectSongFiles({path}, &cancel_))
                    items.append({std::move(song), false});
            } else {
                items.append({path, true});
            }
        }
        {
            QMutexLocker lock(&mutex_);
            items_ = items;
            total_ = static_cast<int>(items.size());
        }
        auto lastHandOver = std::chrono::steady_clock::now();
        for (qsizetype i = 0; i < items.size() && !cancel_; ++i) {
            const auto &[path, named] = items[i];
            {
                QMutexLocker lock(&mutex_);
                busySince_ = std::chrono::steady_clock::now();
            }
            PlaylistEntries read;
            if (named && text::isWebAddress(path)) {
                read.appendBytes(text::toGbk(webAddressName(path)), path);
            } else if (!isRegularFile(path)) {
                // Gone, or a pipe, device or socket named like a song: opening
                // it could wait for ever.
            } else if (named && fileKind(QFile::decodeName(path)) == FileKind::PlaylistText) {
                QFile file(QFile::decodeName(path));
                if (file.open(QIODevice::ReadOnly))
                    read = readPlaylistText(file.read(MaxPlaylistBytes), path.left(path.lastIndexOf('/') + 1),
                                            path.toLower().endsWith(".m3u8"));
            } else {
                const TagEncoding encoding = choices_ ? choices_->choiceFor(path) : TagEncoding::Auto;
                read.appendBytes(text::toGbk(songName(readSongTags(path, encoding), path)),
                                 text::recordBytesForPath(path));
            }
            {
                QMutexLocker lock(&mutex_);
                busySince_.reset();
                pending_.append(std::move(read));
                done_ = static_cast<int>(i + 1);
            }
            // A batch about every 100 ms: the window takes each in one step.
            const auto now = std::chrono::steady_clock::now();
            if (now - lastHandOver > std::chrono::milliseconds(100)) {
                lastHandOver = now;
                post();
            }
        }
        {
            QMutexLocker lock(&mutex_);
            finished_ = true;
        }
        post(true);
    }

    void post(bool always = false)
    {
        // Under the lock: the owner lets go of the job, under the same lock,
        // before it is destroyed.
        QMutexLocker lock(&mutex_);
        if (!owner_ || (queued_ && !always))
            return;
        queued_ = true;
        SongImporter *owner = owner_;
        Job *self = this;
        QMetaObject::invokeMethod(
            owner, [owner, self] { owner->deliver(self); }, Qt::QueuedConnection);
    }

    std::atomic<bool> cancel_{false};
    QMutex mutex_;
    SongImporter *owner_;
    const std::chrono::milliseconds fileTimeLimit_;
    const std::shared_ptr<const EncodingChoices> choices_;
    QList<Item> items_;
    std::optional<std::chrono::steady_clock::time_point> busySince_;
    PlaylistEntries pending_;
    int done_ = 0;
    int total_ = 0;
    bool finished_ = false;
    bool queued_ = false;
};

SongImporter::SongImporter(QObject *parent) : QObject(parent)
{
    setFileTimeLimit(std::chrono::seconds(10));
    connect(&stuckCheck_, &QTimer::timeout, this, &SongImporter::passStuckFile);
}

void SongImporter::setFileTimeLimit(std::chrono::milliseconds limit)
{
    fileTimeLimit_ = limit;
    stuckCheck_.setInterval(std::clamp<int>(static_cast<int>(limit.count() / 4), 10, 1000));
}

void SongImporter::setEncodingChoices(std::shared_ptr<const EncodingChoices> choices)
{
    choices_ = std::move(choices);
}

SongImporter::~SongImporter()
{
    stop();
}

bool SongImporter::start(const QList<QByteArray> &fsPaths)
{
    if (job_)
        return false;
    job_ = Job::start(this, fileTimeLimit_, choices_, fsPaths, {});
    doneBefore_ = totalBefore_ = 0;
    stuckCheck_.start();
    return true;
}

void SongImporter::stop()
{
    if (!job_)
        return;
    job_->abandon();
    job_.reset();
    stuckCheck_.stop();
}

void SongImporter::passStuckFile()
{
    if (!job_)
        return;
    std::optional<QList<Job::Item>> rest = job_->itemsAfterStuckFile();
    if (!rest)
        return;
    // What the stuck job read before that file is handed over first; the
    // rest goes on in a new job, counted on from there.
    Job::Progress p = job_->take();
    job_->abandon();
    doneBefore_ += p.done + 1;
    totalBefore_ = doneBefore_;
    emit songsRead(p.batch, doneBefore_, doneBefore_ + static_cast<int>(rest->size()));
    job_ = Job::start(this, fileTimeLimit_, choices_, {}, std::move(*rest));
}

void SongImporter::deliver(Job *from)
{
    if (!job_ || job_.get() != from)
        return; // a job let go of
    Job::Progress p = job_->take();
    const int done = doneBefore_ + p.done;
    const int total = totalBefore_ + p.total;
    if (!p.batch.isEmpty() || !p.finished)
        emit songsRead(p.batch, done, total);
    if (p.finished) {
        stop();
        doneBefore_ = totalBefore_ = 0;
        emit finished(total);
    }
}

SongImportQueue::SongImportQueue(PlaylistModel *list, QObject *parent)
    : QObject(parent), list_(list), importer_(new SongImporter(this))
{
    connect(importer_, &SongImporter::songsRead, this, &SongImportQueue::take);
    connect(importer_, &SongImporter::finished, this, [this](int total) {
        emit finished(total);
        startNext();
    });
}

void SongImportQueue::enqueue(const QList<QByteArray> &fsPaths, int row, bool playFirst)
{
    waiting_.append({fsPaths, row, playFirst});
    if (!importer_->isRunning())
        startNext();
}

bool SongImportQueue::isBusy() const
{
    return importer_->isRunning() || !waiting_.isEmpty();
}

void SongImportQueue::stop()
{
    if (!isBusy())
        return;
    importer_->stop();
    waiting_.clear();
    playFirst_ = false;
    emit stopped(added_);
}

void SongImportQueue::startNext()
{
    if (waiting_.isEmpty() || importer_->isRunning())
        return;
    const Import next = waiting_.takeFirst();
    row_ = std::clamp(next.row, 0, list_->count());
    playFirst_ = next.playFirst;
    added_ = 0;
    emit started();
    importer_->start(next.paths);
}

void SongImportQueue::take(const PlaylistEntries &batch, int done, int total)
{
    const int first = row_;
    list_->insert(first, batch);
    row_ += static_cast<int>(batch.size());
    added_ += static_cast<int>(batch.size());
    emit progress(done, total);
    if (playFirst_ && !batch.isEmpty()) {
        playFirst_ = false;
        emit firstSongIn(first);
    }
}

void SongImportQueue::setEncodingChoices(std::shared_ptr<const EncodingChoices> choices)
{
    importer_->setEncodingChoices(std::move(choices));
}

SongRenamer::SongRenamer(PlaylistModel *list, std::shared_ptr<EncodingChoices> choices, QObject *parent)
    : QObject(parent), list_(list), choices_(std::move(choices)), importer_(new SongImporter(this))
{
    importer_->setEncodingChoices(choices_);
    connect(importer_, &SongImporter::songsRead, this, [this](const PlaylistEntries &batch, int, int) { take(batch); });
    connect(importer_, &SongImporter::finished, this, [this] {
        pending_.clear();
        emit finished();
    });
}

bool SongRenamer::canRename(int row) const
{
    if (row < 0 || row >= list_->count())
        return false;
    const QByteArray file = localSongFile(list_->entries().addressBytes(row));
    return !file.isEmpty() && isRegularFile(file);
}

TagEncoding SongRenamer::choiceFor(int row) const
{
    if (row < 0 || row >= list_->count())
        return TagEncoding::Auto;
    const QByteArray file = localSongFile(list_->entries().addressBytes(row));
    return file.isEmpty() ? TagEncoding::Auto : choices_->choiceFor(file);
}

int SongRenamer::start(const QList<int> &rows, TagEncoding encoding, QString *error)
{
    stop();
    QList<QByteArray> files;
    for (int row : rows) {
        if (!canRename(row))
            continue;
        const QByteArray file = localSongFile(list_->entries().addressBytes(row));
        if (const QString why = choices_->setChoice(file, encoding); !why.isEmpty() && error)
            *error = why;
        pending_.append({QPersistentModelIndex(list_->index(row)), text::recordBytesForPath(file)});
        if (!files.contains(file))
            files.append(file);
    }
    if (!files.isEmpty())
        importer_->start(files);
    return static_cast<int>(files.size());
}

void SongRenamer::stop()
{
    importer_->stop();
    pending_.clear();
}

void SongRenamer::setFileTimeLimit(std::chrono::milliseconds limit)
{
    importer_->setFileTimeLimit(limit);
}

void SongRenamer::take(const PlaylistEntries &batch)
{
    for (qsizetype i = 0; i < batch.size(); ++i) {
        const QByteArrayView file = batch.addressBytes(i);
        const QString name = batch.name(i);
        for (const auto &[entry, record] : std::as_const(pending_)) {
            if (entry.isValid() && record == file)
                list_->setEntry(entry.row(), name, list_->address(entry.row()));
        }
    }
}

} // namespace lumora
