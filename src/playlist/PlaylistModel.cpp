#include "playlist/PlaylistModel.h"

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
        return names_.at(index.row());
    return {};
}

void PlaylistModel::append(const QString &name, const QString &address)
{
    beginInsertRows({}, count(), count());
    names_.append(name);
    dzlist_.append(address);
    endInsertRows();
}

void PlaylistModel::append(QStringList names, QStringList addresses)
{
    Q_ASSERT(names.size() == addresses.size());
    if (addresses.isEmpty())
        return;
    beginInsertRows({}, count(), count() + static_cast<int>(addresses.size()) - 1);
    if (dzlist_.isEmpty()) {
        names_ = std::move(names);
        dzlist_ = std::move(addresses);
    } else {
        names_.append(std::move(names));
        dzlist_.append(std::move(addresses));
    }
    endInsertRows();
}

void PlaylistModel::setEntry(int i, const QString &name, const QString &address)
{
    names_[i] = name;
    dzlist_[i] = address;
    const QModelIndex at = index(i);
    emit dataChanged(at, at);
}

void PlaylistModel::removeAt(int i)
{
    beginRemoveRows({}, i, i);
    names_.removeAt(i);
    dzlist_.removeAt(i);
    endRemoveRows();
}

void PlaylistModel::clear()
{
    if (dzlist_.isEmpty())
        return;
    beginResetModel();
    names_.clear();
    dzlist_.clear();
    endResetModel();
}

} // namespace lumora
