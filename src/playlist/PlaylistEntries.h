#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace lumora {

// The playlist's data: for each entry a display name and an address, kept as
// their GB18030 bytes in one shared pool. A list of 65,535 entries is then a
// few allocations instead of 131,070, loads and saves without converting
// anything, and keeps bytes that are not valid GB18030 exactly as they were.
// Texts are decoded only when asked for (the rows on screen, the selection).
class PlaylistEntries
{
public:
    qsizetype size() const { return static_cast<qsizetype>(index_.size()) - gap_; }
    bool isEmpty() const { return size() == 0; }

    QByteArrayView nameBytes(qsizetype i) const { return view(at(i).offset, at(i).nameLength); }
    QByteArrayView addressBytes(qsizetype i) const
    {
        return view(at(i).offset + at(i).nameLength, at(i).addressLength);
    }
    QString name(qsizetype i) const;
    QString address(qsizetype i) const;

    void append(const QString &name, const QString &address);
    void appendBytes(QByteArrayView name, QByteArrayView address);
    void append(PlaylistEntries other);
    // `other`'s entries before entry `at` (at the end for `at` == size()).
    void insert(qsizetype at, const PlaylistEntries &other);
    // `count` of `other`'s entries from `from` on, before entry `at`.
    void insert(qsizetype at, const PlaylistEntries &other, qsizetype from, qsizetype count);
    void replace(qsizetype i, const QString &name, const QString &address);
    void removeAt(qsizetype i);
    // Entries `first` to `first + count - 1`. Runs removed one after the
    // other from the end (or from the start) cost the entries between them
    // once, not the whole tail each time.
    void remove(qsizetype first, qsizetype count);
    // The entries at `rows` (each in range), in that order, with their bytes.
    PlaylistEntries copyOf(const QList<int> &rows) const;
    // Entry i becomes the entry that was at order[i]; `order` is a
    // permutation of 0..size()-1.
    void permute(const QList<int> &order);
    // The bytes the entries hold (names, addresses and their index), for
    // whoever keeps copies and must bound them.
    qsizetype storedBytes() const;
    void clear();
    void reserve(qsizetype entries, qsizetype bytes);

    QStringList names() const;
    QStringList addresses() const;

private:
    // An entry's name and address lie one after the other in the pool, so
    // one full-width offset finds both: past 4 GiB of text a 32-bit offset
    // would wrap and read another entry's bytes.
    struct Entry
    {
        qint64 offset;
        quint32 nameLength;
        quint32 addressLength;
    };

    QByteArrayView view(qint64 offset, quint32 length) const { return {pool_.constData() + offset, length}; }
    const Entry &at(qsizetype i) const { return index_[static_cast<size_t>(i < gapAt_ ? i : i + gap_)]; }
    Entry &slot(qsizetype i) { return index_[static_cast<size_t>(i < gapAt_ ? i : i + gap_)]; }
    Entry store(QByteArrayView name, QByteArrayView address);
    void moveGap(qsizetype to);
    void widenGap(qsizetype width);
    void compactIfWasteful();

    QByteArray pool_;
    // The index has a gap of `gap_` unused slots before entry `gapAt_`, so
    // a removal or insertion moves only the entries between it and the last
    // one (a gap buffer): scattered runs, done in order, move each entry once.
    std::vector<Entry> index_;
    qsizetype gapAt_ = 0;
    qsizetype gap_ = 0;
    qsizetype unused_ = 0; // pool bytes no entry refers to any more
};

} // namespace lumora
