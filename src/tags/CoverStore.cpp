#include "tags/CoverStore.h"

#include "core/Error.h"
#include "core/FileWrite.h"
#include "core/Modules.h"
#include "core/Paths.h"
#include "tags/SongTags.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora {

namespace {

// A folder of a whole album's files has a few dozen; this many names read
// in search of an image is plenty.
constexpr int MaxFolderEntries = 10000;
// Decoding allocates at most this much (Qt's limit is in MiB): the declared
// bounds at four bytes a pixel, with room to spare.
constexpr int DecodeAllocationMiB = 192;

// The bytes of the regular file at `fsPath`, when it holds at most
// `maxBytes`; empty otherwise.
QByteArray readBoundedFile(const QByteArray &fsPath, qsizetype maxBytes)
{
    const int fd = ::open(fsPath.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    QByteArray bytes;
    struct stat st = {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= maxBytes) {
        bytes.resize(qsizetype(st.st_size));
        qsizetype got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            if (n <= 0)
                break;
            got += n;
        }
        bytes.truncate(got);
    }
    ::close(fd);
    return bytes;
}

// The image beside the song: the first of the names below, by rank, that
// the folder holds in any letter case.
QByteArray imageBeside(const QByteArray &fsPath)
{
    static const char *const Stems[] = {"cover", "folder", "front", "album"};
    static const char *const Extensions[] = {".jpg", ".jpeg", ".png"};
    const qsizetype slash = fsPath.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : fsPath.left(std::max<qsizetype>(slash, 1));
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return {};
    int bestRank = INT_MAX;
    QByteArray best;
    int seen = 0;
    while (const dirent *entry = ::readdir(dir)) {
        if (++seen > MaxFolderEntries)
            break;
        const QByteArray name = QByteArray(entry->d_name).toLower();
        for (int s = 0; s < 4; ++s) {
            for (int e = 0; e < 3; ++e) {
                const int rank = s * 3 + e;
                if (rank < bestRank && name == QByteArray(Stems[s]) + Extensions[e]) {
                    bestRank = rank;
                    best = entry->d_name;
                }
            }
        }
    }
    ::closedir(dir);
    if (best.isEmpty())
        return {};
    const QByteArray path = (folder.endsWith('/') ? folder : folder + '/') + best;
    return isRegularFile(path) ? readBoundedFile(path, MaxCoverBytes) : QByteArray();
}

// Whether the picture ends as its format says a whole one does: a decoder
// given one cut short hands out the part it read.
bool looksWhole(const QByteArray &bytes, const QByteArray &format)
{
    const QByteArrayView tail = QByteArrayView(bytes).last(std::min<qsizetype>(bytes.size(), 64));
    if (format == "png")
        return tail.contains(QByteArrayView("IEND"));
    if (format == "jpeg")
        return tail.contains(QByteArrayView("\xFF\xD9"));
    return false;
}

// The song's bytes on disk, for an address of a local file; empty for a web
// address.
QByteArray localPath(const QString &address)
{
    if (address.contains(QStringLiteral("://"))) {
        const QUrl url(address);
        return url.isLocalFile() ? fileSystemPath(url.toLocalFile()) : QByteArray();
    }
    return address.isEmpty() ? QByteArray() : fileSystemPath(address);
}

// Removes the oldest files of `folder` beyond `keep`.
void prune(const QString &folder, int keep)
{
    QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.png")}, QDir::Files, QDir::Time);
    for (qsizetype i = keep; i < files.size(); ++i)
        QFile::remove(files[i].filePath());
}

} // namespace

QByteArray findCoverBytes(const QByteArray &fsPath)
{
    if (!isRegularFile(fsPath))
        return {};
    QByteArray bytes;
    try {
        if (const auto readPicture = module<SongTagsModule>().readPicture)
            bytes = readPicture(fsPath, MaxCoverBytes);
    } catch (const Error &) {
        // No module: the image beside the song may still be there.
    }
    return bytes.isEmpty() ? imageBeside(fsPath) : bytes;
}

QImage decodeCover(const QByteArray &bytes, int side)
{
    if (bytes.isEmpty() || bytes.size() > MaxCoverBytes || side <= 0)
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    if (!looksWhole(bytes, format))
        return {};
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || size.width() > MaxCoverSide || size.height() > MaxCoverSide ||
        qint64(size.width()) * size.height() > MaxCoverPixels)
        return {};
    reader.setAllocationLimit(DecodeAllocationMiB);
    // JPEG decodes straight to the smaller size.
    if (size.width() > side || size.height() > side)
        reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (image.width() > side || image.height() > side)
        image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

// How long the close waits for a cover being read.
constexpr int CloseWaitMs = 500;

CoverStore::CoverStore(QString cacheFolder, QObject *parent)
    : QObject(parent), folder_(cacheFolder.isEmpty() ? QString() : cacheFolder + QStringLiteral("covers/"))
    , link_(std::make_shared<Link>())
    , pool_(new QThreadPool)
{
    link_->store = this;
    pool_->setMaxThreadCount(1);
}

