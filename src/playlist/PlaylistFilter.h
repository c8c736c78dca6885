#pragma once

#include "text/Pinyin.h"

#include <QAbstractProxyModel>
#include <QPersistentModelIndex>
#include <QTimer>

#include <vector>

namespace lumora {

class PlaylistTable;

// The playlist window's view of the table: the entries matching what is
// typed in the filter box, sorted by a column. A sort only orders the view;
// viewOrder() gives that order for saving it as the list's own.
//
// The filter is the pinyin matcher over the name, title, artist and album,
// each on its own: a query never spans two of them. While the user types on,
// only the rows that matched the shorter query are tested again, and the
// texts are prepared for the matcher ahead, while the program is idle.
//
// Sorting is stable: rows with equal values keep the list's order, and rows
// without a value (blank, not yet known) come last in either direction.
//
// The sorted order of all rows is kept, so a keystroke only picks the rows
// to show from it, and a changed row is merged back into it; a change of
// filter, sort or rows reaches views as one change of layout. (Qt's own sort
// and filter proxy sorts the shown rows again at each keystroke and removes
// hidden ones run by run: far too slow over 65,535 rows.)
class PlaylistFilter : public QAbstractProxyModel
{
    Q_OBJECT

public:
    explicit PlaylistFilter(PlaylistTable *table, QObject *parent = nullptr);

    void setFilterText(const QString &typed);
    QString filterText() const { return typed_; }
    // Every row of the list in the sorted order, also those the filter hides;
    // the list's own order when unsorted.
    QList<int> viewOrder() const;
    // -1: unsorted.
    int sortColumn() const { return sortColumn_; }
    Qt::SortOrder sortOrder() const { return sortOrder_; }

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;

private:
    bool matches(int row) const;
    // Every row tested anew against what is typed.
    void matchAll();
    bool accepted(int row) const { return typed_.isEmpty() || matched_[std::size_t(row)]; }
    // Whether `left` comes before `right` in the current sort.
    bool precedes(int left, int right) const;
    // The order of all rows made anew; `rows` merged into the order of the others.
    void makeOrder();
    void mergeIntoOrder(std::vector<int> rows);

    // Around every change of what is shown: persistent indexes kept as the
    // table's, then placed again.
    void beginChange();
    void endChange();
    void connectTable();

    // Prepares the matcher's texts a few rows at a time while the program is
    // idle, so the first keystroke over a long list finds them made.
    void prepareFrom(int row);
    void prepareSome();

    PlaylistTable *table_;
    QString typed_;
    text::PinyinQuery query_;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;

    std::vector<int> order_;    // all rows of the table, as sorted
    std::vector<int> shown_;    // row of this model -> row of the table
    std::vector<int> place_;    // row of the table -> row of this model, -1: hidden
    std::vector<char> matched_; // per row of the table: matches the query

    QModelIndexList changing_;
    QList<QPersistentModelIndex> changingSource_;
    bool inChange_ = false;

    QTimer prepare_;
    int prepareNext_ = 0;
};

} // namespace lumora
