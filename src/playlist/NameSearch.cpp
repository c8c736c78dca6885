/*
 * Searches the rows of a Qt model by typed pinyin, keeping one optional prepared name per
 * top-level row. setModel() binds the model and sizes that cache; the model's signals then shift,
 * empty or rebuild the slots so that slot i stays with row i. findFrom() walks the rows and has
 * indexOf() fill the empty slots it meets, so the cache grows during const searches.
 */
#include "playlist/NameSearch.h"

#include <QAbstractItemModel>

#include <algorithm>

namespace lumora {

NameSearch::NameSearch(QObject *parent) : QObject(parent)
{}

void NameSearch::setModel(QAbstractItemModel *model)
{
    // Signals of the former model would otherwise go on shifting slots that now belong to the new
    // one.
    if (model_)
        disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    names_.clear();
    if (!model)
        return;
    names_.resize(model->rowCount());
    // An insertion opens empty slots, rows 2 to 4 giving three at position 2, while the names
    // below keep their preparation.
    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &parent, int first, int last) {
        if (!parent.isValid() && first <= static_cast<int>(names_.size()))
            names_.insert(names_.begin() + first, last - first + 1, std::nullopt);
    });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &parent, int first, int last) {
        if (!parent.isValid() && last < static_cast<int>(names_.size()))
            names_.erase(names_.begin() + first, names_.begin() + last + 1);
    });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                if (!topLeft.parent().isValid() && topLeft.column() == 0)
                    forget(topLeft.row(), bottomRight.row());
            });
    // Anything that rearranges rows starts over.
    const auto restart = [this] { names_.assign(model_ ? model_->rowCount() : 0, std::nullopt); };
    connect(model, &QAbstractItemModel::modelReset, this, restart);
    connect(model, &QAbstractItemModel::layoutChanged, this, restart);
    connect(model, &QAbstractItemModel::rowsMoved, this, restart);
}

void NameSearch::forget(int first, int last)
{
    for (int row = std::max(first, 0); row <= last && row < static_cast<int>(names_.size()); ++row)
        names_[row].reset();
}

// Expects a bound model and a `row` within the cache, which findFrom() ensures first; the
// reference lasts until the cache next changes.
const text::PinyinIndex &NameSearch::indexOf(int row) const
{
    std::optional<text::PinyinIndex> &name = names_[row];
    if (!name)
        name.emplace(model_->index(row, 0).data(Qt::DisplayRole).toString());
    return *name;
}

int NameSearch::findFrom(const text::PinyinQuery &query, int from) const
{
    if (!model_)
        return -1;
    // Should a change have come past unseen, start over rather than read
    // beyond the list.
    if (static_cast<int>(names_.size()) != model_->rowCount())
        names_.assign(model_->rowCount(), std::nullopt);
    const int count = static_cast<int>(names_.size());
    if (from < 0 || from >= count)
        from = 0;
    // From row 3 of 5 the order is 3, 4, 0, 1, 2.
    for (int i = 0; i < count; ++i) {
        const int row = (from + i) % count;
        if (text::pinyinMatches(indexOf(row), query))
            return row;
    }
    return -1;
}

} // namespace lumora
