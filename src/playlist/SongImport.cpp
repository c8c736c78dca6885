/*
 * Turns the files and folders a user names into playlist entries, on a worker thread of its own.
 * Job::run() first expands folders into a flat list of items, then reads them one by one, a
 * playlist by its lines and a song by its tags, and gathers the entries in a batch under a mutex.
 * post() queues deliver() on the importer's thread, which takes the batch and emits songsRead.
 * When the job has finished, deliver() destroys it and emits finished; until then start() refuses
 * another import.
 */
#include "playlist/SongImport.h"

#include "core/Error.h"
#include "core/Modules.h"
#include "playlist/FileKind.h"
#include "playlist/PlaylistText.h"
#include "text/ByteAddress.h"
#include "text/Gbk.h"

#include <QFile>
#include <QMetaObject>
#include <QMutex>
#include <QStringDecoder>

#include <algorithm>
#include <chrono>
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

// Natural order: runs of digits compare by their numbers, everything else
// without regard to letter case. (QCollator's numeric mode needs ICU
// collation, which not every Qt build has.)
int naturalCompare(QStringView a, QStringView b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            QStringView da = a.sliced(i, ei - i), db = b.sliced(j, ej - j);
            // The last digit is kept, so "000" compares as "0".
            while (da.size() > 1 && da.front() == u'0')
                da = da.sliced(1);
            while (db.size() > 1 && db.front() == u'0')
                db = db.sliced(1);
            // Without leading zeros the longer run is the larger number: "track2" comes before
            // "track10" because "2" is shorter than "10". Nothing is converted to an integer, so
            // long runs cannot overflow.
            if (da.size() != db.size())
                return da.size() < db.size() ? -1 : 1;
            if (const int c = da.compare(db); c != 0)
                return c;
            i = ei;
            j = ej;
            continue;
        }
        const QChar ca = a[i].toCaseFolded(), cb = b[j].toCaseFolded();
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // One text is the beginning of the other here, and the shorter one comes first.
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    return a.compare(b); // equal but for letter case or leading zeros: a fixed order
}

// Natural order on the names as they are shown.
void sortNaturally(std::vector<QByteArray> &names)
{
    std::vector<std::pair<QString, QByteArray>> keyed;
    keyed.reserve(names.size());
    // std::move only casts; the displayed name is made before the pair takes the bytes out of
    // `names`.
    for (QByteArray &n : names)
        keyed.emplace_back(text::displayedFileName(n), std::move(n));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return naturalCompare(a.first, b.first) < 0; });
    for (size_t i = 0; i < keyed.size(); ++i)
        names[i] = std::move(keyed[i].second);
}

void walk(int dirFd, const QByteArray &folder, QList<QByteArray> &out, const std::atomic<bool> *cancel)
{
    // From here on the stream owns dirFd, and closedir() closes it too. Only when fdopendir()
    // fails must it be closed by hand.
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
        // Describes a link itself, not its target, so a link to a folder fails the S_ISDIR test
        // below and the walk cannot run in a circle through links.
        if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            if (!name.startsWith('.'))
                folders.push_back(name);
        } else if (isAudio(name)) {
            // A link to a file counts as that file; a link to a folder is not walked.
            if (S_ISLNK(st.st_mode) && (fstatat(dirfd(dir), entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)))
                continue;
            files.push_back(name);
        }
    }
    // Sorted apart, so a folder's own songs come before those of its subfolders.
    sortNaturally(files);
    sortNaturally(folders);
    for (const QByteArray &f : files)
        out.append(folder + f);
    // The directory stays open while its subfolders are walked, as openat() needs it; each level
    // of nesting therefore holds one descriptor.
    const int fd = dirfd(dir);
    for (const QByteArray &sub : folders) {
        // Cancelling ends the walk between subfolders and leaves what was found so far in `out`.
        if (cancel && cancel->load(std::memory_order_relaxed))
            break;
        // O_NOFOLLOW makes this fail if the name has become a link since it was examined. A folder
        // that cannot be opened is skipped.
        const int subFd = openat(fd, sub.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (subFd >= 0)
            walk(subFd, folder + sub + '/', out, cancel);
    }
    closedir(dir);
}

