#pragma once

#include <QAbstractListModel>
#include <QStringList>

namespace lumora {

// The playlist: display names and their addresses (`dzlist`), two lists that
// every change edits at the same position so they always have equal length.
class PlaylistModel : public QAbstractListModel
{
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    int count() const { return static_cast<int>(dzlist_.size()); }
    const QString &name(int i) const { return names_.at(i); }
    const QString &address(int i) const { return dzlist_.at(i); }
    const QStringList &names() const { return names_; }
    const QStringList &dzlist() const { return dzlist_; }

    void append(const QString &name, const QString &address);
    // Appends a batch as one model change, so a view sees one insertion.
    void append(QStringList names, QStringList addresses);
    void setEntry(int i, const QString &name, const QString &address);
    void removeAt(int i);
    void clear();

private:
    QStringList names_;
    QStringList dzlist_;
};

} // namespace lumora
