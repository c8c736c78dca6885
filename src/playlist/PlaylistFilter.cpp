/*
 * Turns the table's rows into a filtered, sorted list in two stages: order_ ranks all rows, and
 * endChange() walks it to fill shown_ and place_, the two directions of the mapping, with the rows
 * that match. Outside a reset, a change runs between beginChange(), which has to come while the
 * old mapping still holds, and endChange(); matched_ and order_ are brought up to date in between.
 * A zero-interval timer has the table prepare its filter texts in short turns.
 */
#include "playlist/PlaylistFilter.h"

#include "playlist/PlaylistTable.h"

#include <QElapsedTimer>

#include <algorithm>
#include <numeric>

namespace lumora {

PlaylistFilter::PlaylistFilter(PlaylistTable *table, QObject *parent) : QAbstractProxyModel(parent), table_(table)
{
    QAbstractProxyModel::setSourceModel(table);
    matched_.assign(std::size_t(table->rowCount()), 1);
    makeOrder();
    // Unsorted and unfiltered, row i stands at place i, so one list serves all three.
    shown_ = order_;
    place_ = order_;
    connectTable();
    prepare_.setSingleShot(true);
    prepare_.setInterval(0);
    connect(&prepare_, &QTimer::timeout, this, &PlaylistFilter::prepareSome);
    prepareFrom(0);
}

QModelIndex PlaylistFilter::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex PlaylistFilter::parent(const QModelIndex &) const
{
    return {};
}

int PlaylistFilter::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(shown_.size());
}

int PlaylistFilter::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : table_->columnCount();
}

bool PlaylistFilter::hasChildren(const QModelIndex &parent) const
{
    return !parent.isValid() && !shown_.empty();
}

QVariant PlaylistFilter::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Columns are the same in both models, so the table is asked directly. The base class maps a
    // section through an index in the first row, and there is none when the filter hides every
    // row.
    if (orientation == Qt::Horizontal)
        return table_->headerData(section, orientation, role);
    return QAbstractProxyModel::headerData(section, orientation, role);
}

QModelIndex PlaylistFilter::mapToSource(const QModelIndex &proxyIndex) const
{
    if (!proxyIndex.isValid() || proxyIndex.row() >= rowCount())
        return {};
    return table_->index(shown_[std::size_t(proxyIndex.row())], proxyIndex.column());
}

QModelIndex PlaylistFilter::mapFromSource(const QModelIndex &sourceIndex) const
{
    // A table row beyond place_ is one the mapping does not know yet, as between an insertion and
    // the endChange() that follows it.
    if (!sourceIndex.isValid() || sourceIndex.row() >= int(place_.size()))
        return {};
    const int row = place_[std::size_t(sourceIndex.row())];
    return row < 0 ? QModelIndex() : index(row, sourceIndex.column());
}

bool PlaylistFilter::matches(int row) const
{
    for (int field = 0; field < PlaylistTable::FilterFieldCount; ++field)
        if (text::pinyinMatches(table_->filterIndex(row, PlaylistTable::FilterField(field)), query_))
            return true;
    return false;
}

void PlaylistFilter::setFilterText(const QString &typed)
{
    if (typed == typed_)
        return;
    // Every row matching a query also matches each beginning of it.
    const bool narrowing = !typed_.isEmpty() && typed.startsWith(typed_);
    beginChange();
    typed_ = typed;
    query_ = text::PinyinQuery(typed);
    // Cleared text leaves matched_ as it was: accepted() ignores it while nothing is typed, and
    // the next text does not count as narrowing, so it tests every row. Going from "a" to "ab"
    // tests just the rows that "a" kept.
    if (!typed_.isEmpty())
        for (std::size_t row = 0; row < matched_.size(); ++row)
            if (!narrowing || matched_[row])
                matched_[row] = matches(int(row));
    endChange();
}

void PlaylistFilter::matchAll()
{
    matched_.assign(std::size_t(table_->rowCount()), 1);
    if (!typed_.isEmpty())
        for (std::size_t row = 0; row < matched_.size(); ++row)
            matched_[row] = matches(int(row));
}

bool PlaylistFilter::precedes(int left, int right) const
{
    const bool leftHas = table_->hasSortValue(left, sortColumn_);
    const bool rightHas = table_->hasSortValue(right, sortColumn_);
    // Decided before the direction is looked at, so blanks stay last in a descending sort too.
    if (leftHas != rightHas)
        return leftHas;
    if (leftHas) {
        const int c = table_->compareRows(left, right, sortColumn_);
        if (c != 0)
            return sortOrder_ == Qt::AscendingOrder ? c < 0 : c > 0;
    }
    // The row number settles ties in both directions, since std::sort by itself does not keep
    // equal rows in order.
    return left < right;
}