CoverStore::~CoverStore()
{
    {
        const QMutexLocker lock(&link_->mutex);
        link_->store = nullptr;
    }
    pool_->clear();
    if (pool_->waitForDone(CloseWaitMs))
        delete pool_;
    // else the read ends by itself and reports to no one; its pool is left.
}

void CoverStore::setImageSide(int devicePixels)
{
    devicePixels = std::clamp(devicePixels, 16, MaxCoverSide);
    if (devicePixels == side_)
        return;
    side_ = devicePixels;
    found_.clear();
    lru_.clear();
    bytes_ = 0;
}

void CoverStore::request(const QString &address)
{
    if (auto it = found_.find(address); it != found_.end()) {
        lru_.splice(lru_.begin(), lru_, it->second);
        QMetaObject::invokeMethod(
            this, [this, address] { emit coverFound(address); }, Qt::QueuedConnection);
        return;
    }
    if (pending_.contains(address))
        return;
    pending_.insert(address);
    const int side = side_;
    const QString folder = folder_;
    pool_->start([link = link_, address, side, folder] {
        Outcome outcome{address, side, {}};
        const QByteArray fsPath = localPath(address);
        struct stat st = {};
        if (!fsPath.isEmpty() && ::stat(fsPath.constData(), &st) == 0 && S_ISREG(st.st_mode)) {
            // Keyed by the path's bytes, the file's size and modification
            // time, and the side it was made for.
            QCryptographicHash key(QCryptographicHash::Sha1);
            key.addData(fsPath);
            key.addData(QByteArray::number(qint64(st.st_size)) + ' ' + QByteArray::number(qint64(st.st_mtim.tv_sec)) +
                        '.' + QByteArray::number(qint64(st.st_mtim.tv_nsec)) + ' ' + QByteArray::number(side));
            const QString cached = folder.isEmpty()
                                       ? QString()
                                       : folder + QString::fromLatin1(key.result().toHex()) + QStringLiteral(".png");
            if (!cached.isEmpty()) {
                const QByteArray cachedPath = QFile::encodeName(cached);
                outcome.found.image = decodeCover(readBoundedFile(cachedPath, MaxCoverBytes), side);
                if (!outcome.found.image.isNull()) {
                    outcome.found.file = cached;
                    ::utimensat(AT_FDCWD, cachedPath.constData(), nullptr, 0); // recently used: pruned last
                }
            }
            if (outcome.found.image.isNull()) {
                outcome.found.image = decodeCover(findCoverBytes(fsPath), side);
                if (!outcome.found.image.isNull() && !cached.isEmpty() && QDir().mkpath(folder)) {
                    QByteArray png;
                    QBuffer buffer(&png);
                    buffer.open(QIODevice::WriteOnly);
                    QSaveFile out(cached);
                    if (outcome.found.image.save(&buffer, "PNG") && openToReplace(out) && writeFully(out, png) &&
                        out.commit()) {
                        outcome.found.file = cached;
                        prune(folder, MaxFiles);
                    }
                }
            }
        }
        const QMutexLocker lock(&link->mutex);
        if (CoverStore *store = link->store)
            QMetaObject::invokeMethod(
                store, [store, outcome] { store->finish(outcome); }, Qt::QueuedConnection);
    });
}

void CoverStore::finish(const Outcome &outcome)
{
    pending_.remove(outcome.address);
    if (outcome.side != side_) {
        request(outcome.address); // found for a side no longer wanted
        return;
    }
    store(outcome.address, outcome.found);
    emit coverFound(outcome.address);
}

void CoverStore::store(const QString &address, Found found)
{
    if (auto it = found_.find(address); it != found_.end()) {
        bytes_ -= it->first.image.sizeInBytes();
        lru_.erase(it->second);
        found_.erase(it);
    }
    const qint64 cost = found.image.sizeInBytes();
    if (cost > MaxImageBytes)
        found.image = QImage(); // the file still names it
    lru_.push_front(address);
    bytes_ += found.image.sizeInBytes();
    found_.insert(address, {std::move(found), lru_.begin()});
    while (lru_.size() > 1 && (int(lru_.size()) > MaxImages || bytes_ > MaxImageBytes)) {
        const auto last = found_.find(lru_.back());
        bytes_ -= last->first.image.sizeInBytes();
        found_.erase(last);
        lru_.pop_back();
    }
}

bool CoverStore::isKnown(const QString &address) const
{
    return found_.contains(address);
}

QImage CoverStore::image(const QString &address) const
{
    const auto it = found_.constFind(address);
    return it == found_.constEnd() ? QImage() : it->first.image;
}

QString CoverStore::file(const QString &address) const
{
    const auto it = found_.constFind(address);
    return it == found_.constEnd() ? QString() : it->first.file;
}

} // namespace lumora
