#pragma once

#include "tags/SongFacts.h"
#include "text/Pinyin.h"

#include <QAbstractTableModel>
#include <QCollator>
#include <QHash>
#include <QPersistentModelIndex>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lumora {

class PlaylistModel;

// The playlist in columns, for the playlist window: a second view of the
// same PlaylistModel as the main window's list. Every change of the list is
// forwarded as the same change here, so both views agree row for row and
// persistent indexes (selection, current item) follow.
//
// The columns beside the name come from the song's facts, found through a
// lookup the owner gives; a row whose facts are unknown asks for them the
// first time a view reads it, gathered into one request per event-loop turn.
class PlaylistTable : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        Number,
        Name,
        Title,
        Artist,
        Album,
        Length,
        Format,
        Size,
        Address,
        ColumnCount
    };
    // The texts the filter matches, each on its own.
    enum FilterField
    {
        NameField,
        TitleField,
        ArtistField,
        AlbumField,
        FilterFieldCount
    };

    explicit PlaylistTable(PlaylistModel *list, QObject *parent = nullptr);
    ~PlaylistTable() override;

    PlaylistModel *list() const { return list_; }

    // `lookup`: the facts known of an address (nullptr while unknown);
    // `request`: asks for facts, `first` for the rows on screen.
    void setFacts(std::function<const SongFacts *(const QString &address)> lookup,
                  std::function<void(const QStringList &addresses, bool first)> request);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Sorting: whether a row has a value in `column` (blank texts and unknown
    // facts have none), and how two rows' values compare (both having one):
    // negative, zero or positive, numbers by value, texts in pinyin order.
    bool hasSortValue(int row, int column) const;
    int compareRows(int left, int right, int column) const;
    // The same values for sorting many rows at once: whether `column` holds
    // numbers; a number (-1: none), or a text's sort key (nullptr: none).
    static bool isNumberColumn(int column) { return column == Number || column == Length || column == Size; }
    qint64 numberValue(int row, int column) const;
    const QCollatorSortKey *textKey(int row, int column) const;
    // The row's text in `field`, prepared for the pinyin matcher.
    const text::PinyinIndex &filterIndex(int row, FilterField field) const;

    static QString lengthText(qint64 ms);
    static QString sizeText(qint64 bytes);
    static bool isWebAddress(QByteArrayView address);

public slots:
    // Facts have become known for these addresses: their rows change.
    void factsKnown(const QStringList &addresses);

private:
    struct RowCache;
    enum TextKey
    {
        NameKey,
        TitleKey,
        ArtistKey,
        AlbumKey,
        FormatKey,
        AddressKey,
        TextKeyCount
    };

    RowCache &cache(int row) const;
    void forget(int first, int last);
    const SongFacts *factsOf(int row) const;
    const SongFacts *factsFor(const QString &address) const;
    QString text(int row, int column, const SongFacts *facts) const;
    void readFacts(int row, RowCache &row_) const;
    const std::optional<QCollatorSortKey> &sortKey(int row, TextKey key) const;
    static TextKey textKeyOf(int column);
    void askFirst(int row) const;
    void sendFirstRequests();
    // Asks for the rows not asked for yet, a few thousand per turn of the
    // event loop, from `row` on.
    void askLaterFrom(int row);
    void askSomeLater();
    std::pair<std::size_t, std::size_t> rowsOfHash(std::size_t hash) const;
    void connectList();
    std::size_t entryHash(int row) const;

    PlaylistModel *list_;
    std::function<const SongFacts *(const QString &)> lookup_;
    std::function<void(const QStringList &, bool)> request_;
    QCollator collator_;
    // The keys of the tags' texts by text: singers, albums and formats
    // repeat across a collection, and a key is made once for each. Emptied
    // with the list.
    mutable QHash<QString, QCollatorSortKey> sharedKeys_[TextKeyCount];

    // Per row, made when first needed; follows every change of the rows.
    mutable std::vector<std::unique_ptr<RowCache>> rows_;
    // Addresses' hashes and their rows, sorted: where a batch of facts lands.
    // Made again when first needed after the rows change.
    mutable std::vector<std::pair<std::size_t, int>> byAddress_;
    mutable bool byAddressValid_ = false;
    // Rows asked for while a view read them, sent at the end of the turn.
    mutable QStringList firstRequests_;
    mutable bool firstRequestQueued_ = false;
    // Per row: asked for in the background already.
    std::vector<char> askedLater_;
    int laterNext_ = -1; // -1: nothing left to ask

    // Through a change of layout, our persistent indexes held as the list's.
    QList<QPersistentModelIndex> layoutSource_;
    QModelIndexList layoutProxy_;
    // Through a change of layout, the rows' caches by their entries' texts:
    // a cache depends on nothing else, so an entry finds its own again.
    std::unordered_multimap<std::size_t, std::unique_ptr<RowCache>> layoutCaches_;
};

} // namespace lumora
