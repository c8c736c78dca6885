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

    // Edits of many entries at once. Every persistent index follows its
    // entry (the playing one, the selection, the resume place).
    using QAbstractListModel::insertRows;
    using QAbstractListModel::moveRows;
    using QAbstractListModel::removeRows;
    // The entries at `rows` (each in range), in that order, with their bytes.
    PlaylistEntries entriesAt(const QList<int> &rows) const;
    // Removes the entries at `rows`, given in any order (repeats and rows
    // out of range ignored): one removal per contiguous run, from the last;
    // past a few dozen runs, one layout change with fewer rows.
    void removeRows(const QList<int> &rows);
    // The removal's inverse: `entries` become the rows `rows` (ascending, as
    // they are once inserted), one insertion per contiguous run (past a few
    // dozen, one layout change). False, and nothing inserted, when the rows
    // cannot be those of such a list.
    bool insertRows(const QList<int> &rows, const PlaylistEntries &entries);
    // The entries at `rows`, in list order, together before entry `before`
    // (count() for the end), as one layout change.
    void moveRows(const QList<int> &rows, int before);
    // Row i takes the entry that was at row order[i]. False, and nothing
    // changed, unless `order` holds every row once.
    bool reorder(const QList<int> &order);
    // The order moveRows(rows, before) gives a list of `count` entries.
    static QList<int> moveOrder(int count, const QList<int> &rows, int before);

    // The entry being played (or last played), shown in bold. It follows its
    // entry when others are removed; removing the entry itself clears it.
    void setCurrentEntry(int i);
    int currentEntry() const { return current_.isValid() ? current_.row() : -1; }

private:
    PlaylistEntries entries_;
    QPersistentModelIndex current_;
};

} // namespace lumora
