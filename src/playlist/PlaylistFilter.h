#pragma once

#include "text/Pinyin.h"

#include <QSortFilterProxyModel>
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
class PlaylistFilter : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit PlaylistFilter(PlaylistTable *table, QObject *parent = nullptr);

    void setFilterText(const QString &typed);
    QString filterText() const { return typed_; }
    // Every row of the list in the sorted order, also those the filter hides;
    // the list's own order when unsorted.
    QList<int> viewOrder() const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    bool matches(int row) const;
    // Prepares the matcher's texts a few rows at a time while the program is
    // idle, so the first keystroke over a long list finds them made.
    void prepareFrom(int row);
    void prepareSome();
    // Whether `left` comes before `right` in the current sort.
    bool precedes(int left, int right, int column, Qt::SortOrder order) const;

    PlaylistTable *table_;
    QString typed_;
    text::PinyinQuery query_;
    // Per row of the table, whether it matched the last query; kept while
    // no row is added, removed or moved, so a longer query tests only these.
    mutable std::vector<char> matched_;
    bool matchedValid_ = false;
    bool narrowing_ = false;
    QTimer prepare_;
    int prepareNext_ = 0;
};

} // namespace lumora
