#pragma once

#include "playlist/PlaylistEntries.h"

#include <QAbstractListModel>

namespace lumora {

// The playlist as the list box shows it: each row an entry's display name.
// Names and addresses (`addresses`) live together in one store, so every change
// adds, removes or edits both at the same position.
class PlaylistModel : public QAbstractListModel
{
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    int count() const { return static_cast<int>(entries_.size()); }
    QString name(int i) const { return entries_.name(i); }
    QString address(int i) const { return entries_.address(i); }
    const PlaylistEntries &entries() const { return entries_; }
    QStringList names() const { return entries_.names(); }
    QStringList addresses() const { return entries_.addresses(); }

    void append(const QString &name, const QString &address);
    // Appends a batch as one model change, so a view sees one insertion.
    void append(PlaylistEntries entries);
    // A batch before row `row` (at the end for count()), as one insertion.
    void insert(int row, const PlaylistEntries &entries);
    void setEntry(int i, const QString &name, const QString &address);
    void removeAt(int i);
    void clear();

    // The entry being played (or last played), shown in bold. It follows its
    // entry when others are removed; removing the entry itself clears it.
    void setCurrentEntry(int i);
    int currentEntry() const { return current_.isValid() ? current_.row() : -1; }

private:
    PlaylistEntries entries_;
    QPersistentModelIndex current_;
};

} // namespace lumora
