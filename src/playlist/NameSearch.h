#pragma once

#include "text/Pinyin.h"

#include <QObject>
#include <QPointer>

#include <optional>
#include <vector>

class QAbstractItemModel;

namespace lumora {

// Finding a list's entries by what the user types, through the pinyin
// matcher, over the names a model shows (its display texts in column 0).
// Each name is prepared for the matcher when first searched and forgotten
// when its row changes, so a search over a long list prepares each name once.
class NameSearch : public QObject
{
    Q_OBJECT

public:
    explicit NameSearch(QObject *parent = nullptr);

    void setModel(QAbstractItemModel *model);

    // The first row from `from` on whose name matches `query`, going on from
    // the top after the last row up to the row before `from`; -1 when none
    // does (or the list is empty). A `from` outside the list starts at the top.
    int findFrom(const text::PinyinQuery &query, int from) const;

private:
    const text::PinyinIndex &indexOf(int row) const;
    void forget(int first, int last);

    QPointer<QAbstractItemModel> model_;
    mutable std::vector<std::optional<text::PinyinIndex>> names_;
};

} // namespace lumora
