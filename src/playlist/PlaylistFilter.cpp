#include "playlist/PlaylistFilter.h"

#include "playlist/PlaylistTable.h"

#include <QElapsedTimer>

#include <algorithm>
#include <numeric>

namespace lumora {

PlaylistFilter::PlaylistFilter(PlaylistTable *table, QObject *parent) : QSortFilterProxyModel(parent), table_(table)
{
    setSourceModel(table);
    prepare_.setSingleShot(true);
    prepare_.setInterval(0);
    connect(&prepare_, &QTimer::timeout, this, &PlaylistFilter::prepareSome);
    prepareFrom(0);
    const auto rowsChanged = [this] {
        matchedValid_ = false;
        prepareFrom(0);
    };
    connect(table, &QAbstractItemModel::rowsInserted, this, rowsChanged);
    connect(table, &QAbstractItemModel::rowsRemoved, this, rowsChanged);
    connect(table, &QAbstractItemModel::rowsMoved, this, rowsChanged);
    connect(table, &QAbstractItemModel::layoutChanged, this, rowsChanged);
    connect(table, &QAbstractItemModel::modelReset, this, rowsChanged);
    // Changed texts may match now: those rows are tested again.
    connect(table, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
        prepareFrom(topLeft.row());
        if (!matchedValid_)
            return;
        for (int row = topLeft.row(); row <= bottomRight.row() && row < int(matched_.size()); ++row)
            matched_[row] = 1;
    });
}

void PlaylistFilter::setFilterText(const QString &typed)
{
    if (typed == typed_)
        return;
    // Every name matching a query also matches each beginning of it.
    narrowing_ = matchedValid_ && !typed_.isEmpty() && typed.startsWith(typed_);
    typed_ = typed;
    query_ = text::PinyinQuery(typed);
    if (!narrowing_)
        matched_.assign(std::size_t(table_->rowCount()), 1);
    invalidateRowsFilter();
    narrowing_ = false;
    matchedValid_ = !query_.isEmpty();
}

void PlaylistFilter::prepareFrom(int row)
{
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
        table_->filterIndex(prepareNext_++, PlaylistTable::NameField);
        if (prepareNext_ % 64 == 0 && clock.nsecsElapsed() > TurnNs)
            break;
    }
    if (prepareNext_ < count)
        prepare_.start();
}

bool PlaylistFilter::matches(int row) const
{
    for (int field = 0; field < PlaylistTable::FilterFieldCount; ++field)
        if (text::pinyinMatches(table_->filterIndex(row, PlaylistTable::FilterField(field)), query_))
            return true;
    return false;
}

bool PlaylistFilter::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (sourceParent.isValid() || query_.isEmpty())
        return !sourceParent.isValid();
    const bool known = sourceRow < int(matched_.size());
    if (narrowing_ && known && !matched_[sourceRow])
        return false;
    const bool accepted = matches(sourceRow);
    if (known && matched_.size() == std::size_t(table_->rowCount()))
        matched_[sourceRow] = accepted;
    return accepted;
}

bool PlaylistFilter::precedes(int left, int right, int column, Qt::SortOrder order) const
{
    const bool leftHas = table_->hasSortValue(left, column);
    const bool rightHas = table_->hasSortValue(right, column);
    if (leftHas != rightHas)
        return leftHas;
    if (leftHas) {
        const int c = table_->compareRows(left, right, column);
        if (c != 0)
            return order == Qt::AscendingOrder ? c < 0 : c > 0;
    }
    return left < right;
}

bool PlaylistFilter::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    // A descending sort puts the rows in the reverse of this order; the
    // reverse of the wanted order keeps ties and blanks where they belong.
    const Qt::SortOrder order = sortOrder();
    if (order == Qt::AscendingOrder)
        return precedes(left.row(), right.row(), left.column(), order);
    return precedes(right.row(), left.row(), left.column(), order);
}

QList<int> PlaylistFilter::viewOrder() const
{
    QList<int> order(table_->rowCount());
    std::iota(order.begin(), order.end(), 0);
    const int column = sortColumn();
    if (column < 0 || column >= PlaylistTable::ColumnCount)
        return order;
    const Qt::SortOrder direction = sortOrder();
    std::sort(order.begin(), order.end(),
              [this, column, direction](int a, int b) { return precedes(a, b, column, direction); });
    return order;
}

} // namespace lumora
