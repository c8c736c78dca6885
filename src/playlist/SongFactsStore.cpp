#include "playlist/SongFactsStore.h"

#include "core/FileWrite.h"
#include "core/Paths.h"
#include "playlist/EntryAddress.h"
#include "tags/EncodingChoices.h"
#include "tags/SongTags.h"
#include "text/ByteAddress.h"
#include "text/Gbk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include <sys/stat.h>

namespace lumora {

namespace {

using Clock = std::chrono::steady_clock;

// The cache file: a header, then its records one after the other.
//   "LUMORAFACTS\n" (12 bytes), u32 version, u32 record count, u64 FNV-1a of
//   what follows the header;
//   each record: path (u32 length, bytes), i64 size, i64 modification time
//   in ns, u8 encoding choice, i64 length in ms, then format, title, artist
//   and album (u32 length, UTF-8 bytes). Little-endian throughout.
constexpr char Magic[] = "LUMORAFACTS\n";
constexpr qsizetype MagicSize = sizeof(Magic) - 1;
constexpr quint32 Version = 1;
constexpr qsizetype HeaderSize = MagicSize + 4 + 4 + 8;
// No path or text the store keeps is longer (texts are cut at 1,024
// characters when read from the tags).
constexpr quint32 MaxPathBytes = 16 * 1024;
constexpr quint32 MaxTextBytes = 8 * 1024;
constexpr qsizetype MinRecordBytes = 4 + 1 + 8 + 8 + 1 + 8 + 4 * 4; // a one-byte path, no texts

// Results go back to the window in batches of at most this many, and at
// least this often while the reading goes on.
constexpr qsizetype MaxBatch = 1024;
constexpr auto BatchInterval = std::chrono::milliseconds(40);
// What the close waits for a file being read.
constexpr auto StopWait = std::chrono::milliseconds(500);
// Requests for the rows on screen kept at most: older ones fall off the end
// (they are asked again when scrolled back to).
constexpr size_t MaxFirst = 16384;

quint64 fnv1a(QByteArrayView bytes)
{
    quint64 hash = 14695981039346656037ULL;
    for (char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

qint64 mtimeNs(const struct stat &st)
{
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

struct CacheRecord
{
    qint64 size = 0;
    qint64 mtimeNs = 0;
    TagEncoding encoding = TagEncoding::Auto;
    SongFacts facts;
    quint64 lastUse = 0; // the newest use wins a place within the bounds
};

using Cache = QHash<QByteArray, CacheRecord>;

void put32(QByteArray &out, quint32 v)
{
    const quint32 le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char *>(&le), 4);
}

void put64(QByteArray &out, qint64 v)
{
    const qint64 le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char *>(&le), 8);
}

void putBytes(QByteArray &out, QByteArrayView bytes)
{
    put32(out, quint32(bytes.size()));
    out.append(bytes);
}

void appendRecord(QByteArray &out, const QByteArray &path, const CacheRecord &record)
{
    putBytes(out, path);
    put64(out, record.size);
    put64(out, record.mtimeNs);
    out.append(char(record.encoding));
    put64(out, record.facts.lengthMs);
    for (const QString *text : {&record.facts.format, &record.facts.title, &record.facts.artist, &record.facts.album})
        putBytes(out, text->toUtf8());
}

// Reads what the cache file holds, each read bounded; any fault, and the
// whole file is passed over.
class CacheReader
{
public:
    explicit CacheReader(QByteArrayView data) : data_(data) {}

    bool atEnd() const { return at_ == data_.size(); }

    bool take(qsizetype n, QByteArrayView &out)
    {
        if (n < 0 || data_.size() - at_ < n)
            return false;
        out = data_.sliced(at_, n);
        at_ += n;
        return true;
    }
    bool take32(quint32 &v)
    {
        QByteArrayView b;
        if (!take(4, b))
            return false;
        v = qFromLittleEndian<quint32>(b.data());
        return true;
    }
    bool take64(qint64 &v)
    {
        QByteArrayView b;
        if (!take(8, b))
            return false;
        v = qFromLittleEndian<qint64>(b.data());
        return true;
    }
    bool takeBytes(quint32 max, QByteArrayView &out)
    {
        quint32 n = 0;
        return take32(n) && n <= max && take(n, out);
    }
    bool takeText(QString &out)
    {
        QByteArrayView b;
        if (!takeBytes(MaxTextBytes, b))
            return false;
        out = QString::fromUtf8(b);
        return true;
    }

private:
    QByteArrayView data_;
    qsizetype at_ = 0;
};

Cache parseCache(QByteArrayView data)
{
    if (data.size() < HeaderSize || data.size() > SongFactsStore::MaxCacheBytes ||
        data.first(MagicSize) != QByteArrayView(Magic, MagicSize))
        return {};
    CacheReader header(data.sliced(MagicSize, HeaderSize - MagicSize));
    quint32 version = 0;
    quint32 count = 0;
    qint64 hash = 0;
    if (!header.take32(version) || version != Version || !header.take32(count) || count > SongFactsStore::MaxRecords ||
        !header.take64(hash))
        return {};
    const QByteArrayView body = data.sliced(HeaderSize);
    if (quint64(hash) != fnv1a(body))
        return {};
    Cache cache;
    cache.reserve(std::min<qsizetype>(count, body.size() / MinRecordBytes)); // the count may lie
    CacheReader reader(body);
    for (quint32 i = 0; i < count; ++i) {
        QByteArrayView path;
        QByteArrayView encoding;
        CacheRecord record;
        if (!reader.takeBytes(MaxPathBytes, path) || path.isEmpty() || !reader.take64(record.size) ||
            !reader.take64(record.mtimeNs) || !reader.take(1, encoding) || !reader.take64(record.facts.lengthMs) ||
            !reader.takeText(record.facts.format) || !reader.takeText(record.facts.title) ||
            !reader.takeText(record.facts.artist) || !reader.takeText(record.facts.album))
            return {};
        const int choice = static_cast<unsigned char>(encoding[0]);
        if (choice > int(TagEncoding::Utf8) || record.size < 0 || record.facts.lengthMs < -1)
            return {};
        record.encoding = TagEncoding(choice);
        record.facts.size = record.size;
        cache.insert(path.toByteArray(), std::move(record));
    }
    if (!reader.atEnd())
        return {};
    return cache;
}

// The cache file's records, or none when it is missing, too large, no
// regular file, or damaged in any way.
Cache readCache(const QString &file)
{
    const QByteArray fsPath = QFile::encodeName(file);
    if (!isRegularFile(fsPath))
        return {}; // a pipe there would block the reader
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly) || in.size() > SongFactsStore::MaxCacheBytes)
        return {};
    return parseCache(in.read(SongFactsStore::MaxCacheBytes + 1));
}

} // namespace

