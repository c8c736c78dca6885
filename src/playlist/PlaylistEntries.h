#pragma once

#include <QByteArray>
#include <QByteArrayView>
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
    qsizetype size() const { return static_cast<qsizetype>(index_.size()); }
    bool isEmpty() const { return index_.empty(); }

    QByteArrayView nameBytes(qsizetype i) const { return view(index_[i].offset, index_[i].nameLength); }
    QByteArrayView addressBytes(qsizetype i) const
    {
        return view(index_[i].offset + index_[i].nameLength, index_[i].addressLength);
    }
    QString name(qsizetype i) const;
    QString address(qsizetype i) const;

    void append(const QString &name, const QString &address);
    void appendBytes(QByteArrayView name, QByteArrayView address);
    void append(PlaylistEntries other);
    // `other`'s entries before entry `at` (at the end for `at` == size()).
    void insert(qsizetype at, const PlaylistEntries &other);
    void replace(qsizetype i, const QString &name, const QString &address);
    void removeAt(qsizetype i);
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
    Entry store(QByteArrayView name, QByteArrayView address);
    void compactIfWasteful();

    QByteArray pool_;
    std::vector<Entry> index_;
    qsizetype unused_ = 0; // pool bytes no entry refers to any more
};

} // namespace lumora
