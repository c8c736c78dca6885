/*
 * Collects song files by walking a folder tree on a worker thread and hands the paths back on the
 * finder's own thread. SongFinder::start creates a Walk, whose thread fills its own list through
 * findSongs and then queues deliver(). The list changes hands through that queued call, so it
 * needs no lock, while the atomic cancel flag lets the destructor cut a walk short.
 */
#include "download/SongFinder.h"

#include <QFile>

#include <cstring>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora {

namespace {

// `suffix` must be in small letters, since only the name's ASCII capitals are folded: "A.MP3"
// matches ".mp3".
bool endsWithNoCase(const char *name, size_t length, const char *suffix, size_t suffixLength)
{
    // A shorter name would put `tail` before the start of the buffer.
    if (length < suffixLength)
        return false;
    const char *tail = name + length - suffixLength;
    for (size_t i = 0; i < suffixLength; ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

enum class Mask
{
    None,
    Mp3,
    Rm
};

Mask maskOf(const char *name, size_t length)
{
    if (endsWithNoCase(name, length, ".mp3", 4))
        return Mask::Mp3;
    if (endsWithNoCase(name, length, ".rm", 3))
        return Mask::Rm;
    return Mask::None;
}

// One walk, on raw directory descriptors: each folder is opened relative to
// its parent, so no path is resolved twice.
class Walker
{
public:
    Walker(FoundSongs &found, const std::atomic<bool> *cancel) : found_(found), cancel_(cancel) {}

    // Takes ownership of `dirFd`. `folder` must end with "/", because names are appended to it
    // directly.
    void walk(int dirFd, const QByteArray &folder)
    {
        DIR *dir = fdopendir(dirFd);
        // A successful fdopendir owns the descriptor and closedir releases it; after a failure it
        // has to be closed here.
        if (!dir) {
            ::close(dirFd);
            return;
        }
        // Subfolders are walked after the folder's own files, in the order listed.
        std::vector<QByteArray> subfolders;
        while (const dirent *entry = readdir(dir)) {
            const char *name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            const size_t length = std::strlen(name);
            unsigned char type = entry->d_type;
            const Mask mask = maskOf(name, length);
            // Some file systems leave d_type unset. The link itself is examined, so that it still
            // reaches the link rule below.
            if (type == DT_UNKNOWN) {
                struct stat st;
                if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
            }
            if (type == DT_LNK && mask != Mask::None) {
                // A link to a file counts as that file; a link to a folder
                // is neither listed nor walked.
                struct stat st;
                // This call follows the link, so a dangling one fails and is left out.
                if (fstatat(dirfd(dir), name, &st, 0) != 0 || S_ISDIR(st.st_mode))
                    continue;
                type = DT_REG;
            }
            // Folders are tested before the mask: one named "live.mp3" is walked, not listed.
            if (type == DT_DIR) {
                if (name[0] != '.')
                    subfolders.emplace_back(name, static_cast<qsizetype>(length));
            } else if (type != DT_LNK && mask != Mask::None) {
                QByteArray path = folder + QByteArray(name, static_cast<qsizetype>(length));
                (mask == Mask::Mp3 ? found_.mp3 : found_.rm).append(std::move(path));
            }
        }
        // Belongs to `dir`, so closedir has to wait until the subfolders are done; each level of
        // depth holds one descriptor open.
        const int fd = dirfd(dir);
        for (const QByteArray &sub : subfolders) {
            // Cancelling is noticed between subfolders; a listing already begun is completed.
            if (cancel_ && cancel_->load(std::memory_order_relaxed))
                break;
            // O_NOFOLLOW makes the open fail if the folder was swapped for a link after it was
            // listed.
            const int subFd = openat(fd, sub.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (subFd >= 0)
                walk(subFd, folder + sub + '/');
        }
        closedir(dir);
    }

private:
    FoundSongs &found_;
    const std::atomic<bool> *cancel_;
};

} // namespace

bool isMp3Name(QStringView name)
{
    return name.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive);
}

bool isRmName(QStringView name)
{
    return name.endsWith(QLatin1String(".rm"), Qt::CaseInsensitive);
}

QByteArray foundSongName(const QByteArray &path)
{
    // Without a "/" lastIndexOf gives -1, so the whole path is the name. "/m/a.live.mp3" gives
    // "a", and "/m/.mp3" an empty name.
    QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    const qsizetype dot = name.indexOf('.');
    if (dot >= 0)
        name.truncate(dot);
    return name;
}

FoundSongs findSongs(const QString &folder, const std::atomic<bool> *cancel)
{
    FoundSongs found;
    QByteArray encoded = QFile::encodeName(folder);
    if (!encoded.endsWith('/'))
        encoded += '/';
    // No O_NOFOLLOW here: the starting folder may itself be a link.
    const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
        Walker(found, cancel).walk(fd, encoded);
    return found;
}

class SongFinder::Walk
{
public:
    Walk(SongFinder *owner, const QString &folder)
    {
        // Started in the body, when `found` and `cancel_` are already constructed for the thread
        // to use.
        thread_ = std::thread([this, owner, folder] {
            found = findSongs(folder, &cancel_);
            if (!cancel_)
                QMetaObject::invokeMethod(
                    owner, [owner] { owner->deliver(); }, Qt::QueuedConnection);
        });
    }
    ~Walk()
    {
        // Set before the join, which would otherwise last until the whole tree is walked.
        cancel_ = true;
        if (thread_.joinable())
            thread_.join();
    }

    FoundSongs found;

private:
    std::atomic<bool> cancel_{false};
    std::thread thread_;
};

SongFinder::SongFinder(QObject *parent) : QObject(parent)
{}

// Defined here because unique_ptr needs the complete Walk to delete it. The join happens before
// the QObject base goes, so the thread never posts to a dead owner.
SongFinder::~SongFinder() = default;

bool SongFinder::start(const QString &folder)
{
    // Stays set until deliver() runs, so a walk that has ended but is not yet reported still
    // refuses a new one.
    if (walk_)
        return false;
    walk_ = std::make_unique<Walk>(this, folder);
    return true;
}

void SongFinder::deliver()
{
    // Emptying walk_ before the signal lets a slot start the next walk at once.
    const std::unique_ptr<Walk> done = std::move(walk_);
    emit finished(done->found.all());
}

} // namespace lumora