void PlaylistFilter::makeOrder()
{
    const int count = table_->rowCount();
    order_.resize(std::size_t(count));
    std::iota(order_.begin(), order_.end(), 0);
    if (sortColumn_ < 0)
        return;
    // Each row's value read once, then sorted by value alone: far cheaper
    // than going through the table for every comparison.
    const int column = sortColumn_;
    const bool descending = sortOrder_ == Qt::DescendingOrder;
    std::vector<int> blank;
    order_.clear();
    if (PlaylistTable::isNumberColumn(column)) {
        std::vector<std::pair<qint64, int>> values;
        values.reserve(std::size_t(count));
        for (int row = 0; row < count; ++row) {
            // Below zero means no value. Negating for a descending sort lets the pairs sort
            // upwards with ties still by rising row: 5, 9, 5 in rows 0 to 2 become (-5, 0), (-9,
            // 1), (-5, 2) and give rows 1, 0, 2.
            const qint64 value = table_->numberValue(row, column);
            if (value < 0)
                blank.push_back(row);
            else
                values.emplace_back(descending ? -value : value, row);
        }
        std::sort(values.begin(), values.end());
        for (const auto &value : values)
            order_.push_back(value.second);
    } else {
        std::vector<std::pair<const QCollatorSortKey *, int>> keys;
        keys.reserve(std::size_t(count));
        for (int row = 0; row < count; ++row) {
            if (const QCollatorSortKey *key = table_->textKey(row, column))
                keys.emplace_back(key, row);
            else
                blank.push_back(row);
        }
        std::sort(keys.begin(), keys.end(), [descending](const auto &a, const auto &b) {
            const int c = a.first->compare(*b.first);
            if (c != 0)
                return descending ? c > 0 : c < 0;
            return a.second < b.second;
        });
        for (const auto &key : keys)
            order_.push_back(key.second);
    }
    order_.insert(order_.end(), blank.begin(), blank.end());
}

// When sorted, order_ must already lack `rows` and follow the table's current numbering, as
// std::merge needs two sorted inputs. Only `rows` is sorted; the others are passed over once.
void PlaylistFilter::mergeIntoOrder(std::vector<int> rows)
{
    if (sortColumn_ < 0) {
        order_.resize(std::size_t(table_->rowCount()));
        std::iota(order_.begin(), order_.end(), 0);
        return;
    }
    const auto before = [this](int a, int b) { return precedes(a, b); };
    std::sort(rows.begin(), rows.end(), before);
    std::vector<int> merged;
    merged.reserve(order_.size() + rows.size());
    std::merge(order_.begin(), order_.end(), rows.begin(), rows.end(), std::back_inserter(merged), before);
    order_ = std::move(merged);
}

void PlaylistFilter::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= PlaylistTable::ColumnCount)
        column = -1;
    beginChange();
    sortColumn_ = column;
    sortOrder_ = order;
    makeOrder();
    endChange();
}

QList<int> PlaylistFilter::viewOrder() const
{
    return QList<int>(order_.begin(), order_.end());
}

void PlaylistFilter::beginChange()
{
    if (inChange_)
        return;
    inChange_ = true;
    emit layoutAboutToBeChanged();
    // Taken after the signal, because views may make persistent indexes in answer to it.
    changing_ = persistentIndexList();
    changingSource_.clear();
    changingSource_.reserve(changing_.size());
    // Persistent indexes of the table follow its rows through the change, so endChange() can find
    // where each one went.
    for (const QModelIndex &at : std::as_const(changing_))
        changingSource_.append(QPersistentModelIndex(mapToSource(at)));
}

void PlaylistFilter::endChange()
{
    shown_.clear();
    // With order_ 2, 0, 1 and row 0 hidden, shown_ becomes 2, 1 and place_ becomes -1, 1, 0.
    place_.assign(std::size_t(table_->rowCount()), -1);
    for (const int row : order_)
        if (accepted(row)) {
            place_[std::size_t(row)] = int(shown_.size());
            shown_.push_back(row);
        }
    if (!inChange_)
        return;
    QModelIndexList now;
    now.reserve(changing_.size());
    // A row that was removed or is now hidden gives an invalid index, which ends the persistent
    // index held on it.
    for (const QPersistentModelIndex &at : std::as_const(changingSource_))
        now.append(at.isValid() ? mapFromSource(at) : QModelIndex());
    changePersistentIndexList(changing_, now);
    changing_.clear();
    changingSource_.clear();
    inChange_ = false;
    emit layoutChanged();
}

