/*
 * Edits a store of playlist entries and announces each edit in the order Qt's model protocol
 * needs: a begin signal, the change to the store, then the end signal. Edits of scattered rows are
 * first cut into contiguous runs; a few runs become ordinary row insertions or removals, while
 * many become a single layout change for which the persistent indexes are renumbered here by hand.
 * The playing entry is itself held as a persistent index, so that renumbering, or Qt's own for row
 * insertions and removals, carries it along.
 */
#include "playlist/PlaylistModel.h"

#include <QFont>

#include <algorithm>

namespace lumora {

int PlaylistModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invalid root has rows, so a valid parent must report none or views
    // would look for children.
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
    // The last row passed to Qt is inclusive, hence the -1: three entries added to a list of five
    // are announced as rows 5 to 7.
    beginInsertRows({}, count(), count() + static_cast<int>(entries.size()) - 1);
    entries_.append(std::move(entries));
    endInsertRows();
}

void PlaylistModel::insert(int row, const PlaylistEntries &entries)
{
    if (entries.isEmpty())
        return;
    // An out-of-range row is moved to the nearest end, so -1 inserts at the top.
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
    // Copied before current_ is overwritten, as the old row must be repainted too or it would stay
    // bold.
    const QModelIndex old = current_;
    // A row outside the list, such as -1, leaves no entry marked.
    current_ = i >= 0 && i < count() ? QPersistentModelIndex(index(i)) : QPersistentModelIndex();
    if (old.isValid())
        emit dataChanged(old, old, {Qt::FontRole});
    if (current_.isValid())
        emit dataChanged(current_, current_, {Qt::FontRole});
}

void PlaylistModel::removeAt(int i)
{
    // Precondition: i is an existing row; it is passed on unchecked.
    beginRemoveRows({}, i, i);
    entries_.removeAt(i);
    endRemoveRows();
}

PlaylistEntries PlaylistModel::entriesAt(const QList<int> &rows) const
{
    return entries_.copyOf(rows);
}

namespace {

// Past this many runs an edit is one layout change: a sorted view redoes its
// whole mapping, and the model every persistent index, at each run (30,000
// scattered rows cost seconds), but once for a layout change.
constexpr qsizetype ManyRuns = 32;

// The runs of ascending `rows`: [first, end) positions in `rows`.
QList<std::pair<qsizetype, qsizetype>> runsOf(const QList<int> &rows)
{
    // For rows 2, 3, 4, 9 this gives [0, 3) and [3, 4): a run ends where the next row is not
    // exactly one higher.
    QList<std::pair<qsizetype, qsizetype>> runs;
    for (qsizetype first = 0; first < rows.size();) {
        qsizetype end = first + 1;
        while (end < rows.size() && rows[end] == rows[end - 1] + 1)
            ++end;
        runs.append({first, end});
        first = end;
    }
    return runs;
}

} // namespace

void PlaylistModel::removeRows(const QList<int> &rows)
{
    QList<int> sorted;
    sorted.reserve(rows.size());
    for (const int row : rows)
        if (row >= 0 && row < count())
            sorted.append(row);
    // Both runsOf and the binary search below need ascending rows without repeats.
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    const auto runs = runsOf(sorted);
    if (runs.size() > ManyRuns) {
        emit layoutAboutToBeChanged();
        // Read only after the signal, because listeners may create persistent indexes in answer to
        // it, and those must be renumbered as well.
        const QModelIndexList before = persistentIndexList();
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex &index : before) {
            // The number of removed rows before this one is how far it moves up. With rows 2 and 5
            // removed, row 7 becomes 5, and row 5 itself gets an invalid index.
            const auto at = std::lower_bound(sorted.cbegin(), sorted.cend(), index.row());
            const bool removed = at != sorted.cend() && *at == index.row();
            after.append(removed ? QModelIndex()
                                 : createIndex(index.row() - static_cast<int>(at - sorted.cbegin()), index.column()));
        }
        changePersistentIndexList(before, after);
        // From the end, so the store's gap moves over each entry once.
        for (auto run = runs.crbegin(); run != runs.crend(); ++run)
            entries_.remove(sorted[run->first], run->second - run->first);
        emit layoutChanged();
        return;
    }
    // From the end, so the rows still to go keep their numbers.
    for (auto run = runs.crbegin(); run != runs.crend(); ++run) {
        const int from = sorted[run->first];
        // The run's end is exclusive, while Qt wants the last row itself.
        const int to = sorted[run->second - 1];
        beginRemoveRows({}, from, to);
        entries_.remove(from, to - from + 1);
        endRemoveRows();
    }
}

bool PlaylistModel::insertRows(const QList<int> &rows, const PlaylistEntries &entries)
{
    if (rows.size() != entries.size())
        return false;
    // Rows must strictly ascend, and row i may exceed the old count by at most i, the entries
    // inserted before it. With five entries, rows 5 and 6 are accepted, but 6 alone would leave a
    // gap.
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (rows[i] < 0 || rows[i] > count() + i || (i > 0 && rows[i] <= rows[i - 1]))
            return false;
    const auto runs = runsOf(rows);
    if (runs.size() > ManyRuns) {
        emit layoutAboutToBeChanged();
        // Entry i goes after rows[i] - i of the entries there now.
        QList<int> before(rows.size());
        // For rows 2, 3, 7 this gives 2, 2, 5. An old row moves down by how many of these are not
        // above it: row 2 becomes 4 and row 5 becomes 8.
        for (qsizetype i = 0; i < rows.size(); ++i)
            before[i] = rows[i] - static_cast<int>(i);
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex &index : from) {
            const auto ahead = std::upper_bound(before.cbegin(), before.cend(), index.row()) - before.cbegin();
            to.append(createIndex(index.row() + static_cast<int>(ahead), index.column()));
        }
        changePersistentIndexList(from, to);
        // From the front, since the rows are final numbers and hold only once the earlier runs are
        // in place.
        for (const auto &[first, end] : runs)
            entries_.insert(rows[first], entries, first, end - first);
        emit layoutChanged();
        return true;
    }
    for (const auto &[first, end] : runs) {
        beginInsertRows({}, rows[first], rows[end - 1]);
        entries_.insert(rows[first], entries, first, end - first);
        endInsertRows();
    }
    return true;
}

QList<int> PlaylistModel::moveOrder(int count, const QList<int> &rows, int before)
{
    // One flag per row makes repeats in `rows` harmless and yields the moved entries in list
    // order.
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
        // Counts only the staying entries ahead of the target. With five entries, rows 1 and 3
        // moved before 4 give at = 2 and the order 0, 2, 1, 3, 4.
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
    // The inverse of `order`, by old row. A slot already filled reveals a repeat; with the sizes
    // equal and no repeats, no row can be missing.
    QList<int> newRow(count(), -1);
    bool same = true;
    for (int i = 0; i < order.size(); ++i) {
        const int from = order[i];
        if (from < 0 || from >= count() || newRow[from] != -1)
            return false;
        newRow[from] = i;
        same = same && from == i;
    }
    // An order that changes nothing succeeds without disturbing the views.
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
    // The reset invalidates the persistent indexes, so the playing entry is cleared too.
    beginResetModel();
    entries_.clear();
    endResetModel();
}

} // namespace lumora