struct SongFactsStore::Answer
{
    QString address;
    SongFacts facts;
};

struct SongFactsStore::Shared
{
    struct Job
    {
        QString address;
        bool fresh = false; // read again, the cache passed over
    };

    QString cacheFile;
    std::shared_ptr<EncodingChoices> encodings;

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable ended;
    std::deque<Job> first;
    std::deque<Job> later;
    QSet<QString> answered; // by this run: a repeated request is passed over
    Cache cache;
    quint64 uses = 0;
    bool cacheRead = false;
    bool stopping = false;
    bool finished = false;
    SongFactsStore *receiver = nullptr; // null once the store stops

    void run();
    SongFacts factsOf(const Job &job);
    void deliver(QList<Answer> &batch);
};

void SongFactsStore::Shared::run()
{
    Cache read = readCache(cacheFile);
    {
        std::lock_guard lock(mutex);
        // Anything known meanwhile is newer than the file.
        read.insert(cache);
        cache = std::move(read);
        cacheRead = true;
    }
    QList<Answer> batch;
    Clock::time_point batchStart;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex);
            if (!batch.isEmpty() && first.empty() && later.empty()) {
                lock.unlock();
                deliver(batch); // nothing more to wait for: what is known goes now
                lock.lock();
            }
            wake.wait(lock, [&] { return stopping || !first.empty() || !later.empty(); });
            if (stopping)
                break;
            std::deque<Job> &queue = first.empty() ? later : first;
            job = std::move(queue.front());
            queue.pop_front();
            if (!job.fresh && answered.contains(job.address))
                continue;
            answered.insert(job.address);
        }
        if (batch.isEmpty())
            batchStart = Clock::now();
        batch.append({job.address, factsOf(job)});
        if (batch.size() >= MaxBatch || Clock::now() - batchStart >= BatchInterval)
            deliver(batch);
    }
    std::lock_guard lock(mutex);
    finished = true;
    ended.notify_all();
}

