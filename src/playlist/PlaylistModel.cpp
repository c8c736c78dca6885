#include "playlist/PlaylistModel.h"

#include <QFont>

#include <algorithm>

namespace lumora {

int PlaylistModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant PlaylistModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return entries_.name(index.row());
    if (role == Qt::FontRole && index == current_) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    return {};
}

void PlaylistModel::append(const QString &name, const QString &address)
{
    beginInsertRows({}, count(), count());
    entries_.append(name, address);
    endInsertRows();
}

void PlaylistModel::append(PlaylistEntries entries)
{
    if (entries.isEmpty())
        return;
    beginInsertRows({}, count(), count() + static_cast<int>(entries.size()) - 1);
    entries_.append(std::move(entries));
    endInsertRows();
}

void PlaylistModel::insert(int row, const PlaylistEntries &entries)
{
    if (entries.isEmpty())
        return;
    row = std::clamp(row, 0, count());
    beginInsertRows({}, row, row + static_cast<int>(entries.size()) - 1);
    entries_.insert(row, entries);
    endInsertRows();
}

void PlaylistModel::setEntry(int i, const QString &name, const QString &address)
{
    entries_.replace(i, name, address);
    const QModelIndex at = index(i);
    emit dataChanged(at, at);
}

void PlaylistModel::setCurrentEntry(int i)
{
    const QModelIndex old = current_;
    current_ = i >= 0 && i < count() ? QPersistentModelIndex(index(i)) : QPersistentModelIndex();
    if (old.isValid())
        emit dataChanged(old, old, {Qt::FontRole});
    if (current_.isValid())
        emit dataChanged(current_, current_, {Qt::FontRole});
}

void PlaylistModel::removeAt(int i)
{
    beginRemoveRows({}, i, i);
    entries_.removeAt(i);
    endRemoveRows();
}

PlaylistEntries PlaylistModel::entriesAt(const QList<int> &rows) const
{
    return entries_.copyOf(rows);
}

void PlaylistModel::removeRows(const QList<int> &rows)
{
    QList<int> sorted;
    sorted.reserve(rows.size());
    for (const int row : rows)
        if (row >= 0 && row < count())
            sorted.append(row);
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // From the end, so the rows still to go keep their numbers; the store's
    // gap then moves only over the entries between two runs.
    for (qsizetype end = sorted.size(); end > 0;) {
        qsizetype first = end - 1;
        while (first > 0 && sorted[first - 1] == sorted[first] - 1)
            --first;
        const int from = sorted[first];
        const int to = sorted[end - 1];
        beginRemoveRows({}, from, to);
        entries_.remove(from, to - from + 1);
        endRemoveRows();
        end = first;
    }
}

bool PlaylistModel::insertRows(const QList<int> &rows, const PlaylistEntries &entries)
{
    if (rows.size() != entries.size())
        return false;
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (rows[i] < 0 || rows[i] > count() + i || (i > 0 && rows[i] <= rows[i - 1]))
            return false;
    for (qsizetype first = 0; first < rows.size();) {
        qsizetype end = first + 1;
        while (end < rows.size() && rows[end] == rows[end - 1] + 1)
            ++end;
        beginInsertRows({}, rows[first], rows[end - 1]);
        entries_.insert(rows[first], entries, first, end - first);
        endInsertRows();
        first = end;
    }
    return true;
}

QList<int> PlaylistModel::moveOrder(int count, const QList<int> &rows, int before)
{
    std::vector<char> moving(static_cast<size_t>(std::max(count, 0)), 0);
    for (const int row : rows)
        if (row >= 0 && row < count)
            moving[static_cast<size_t>(row)] = 1;
    QList<int> order;
    QList<int> moved;
    order.reserve(count);
    int at = 0; // where the moved block goes among the entries that stay
    for (int row = 0; row < count; ++row) {
        if (moving[static_cast<size_t>(row)]) {
            moved.append(row);
            continue;
        }
        if (row < before)
            ++at;
        order.append(row);
    }
    order.insert(at, moved.size(), 0);
    std::copy(moved.cbegin(), moved.cend(), order.begin() + at);
    return order;
}

void PlaylistModel::moveRows(const QList<int> &rows, int before)
{
    reorder(moveOrder(count(), rows, before));
}

bool PlaylistModel::reorder(const QList<int> &order)
{
    if (order.size() != count())
        return false;
    QList<int> newRow(count(), -1);
    bool same = true;
    for (int i = 0; i < order.size(); ++i) {
        const int from = order[i];
        if (from < 0 || from >= count() || newRow[from] != -1)
            return false;
        newRow[from] = i;
        same = same && from == i;
    }
    if (same)
        return true;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &index : before)
        after.append(index.isValid() ? createIndex(newRow[index.row()], index.column()) : QModelIndex());
    changePersistentIndexList(before, after);
    entries_.permute(order);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    return true;
}

void PlaylistModel::clear()
{
    if (entries_.isEmpty())
        return;
    beginResetModel();
    entries_.clear();
    endResetModel();
}

} // namespace lumora