bool isCjk(QChar c)
{
    const char16_t u = c.unicode();
    // Ideographs and CJK punctuation within one UTF-16 unit. Kana, and characters that need a
    // surrogate pair, do not count.
    return (u >= 0x3400 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0x3000 && u <= 0x303F);
}

// The field's bytes read as GB18030, when they are that without a fault.
std::optional<QString> strictGb18030(const QByteArray &bytes)
{
    QStringDecoder decoder("GB18030", QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    // Encoding the text again must give the very same bytes, which also rejects input the decoder
    // accepts but would not write that way.
    if (decoder.hasError() || text.contains(QChar::ReplacementCharacter) || text::toGbk(text) != bytes)
        return std::nullopt;
    return text;
}

} // namespace

QList<QByteArray> collectSongFiles(const QList<QByteArray> &fsPaths, const std::atomic<bool> *cancel)
{
    QList<QByteArray> out;
    for (const QByteArray &path : fsPaths) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            break;
        struct stat st;
        // stat() follows links, so a link to a folder is walked when it is named directly, unlike
        // one met inside a folder.
        if (::stat(path.constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0)
                walk(fd, path.endsWith('/') ? path : path + '/', out, cancel);
        } else {
            out.append(path); // a file named by the user is taken as it is
        }
    }
    return out;
}

// Tags marked as Latin-1 often hold GBK bytes. The bytes D6 D0 then read as "ÖÐ"; taken back to
// Latin-1 and decoded as GB18030 they give "中".
SongTags repairGbkTags(const SongTags &tags)
{
    const QString *fields[] = {&tags.title, &tags.artist, &tags.album};
    bool anyHigh = false;
    for (const QString *f : fields) {
        for (QChar c : *f) {
            if (c.unicode() > 0xFF)
                return tags; // not Latin-1: the tag said what it is
            anyHigh |= c.unicode() >= 0x80;
        }
    }
    if (!anyHigh)
        return tags; // ASCII reads the same either way
    SongTags repaired;
    QString *out[] = {&repaired.title, &repaired.artist, &repaired.album};
    bool cjk = false;
    for (int i = 0; i < 3; ++i) {
        const std::optional<QString> text = strictGb18030(fields[i]->toLatin1());
        // All three fields are repaired or none: one that does not decode leaves the tags as they
        // came.
        if (!text)
            return tags;
        *out[i] = *text;
        cjk |= std::any_of(text->begin(), text->end(), isCjk);
    }
    // Accented Latin text can happen to be valid GB18030 as well, so the new reading is used only
    // if it contains at least one CJK character.
    return cjk ? repaired : tags;
}

SongTags readSongTags(const QByteArray &fsPath)
{
    const SongTagsModule *tags = nullptr;
    try {
        tags = &module<SongTagsModule>("tags");
    } catch (const Error &) {
        // With empty tags songName() falls back to the file name.
        return {};
    }
    return repairGbkTags(tags->read(fsPath));
}

QString readEmbeddedLyrics(const QByteArray &fsPath)
{
    try {
        return module<SongTagsModule>("tags").readLyrics(fsPath);
    } catch (const Error &) {
        return {};
    }
}

QString songName(const SongTags &tags, const QByteArray &fsPath)
{
    QString name;
    // An artist without a title is not enough for a name; the file name is used then.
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
    // The limit applies to encoded bytes, so the name is encoded, cut and decoded again.
    const QByteArray bytes = text::toGbk(name);
    return text::fromGbk(QByteArrayView(bytes).first(text::wholeCharPrefix(bytes, NameCapacity)));
}

// --- SongImporter ---------------------------------------------------------

