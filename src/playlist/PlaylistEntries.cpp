/*
 * Keeps all texts in one growing byte pool and finds them through a small index of offsets and
 * lengths. New text goes to the end of the pool, while the order of the list lives in the index
 * alone. Replacing or removing an entry leaves its old bytes behind, counted in unused_, until
 * compactIfWasteful() copies the live ones into a new pool.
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
    // The offset is taken before the appends, so it marks the start of the name. With 10 bytes in
    // the pool, a 4-byte name and a 6-byte address give {10, 4, 6}, and the address is read from
    // 14.
    const Entry e{pool_.size(), static_cast<quint32>(name.size()), static_cast<quint32>(address.size())};
    pool_.append(name.data(), name.size());
    pool_.append(address.data(), address.size());
    return e;
}

void PlaylistEntries::appendBytes(QByteArrayView name, QByteArrayView address)
{
    index_.push_back(store(name, address));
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
    // The other pool's size may include bytes its entries no longer use, so this is an upper
    // bound.
    reserve(size() + other.size(), pool_.size() + other.pool_.size());
    for (qsizetype i = 0; i < other.size(); ++i)
        appendBytes(other.nameBytes(i), other.addressBytes(i));
}

void PlaylistEntries::insert(qsizetype at, const PlaylistEntries &other)
{
    std::vector<Entry> added;
    added.reserve(other.index_.size());
    pool_.reserve(pool_.size() + other.pool_.size());
    for (qsizetype i = 0; i < other.size(); ++i)
        added.push_back(store(other.nameBytes(i), other.addressBytes(i)));
    // The bytes already lie at the end of the pool; only the index has to make room, and it shifts
    // its tail once for the whole batch.
    index_.insert(index_.begin() + std::clamp<qsizetype>(at, 0, size()), added.begin(), added.end());
}

void PlaylistEntries::replace(qsizetype i, const QString &name, const QString &address)
{
    // A text that reads as the entry's own keeps its bytes: decoding and
    // encoding again would turn bytes that are no valid text into U+FFFD's.
    const QByteArray n = name == this->name(i) ? nameBytes(i).toByteArray() : text::toGbk(name);
    // Kept bytes are copied out of the pool first, because store() may reallocate it and leave a
    // view into it dangling.
    const QByteArray a = address == this->address(i) ? addressBytes(i).toByteArray() : text::toGbk(address);
    // The old lengths must be counted before the index entry is overwritten.
    unused_ += index_[i].nameLength + index_[i].addressLength;
    index_[i] = store(n, a);
    compactIfWasteful();
}

void PlaylistEntries::removeAt(qsizetype i)
{
    unused_ += index_[i].nameLength + index_[i].addressLength;
    index_.erase(index_.begin() + i);
    compactIfWasteful();
}

void PlaylistEntries::clear()
{
    pool_.clear();
    index_.clear();
    unused_ = 0;
}

void PlaylistEntries::reserve(qsizetype entries, qsizetype bytes)
{
    index_.reserve(static_cast<size_t>(entries));
    pool_.reserve(bytes);
}

void PlaylistEntries::compactIfWasteful()
{
    // Both limits must be reached: in a pool of 200,000 bytes, 90,000 unused ones stay, 100,000
    // are dropped.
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
