/*
 * Announces each change of the entry store to the attached views. The row range is worked out from
 * the count before the store changes, and the change itself lies between the begin and end calls.
 * Those calls also let Qt move or invalidate current_, a persistent index, along with its row.
 */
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
    // An empty batch would announce a last row that lies before the first.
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
    // Clamped before the announcement, so the rows announced are the rows the store fills.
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
    // A copy of the old index, since both the row that loses the bold font and the one that gains
    // it must be repainted.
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

void PlaylistModel::clear()
{
    if (entries_.isEmpty())
        return;
    // A reset invalidates persistent indexes, so currentEntry() gives -1 afterwards.
    beginResetModel();
    entries_.clear();
    endResetModel();
}

} // namespace lumora