SongFacts SongFactsStore::Shared::factsOf(const Job &job)
{
    // An absolute path, as nearly every entry is, is checked with the one
    // stat that also tells whether the cache holds it still.
    QByteArray fsPath;
    struct stat st;
    bool found = false;
    if (job.address.startsWith(u'/')) {
        fsPath = QFile::encodeName(job.address);
        found = ::stat(fsPath.constData(), &st) == 0;
    }
    if (!found) {
        fsPath = localSongFile(text::toGbk(job.address));
        found = !fsPath.isEmpty() && ::stat(fsPath.constData(), &st) == 0;
    }
    if (!found || !S_ISREG(st.st_mode))
        return {}; // missing, or a pipe or device named like a song: never opened
    const TagEncoding encoding = encodings ? encodings->choiceFor(fsPath) : TagEncoding::Auto;
    if (!job.fresh) {
        std::lock_guard lock(mutex);
        const auto cached = cache.find(fsPath);
        if (cached != cache.end() && cached->size == st.st_size && cached->mtimeNs == mtimeNs(st) &&
            cached->encoding == encoding) {
            cached->lastUse = ++uses;
            return cached->facts;
        }
    }
    SongFacts facts = readSongFacts(fsPath, encoding);
    facts.size = st.st_size; // as the key says: a change during the read is read again next time
    std::lock_guard lock(mutex);
    cache.insert(fsPath, {st.st_size, mtimeNs(st), encoding, facts, ++uses});
    return facts;
}

void SongFactsStore::Shared::deliver(QList<Answer> &batch)
{
    std::lock_guard lock(mutex);
    if (receiver) {
        // Posted while the store lives; an event for a store deleted before
        // it arrives is dropped with the store.
        QMetaObject::invokeMethod(
            receiver, [store = receiver, answers = std::move(batch)] { store->takeAnswers(answers); },
            Qt::QueuedConnection);
    }
    batch = {};
}

SongFactsStore::SongFactsStore(QString cacheFile, std::shared_ptr<EncodingChoices> encodings, QObject *parent)
    : QObject(parent), shared_(std::make_shared<Shared>())
{
    shared_->cacheFile = std::move(cacheFile);
    shared_->encodings = std::move(encodings);
    shared_->receiver = this;
    worker_ = std::thread([shared = shared_] { shared->run(); });
}

SongFactsStore::~SongFactsStore()
{
    stop();
}

void SongFactsStore::stop()
{
    if (!worker_.joinable())
        return;
    std::unique_lock lock(shared_->mutex);
    shared_->stopping = true;
    shared_->receiver = nullptr;
    shared_->first.clear();
    shared_->later.clear();
    shared_->wake.notify_all();
    const bool ended = shared_->ended.wait_for(lock, StopWait, [&] { return shared_->finished; });
    lock.unlock();
    if (ended)
        worker_.join();
    else
        worker_.detach(); // it holds what it needs, and reports to no one
}

const SongFacts *SongFactsStore::facts(const QString &address) const
{
    const auto found = known_.find(address);
    return found == known_.end() ? nullptr : &found->second;
}