class SongImporter::Job
{
public:
    Job(SongImporter *owner, const QList<QByteArray> &fsPaths)
    {
        // Started in the body, when all members are initialized; in the initializer list the
        // thread could run before mutex_ and the fields after it exist. The paths are captured by
        // copy, as the caller's list may be gone before the thread is done.
        thread_ = std::thread([this, owner, fsPaths] { run(owner, fsPaths); });
    }
    ~Job()
    {
        // The flag must be set before the join, or the join would wait for the whole import. As it
        // is, it waits for the item being read.
        cancel_ = true;
        if (thread_.joinable())
            thread_.join();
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

private:
    void run(SongImporter *owner, const QList<QByteArray> &fsPaths)
    {
        // In the order given: a folder's songs, another player's playlist's
        // entries, or the song named.
        // Only a path named by the caller may be a playlist: files found
        // in folders are songs by their extension already.
        QList<std::pair<QByteArray, bool>> items; // path, named by the caller
        for (const QByteArray &path : fsPaths) {
            if (cancel_)
                break;
            struct stat st;
            // A path that cannot be examined still becomes an item, so it counts in the total.
            if (::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
                for (QByteArray &song : collectSongFiles({path}, &cancel_))
                    items.append({std::move(song), false});
            } else {
                items.append({path, true});
            }
        }
        {
            QMutexLocker lock(&mutex_);
            // Counts items, not entries: a playlist of 500 songs is one step of the progress.
            total_ = static_cast<int>(items.size());
        }
        auto lastHandOver = std::chrono::steady_clock::now();
        for (qsizetype i = 0; i < items.size() && !cancel_; ++i) {
            const auto &[path, named] = items[i];
            PlaylistEntries read;
            if (named && fileKind(QFile::decodeName(path)) == FileKind::PlaylistText) {
                QFile file(QFile::decodeName(path));
                // A playlist that cannot be opened adds no entries but still counts as done. A
                // longer one is read up to MaxPlaylistBytes.
                if (file.open(QIODevice::ReadOnly))
                    read = readPlaylistText(file.read(MaxPlaylistBytes), path.left(path.lastIndexOf('/') + 1),
                                            path.toLower().endsWith(".m3u8"));
            } else {
                read.appendBytes(text::toGbk(songName(readSongTags(path), path)), text::recordBytesForPath(path));
            }
            {
                // Files are read outside the lock; it is held just long enough to hand the result
                // over, so take() does not wait for the disk.
                QMutexLocker lock(&mutex_);
                pending_.append(std::move(read));
                done_ = static_cast<int>(i + 1);
            }
            // A batch about every 100 ms: the window takes each in one step.
            const auto now = std::chrono::steady_clock::now();
            if (now - lastHandOver > std::chrono::milliseconds(100)) {
                lastHandOver = now;
                post(owner);
            }
        }
        {
            QMutexLocker lock(&mutex_);
            // Set before the last post, so the delivery it queues finds the job finished.
            finished_ = true;
        }
        post(owner, true);
    }

    void post(SongImporter *owner, bool always = false)
    {
        {
            QMutexLocker lock(&mutex_);
            // While one delivery is waiting, later items just join its batch, and a busy window
            // does not collect a queue of them.
            if (queued_ && !always)
                return;
            queued_ = true;
        }
        // The call runs in the owner's event loop, not on this thread.
        if (!cancel_)
            QMetaObject::invokeMethod(owner, [owner] { owner->deliver(); }, Qt::QueuedConnection);
    }

    std::thread thread_;
    std::atomic<bool> cancel_{false};
    // Guards the fields below, which the worker and the importer's thread share. cancel_ is atomic
    // instead, so it can be checked without the lock.
    QMutex mutex_;
    PlaylistEntries pending_;
    int done_ = 0;
    int total_ = 0;
    bool finished_ = false;
    bool queued_ = false;
};

SongImporter::SongImporter(QObject *parent) : QObject(parent) {}

// Destroying job_ cancels and joins the worker, so the thread does not outlive the owner it posts
// to.
SongImporter::~SongImporter() = default;

bool SongImporter::start(const QList<QByteArray> &fsPaths)
{
    if (job_)
        return false;
    job_ = std::make_unique<Job>(this, fsPaths);
    return true;
}

void SongImporter::deliver()
{
    // The last post is queued even when another delivery is waiting, so a call can arrive after
    // the job is gone.
    if (!job_)
        return;
    Job::Progress p = job_->take();
    // An empty batch is still reported during the import, for its progress; at the end it is left
    // out.
    if (!p.batch.isEmpty() || !p.finished)
        emit songsRead(p.batch, p.done, p.total);
    if (p.finished) {
        // The job goes before the signal, so a slot connected to finished can call start() at
        // once. `p` is a copy of its own and stays valid.
        job_.reset();
        emit finished(p.total);
    }
}

} // namespace lumora
