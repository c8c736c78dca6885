/*
 * Keeps each entry as an index slot that points at its name and address bytes in one pool. New
 * text is appended to the pool, so removing or replacing an entry just counts its old bytes as
 * unused, until compactIfWasteful() rebuilds pool and index. Insertions and removals bring the
 * index's gap to where they work, and at() and slot() skip it. Views from nameBytes() and
 * addressBytes() point into the pool, so they must not be kept across a change to the list.
 */
#include "playlist/PlaylistEntries.h"

#include "text/Gbk.h"

#include <algorithm>

namespace lumora {

QString PlaylistEntries::name(qsizetype i) const
{
    return text::fromGbk(nameBytes(i));
}

QString PlaylistEntries::address(qsizetype i) const
{
    return text::fromGbk(addressBytes(i));
}

PlaylistEntries::Entry PlaylistEntries::store(QByteArrayView name, QByteArrayView address)
{
    const Entry e{pool_.size(), static_cast<quint32>(name.size()), static_cast<quint32>(address.size())};
    pool_.append(name.data(), name.size());
    pool_.append(address.data(), address.size());
    return e;
}

void PlaylistEntries::appendBytes(QByteArrayView name, QByteArrayView address)
{
    const Entry e = store(name, address);
    if (gap_ == 0) {
        index_.push_back(e);
        return;
    }
    // Moved to the end, the gap gives its first slot to the new entry; gapAt_ up and gap_ down by
    // one make size() grow by one.
    moveGap(size());
    index_[static_cast<size_t>(gapAt_++)] = e;
    --gap_;
}

void PlaylistEntries::append(const QString &name, const QString &address)
{
    appendBytes(text::toGbk(name), text::toGbk(address));
}

void PlaylistEntries::append(PlaylistEntries other)
{
    if (isEmpty()) {
        *this = std::move(other);
        return;
    }
    reserve(size() + other.size(), pool_.size() + other.pool_.size());
    for (qsizetype i = 0; i < other.size(); ++i)
        appendBytes(other.nameBytes(i), other.addressBytes(i));
}

void PlaylistEntries::insert(qsizetype at, const PlaylistEntries &other)
{
    insert(at, other, 0, other.size());
}

void PlaylistEntries::insert(qsizetype at, const PlaylistEntries &other, qsizetype from, qsizetype count)
{
    if (count <= 0)
        return;
    qsizetype bytes = 0;
    for (qsizetype i = from; i < from + count; ++i)
        bytes += other.at(i).nameLength + other.at(i).addressLength;
    pool_.reserve(pool_.size() + bytes);
    // With `at` 3 and `count` 2 the gap starts at slot 3 and is at least 2 wide. Each stored entry
    // takes its first slot, so the former entry 3 becomes entry 5 without moving again.
    moveGap(std::clamp<qsizetype>(at, 0, size()));
    widenGap(count);
    for (qsizetype i = from; i < from + count; ++i) {
        index_[static_cast<size_t>(gapAt_++)] = store(other.nameBytes(i), other.addressBytes(i));
        --gap_;
    }
}

void PlaylistEntries::replace(qsizetype i, const QString &name, const QString &address)
{
    // A text that reads as the entry's own keeps its bytes: decoding and
    // encoding again would turn bytes that are no valid text into U+FFFD's.
    const QByteArray n = name == this->name(i) ? nameBytes(i).toByteArray() : text::toGbk(name);
    // Copies, not views: store() appends to the pool and may reallocate it under a view of the old
    // bytes.
    const QByteArray a = address == this->address(i) ? addressBytes(i).toByteArray() : text::toGbk(address);
    unused_ += at(i).nameLength + at(i).addressLength;
    const Entry e = store(n, a);
    slot(i) = e;
    compactIfWasteful();
}

void PlaylistEntries::removeAt(qsizetype i)
{
    remove(i, 1);
}

void PlaylistEntries::remove(qsizetype first, qsizetype count)
{
    if (count <= 0)
        return;
    for (qsizetype i = first; i < first + count; ++i)
        unused_ += at(i).nameLength + at(i).addressLength;
    // To remove entries 3 and 4, the gap moves to 5, then its start goes back to 3 and its width
    // grows by 2. Their bytes are counted above because at() no longer reaches them afterwards.
    moveGap(first + count);
    gapAt_ = first;
    gap_ += count;
    compactIfWasteful();
}

PlaylistEntries PlaylistEntries::copyOf(const QList<int> &rows) const
{
    qsizetype bytes = 0;
    for (const int row : rows)
        bytes += at(row).nameLength + at(row).addressLength;
    PlaylistEntries copy;
    copy.reserve(rows.size(), bytes);
    for (const int row : rows)
        copy.appendBytes(nameBytes(row), addressBytes(row));
    return copy;
}

void PlaylistEntries::permute(const QList<int> &order)
{
    std::vector<Entry> permuted;
    permuted.reserve(static_cast<size_t>(order.size()));
    for (const int from : order)
        permuted.push_back(at(from));
    // Only index slots change places: the pool stays as it is.
    index_ = std::move(permuted);
    gapAt_ = 0;
    gap_ = 0;
}

qsizetype PlaylistEntries::storedBytes() const
{
    return pool_.size() + static_cast<qsizetype>(index_.size() * sizeof(Entry));
}

void PlaylistEntries::moveGap(qsizetype to)
{
    if (gap_ == 0) {
        gapAt_ = to;
        return;
    }
    const auto base = index_.begin();
    // Source and target can overlap, so entries move from the back here and from the front below.
    // With a gap of 2 at 5 and `to` 3, slots 3 and 4 go to 5 and 6.
    if (to < gapAt_)
        std::move_backward(base + to, base + gapAt_, base + gapAt_ + gap_);
    else if (to > gapAt_)
        std::move(base + gapAt_ + gap_, base + to + gap_, base + gapAt_);
    gapAt_ = to;
}

void PlaylistEntries::widenGap(qsizetype width)
{
    if (gap_ >= width)
        return;
    // Widened by an eighth of the list at least, so runs inserted one after
    // the other move the entries behind them a few times, not once per run.
    const qsizetype wider = std::max({width, size() / 8, qsizetype(16)});
    index_.insert(index_.begin() + gapAt_ + gap_, static_cast<size_t>(wider - gap_), Entry{});
    gap_ = wider;
}

void PlaylistEntries::clear()
{
    pool_.clear();
    index_.clear();
    gapAt_ = 0;
    gap_ = 0;
    unused_ = 0;
}

void PlaylistEntries::reserve(qsizetype entries, qsizetype bytes)
{
    index_.reserve(static_cast<size_t>(entries + gap_));
    pool_.reserve(bytes);
}

void PlaylistEntries::compactIfWasteful()
{
    // A rebuild copies the live bytes, so it waits for 64 KiB of waste that is also half the pool:
    // 100 KiB of 200 triggers it, 80 KiB of 200 does not.
    if (unused_ < 64 * 1024 || unused_ < pool_.size() / 2)
        return;
    PlaylistEntries compact;
    compact.reserve(size(), pool_.size() - unused_);
    for (qsizetype i = 0; i < size(); ++i)
        compact.appendBytes(nameBytes(i), addressBytes(i));
    *this = std::move(compact);
}

QStringList PlaylistEntries::names() const
{
    QStringList list;
    list.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        list << name(i);
    return list;
}

QStringList PlaylistEntries::addresses() const
{
    QStringList list;
    list.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        list << address(i);
    return list;
}

} // namespace lumora