void SongFactsStore::requestFirst(const QStringList &addresses)
{
    QStringList wanted;
    for (const QString &address : addresses) {
        if (!text::isWebAddress(address) && !known_.contains(address))
            wanted.append(address);
    }
    if (wanted.isEmpty())
        return;
    pendingFirst_.append(wanted);
    queueHandOver();
}

void SongFactsStore::requestLater(const QStringList &addresses)
{
    bool any = false;
    for (const QString &address : addresses) {
        if (text::isWebAddress(address) || known_.contains(address) || askedLater_.contains(address))
            continue;
        askedLater_.insert(address);
        pendingLater_.append(address);
        any = true;
    }
    if (any)
        queueHandOver();
}

void SongFactsStore::refresh(const QString &address)
{
    if (text::isWebAddress(address))
        return;
    pendingFresh_.append(address);
    queueHandOver();
}

void SongFactsStore::queueHandOver()
{
    if (handOverQueued_)
        return;
    handOverQueued_ = true;
    QMetaObject::invokeMethod(this, &SongFactsStore::handOver, Qt::QueuedConnection);
}

void SongFactsStore::handOver()
{
    handOverQueued_ = false;
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopping)
        return;
    std::deque<Shared::Job> &first = shared_->first;
    // The newest batch goes in front of the older ones, each in its own order.
    for (const QStringList &batch : std::as_const(pendingFirst_)) {
        std::vector<Shared::Job> jobs;
        jobs.reserve(batch.size());
        for (const QString &address : batch)
            jobs.push_back({address});
        first.insert(first.begin(), jobs.begin(), jobs.end());
    }
    for (const QString &address : std::as_const(pendingFresh_))
        first.push_front({address, true});
    if (first.size() > MaxFirst)
        first.resize(MaxFirst);
    for (const QString &address : std::as_const(pendingLater_))
        shared_->later.push_back({address});
    pendingFirst_.clear();
    pendingFresh_.clear();
    pendingLater_.clear();
    shared_->wake.notify_all();
}

void SongFactsStore::takeAnswers(const QList<Answer> &answers)
{
    QStringList addresses;
    addresses.reserve(answers.size());
    for (const Answer &answer : answers) {
        known_[answer.address] = answer.facts;
        askedLater_.remove(answer.address);
        addresses.append(answer.address);
    }
    emit factsKnown(addresses);
}

bool SongFactsStore::save()
{
    Cache cache;
    {
        std::lock_guard lock(shared_->mutex);
        // Until the file is read, nothing is known that it does not hold:
        // writing then would only lose it.
        if (!shared_->cacheRead)
            return true;
        cache = shared_->cache; // shared; the reader's next change copies
    }
    std::vector<Cache::const_iterator> order;
    order.reserve(cache.size());
    for (auto it = cache.cbegin(); it != cache.cend(); ++it)
        order.push_back(it);
    std::sort(order.begin(), order.end(), [](auto a, auto b) { return a->lastUse > b->lastUse; });
    // Written in place after room for the header, which follows once the
    // body is known.
    QByteArray data(HeaderSize, '\0');
    data.reserve(std::min<qint64>(MaxCacheBytes, HeaderSize + qint64(order.size()) * 160));
    quint32 count = 0;
    for (const auto &it : order) {
        if (count == MaxRecords)
            break;
        const qsizetype before = data.size();
        appendRecord(data, it.key(), *it);
        if (data.size() > MaxCacheBytes) {
            data.truncate(before);
            break;
        }
        ++count;
    }
    QByteArray header(Magic, MagicSize);
    put32(header, Version);
    put32(header, count);
    put64(header, qint64(fnv1a(QByteArrayView(data).sliced(HeaderSize))));
    std::copy(header.begin(), header.end(), data.begin());

    const QString &file = shared_->cacheFile;
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSaveFile out(file);
    if (!openToReplace(out) || !writeFully(out, data))
        return false;
    return out.commit();
}

} // namespace lumora