void PlaylistFilter::connectTable()
{
    const auto begin = [this] { beginChange(); };
    connect(table_, &QAbstractItemModel::rowsAboutToBeInserted, this, begin);
    connect(table_, &QAbstractItemModel::rowsAboutToBeRemoved, this, begin);
    connect(table_, &QAbstractItemModel::rowsAboutToBeMoved, this, begin);
    connect(table_, &QAbstractItemModel::layoutAboutToBeChanged, this, begin);

    connect(table_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
        const int added = last - first + 1;
        matched_.insert(matched_.begin() + first, std::size_t(added), 1);
        std::vector<int> rows;
        for (int row = first; row <= last; ++row) {
            if (!typed_.isEmpty())
                matched_[std::size_t(row)] = matches(row);
            rows.push_back(row);
        }
        // Old rows are renumbered before the merge, which compares them through the table's new
        // numbering: with 2 rows inserted at 3, the old row 3 becomes 5.
        for (int &row : order_)
            if (row >= first)
                row += added;
        // A long batch (an import, a list opened) sorts faster all at once.
        if (added > 1024)
            makeOrder();
        else
            mergeIntoOrder(std::move(rows));
        endChange();
        prepareFrom(first);
    });
    connect(table_, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first, int last) {
        const int removed = last - first + 1;
        matched_.erase(matched_.begin() + first, matched_.begin() + last + 1);
        // The remaining rows keep their relative order, so no sort is needed; after rows 2 to 4
        // are removed, row 7 becomes 4.
        std::erase_if(order_, [first, last](int row) { return row >= first && row <= last; });
        for (int &row : order_)
            if (row > last)
                row -= removed;
        endChange();
    });
    connect(table_, &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex &, int first, int last, const QModelIndex &, int before) {
                const auto begin = matched_.begin();
                // `before` counts rows as they were before the move. Moving row 3 before row 1
                // turns the flags of rows 1, 2, 3 into those of 3, 1, 2; the texts are unchanged,
                // so no row is tested.
                if (before < first)
                    std::rotate(begin + before, begin + first, begin + last + 1);
                else
                    std::rotate(begin + first, begin + last + 1, begin + before);
                // Ties follow the list's new order.
                makeOrder();
                endChange();
            });
    connect(table_, &QAbstractItemModel::layoutChanged, this, [this] {
        // Which row went where is not told: tested and sorted anew.
        matchAll();
        makeOrder();
        endChange();
        prepareFrom(0);
    });
    connect(table_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(table_, &QAbstractItemModel::modelReset, this, [this] {
        matchAll();
        makeOrder();
        // No change was begun for a reset, so this only rebuilds the mapping, which has to be
        // ready before endResetModel() makes views read it.
        endChange();
        endResetModel();
        prepareFrom(0);
    });
    connect(table_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
                const int first = topLeft.row(), last = bottomRight.row();
                prepareFrom(first);
                // The playing mark alone moves no row.
                if (!roles.contains(Qt::FontRole)) {
                    std::vector<int> rows;
                    bool refilter = false;
                    for (int row = first; row <= last; ++row) {
                        rows.push_back(row);
                        if (!typed_.isEmpty() && matches(row) != bool(matched_[std::size_t(row)]))
                            refilter = true;
                    }
                    // A new sort is needed only if the changed columns cover the sort column;
                    // columns up to Number are left out.
                    const bool resort = sortColumn_ > PlaylistTable::Number && topLeft.column() <= sortColumn_ &&
                                        sortColumn_ <= bottomRight.column();
                    if (refilter || resort) {
                        beginChange();
                        if (refilter)
                            for (const int row : rows)
                                matched_[std::size_t(row)] = matches(row);
                        if (resort) {
                            // The changed rows leave order_ before the merge: their new values may
                            // not fit where they stand, and they would otherwise be listed twice.
                            std::erase_if(order_, [first, last](int row) { return row >= first && row <= last; });
                            mergeIntoOrder(std::move(rows));
                        }
                        endChange();
                    }
                }
                // The rows shown among them, one change per run.
                std::vector<int> shown;
                // Uses the mapping as it is after any reordering above. Shown rows 2, 3, 4 and 7
                // are reported as 2 to 4 and 7 to 7.
                for (int row = first; row <= last; ++row)
                    if (place_[std::size_t(row)] >= 0)
                        shown.push_back(place_[std::size_t(row)]);
                std::sort(shown.begin(), shown.end());
                for (std::size_t i = 0; i < shown.size();) {
                    std::size_t j = i;
                    while (j + 1 < shown.size() && shown[j + 1] == shown[j] + 1)
                        ++j;
                    emit dataChanged(index(shown[i], topLeft.column()), index(shown[j], bottomRight.column()), roles);
                    i = j + 1;
                }
            });
}

void PlaylistFilter::prepareFrom(int row)
{
    // A pending run goes back to the earliest row asked for: waiting at 500, a change at row 20
    // makes it resume from 20, while one at row 800 leaves it at 500.
    prepareNext_ = prepare_.isActive() ? std::min(prepareNext_, row) : row;
    if (prepareNext_ < table_->rowCount())
        prepare_.start();
}

void PlaylistFilter::prepareSome()
{
    // A few milliseconds a turn: the window stays responsive meanwhile.
    constexpr qint64 TurnNs = 4'000'000;
    QElapsedTimer clock;
    clock.start();
    const int count = table_->rowCount();
    while (prepareNext_ < count) {
        // Called for its effect in the table; the result is dropped.
        table_->filterIndex(prepareNext_++, PlaylistTable::NameField);
        // The clock is read once per 64 rows, so a turn may run a little past its limit.
        if (prepareNext_ % 64 == 0 && clock.nsecsElapsed() > TurnNs)
            break;
    }
    // Restarting the timer instead of looping on lets waiting events be handled between turns.
    if (prepareNext_ < count)
        prepare_.start();
}

} // namespace lumora
