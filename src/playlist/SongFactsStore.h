#pragma once

#include "tags/SongFacts.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <thread>
#include <unordered_map>

namespace lumora {

class EncodingChoices;

// The facts (tags, length, format, size) of a playlist's local songs, read
// on a thread of the store's own, one file at a time, and kept in a cache
// file keyed by the path's bytes, the size and the modification time, so a
// list read before is known again with one stat per song. Web addresses are
// never read. The cache is only a cache: one that cannot be read is passed
// over and replaced at the next save.
class SongFactsStore : public QObject
{
    Q_OBJECT

public:
    // The cache's bounds, read and written alike.
    static constexpr qsizetype MaxRecords = 262144;
    static constexpr qint64 MaxCacheBytes = 64 * 1024 * 1024;

    // `cacheFile`: the facts read before ($cacheFolder + "songfacts");
    // `encodings` (may be null): the user's encoding choices, by which the
    // Latin-1 tags of each file are read.
    SongFactsStore(QString cacheFile, std::shared_ptr<EncodingChoices> encodings, QObject *parent = nullptr);
    // Stops as stop() does.
    ~SongFactsStore() override;

    // nullptr while unknown (and for web addresses). Valid until the facts
    // of `address` change.
    const SongFacts *facts(const QString &address) const;
    // The rows on screen: read before anything asked earlier. Requests made
    // in one pass of the event loop reach the reader together, the newest
    // first.
    void requestFirst(const QStringList &addresses);
    // The whole list: read after everything asked before.
    void requestLater(const QStringList &addresses);
    // Reads `address` again, its cached facts passed over (its encoding
    // choice changed); its old facts stand until then.
    void refresh(const QString &address);
    // Writes the cache file, the most recently used facts within the
    // bounds, replacing it whole. False when it cannot be written.
    bool save();
    // Stops reading and reporting. Waits a short bounded while for the file
    // being read; a read that does not end then (a disk that stopped
    // answering) is left to end on its own.
    void stop();

signals:
    // In batches: the facts of these addresses are known or changed.
    void factsKnown(const QStringList &addresses);

private:
    struct Shared;
    struct Answer;
    void takeAnswers(const QList<Answer> &answers);
    void queueHandOver();
    void handOver();

    std::shared_ptr<Shared> shared_;
    std::thread worker_;
    std::unordered_map<QString, SongFacts> known_;
    QSet<QString> askedLater_;
    QList<QStringList> pendingFirst_; // oldest first
    QStringList pendingLater_;
    QStringList pendingFresh_;
    bool handOverQueued_ = false;
};

} // namespace lumora
