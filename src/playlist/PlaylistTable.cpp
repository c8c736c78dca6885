/*
 * Shows the playlist as a table, joining each list entry with the song facts that a lookup
 * callback knows for its address. It repeats the list's change signals as its own, and keeps one
 * cache slot and one "asked" flag per row in step with them. Facts not known yet are asked for in
 * two ways: displayed rows queue an early request, while a background pass works through the whole
 * list in turns. When factsKnown reports addresses, the matching rows drop what they derived from
 * the facts and are announced as changed, so the next read looks them up again.
 */
#include "playlist/PlaylistTable.h"

#include "playlist/PlaylistModel.h"
#include "text/Gbk.h"
#include "text/NameOrder.h"

#include <QFont>
#include <QHash>

#include <algorithm>

namespace lumora {

// What a row keeps between reads: sort keys and the matcher's indexes are
// costly to make and read for every comparison and keystroke, so each is
// made once and dropped only when the texts it comes from change.
struct PlaylistTable::RowCache
{
    // Lengths and sizes as the facts gave them, for sorting.
    bool factsRead = false;
    // Negative stands for unknown, both here and in the size.
    qint64 lengthMs = -1;
    qint64 size = -1;
    // Separate from the key itself, so that a blank text is remembered as blank and not looked up
    // again.
    bool keyMade[TextKeyCount] = {};
    std::optional<QCollatorSortKey> key[TextKeyCount]; // none: a blank or unknown text
    bool pinyinMade = false;
    text::PinyinIndex pinyin[FilterFieldCount];
    bool askedFirst = false;

    // Drops what was derived from the facts. The loop needs the fact keys to be adjacent from
    // TitleKey to FormatKey. The matcher's indexes are made together, so the name's goes too.
    // askedFirst stays set, so the row does not ask again.
    void forgetFacts()
    {
        factsRead = false;
        for (int k = TitleKey; k <= FormatKey; ++k) {
            keyMade[k] = false;
            key[k].reset();
        }
        pinyinMade = false;
    }
};

namespace {

// The two ends of the fact columns; data() and the change signals treat everything between them as
// coming from the facts.
constexpr int FirstFactColumn = PlaylistTable::Title;
constexpr int LastFactColumn = PlaylistTable::Size;

// By the stored bytes: the lookup is made without decoding the list.
std::size_t addressHash(QByteArrayView bytes)
{
    // factsKnown hashes an address's GBK bytes with this same function, so the two hashes agree
    // only if the stored bytes are in that encoding.
    return qHash(bytes);
}

} // namespace

// The per-row vectors are sized before connecting, because the handlers index into them by the
// list's rows.
PlaylistTable::PlaylistTable(PlaylistModel *list, QObject *parent)
    : QAbstractTableModel(parent), list_(list), collator_(text::nameCollator())
{
    rows_.resize(list_->count());
    askedLater_.assign(rows_.size(), 0);
    connectList();
}

// Defined here, where RowCache is complete, as the unique_ptr slots need its full type to delete
// it.
PlaylistTable::~PlaylistTable() = default;

// Swaps the source of facts. Values from the old one are dropped, and both kinds of "asked" mark
// are cleared so that the new source is asked about each row afresh.
void PlaylistTable::setFacts(std::function<const SongFacts *(const QString &)> lookup,
                             std::function<void(const QStringList &, bool)> request)
{
    lookup_ = std::move(lookup);
    request_ = std::move(request);
    for (auto &row : rows_)
        if (row) {
            row->forgetFacts();
            row->askedFirst = false;
        }
    if (rowCount() > 0)
        emit dataChanged(index(0, FirstFactColumn), index(rowCount() - 1, LastFactColumn));
    askedLater_.assign(rows_.size(), 0);
    askLaterFrom(0);
}

int PlaylistTable::rowCount(const QModelIndex &parent) const
{
    // Counts the slots and not the list's entries: the list has already changed when its "done"
    // signals arrive, while this count must change only between our own begin and end calls.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int PlaylistTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

bool PlaylistTable::isWebAddress(QByteArrayView address)
{
    const qsizetype scheme = address.indexOf(QByteArrayView("://"));
    if (scheme < 0)
        return false;
    // The length test comes first, since first(4) needs at least four bytes.
    return !(scheme == 4 && address.first(4).compare(QByteArrayView("file"), Qt::CaseInsensitive) == 0);
}

// Part seconds are cut off: 65,000 ms gives 1:05 and 3,725,000 ms gives 1:02:05. A negative length
// gives no text.
QString PlaylistTable::lengthText(qint64 ms)
{
    if (ms < 0)
        return {};
    const qint64 seconds = ms / 1000;
    const qint64 hours = seconds / 3600;
    const QString ss = QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (hours == 0)
        return QStringLiteral("%1:%2").arg(seconds / 60).arg(ss);
    return QStringLiteral("%1:%2:%3").arg(hours).arg(seconds / 60 % 60, 2, 10, QLatin1Char('0')).arg(ss);
}

QString PlaylistTable::sizeText(qint64 bytes)
{
    if (bytes < 0)
        return {};
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    // Rounds to the nearest KB, so 1,536 bytes show as 2 KB. A size that rounds up to 1024 KB
    // falls through and shows as 1.0 MB.
    const qint64 kb = (bytes + 512) / 1024;
    if (kb < 1024)
        return QStringLiteral("%1 KB").arg(kb);
    const double mb = double(bytes) / (1024.0 * 1024.0);
    // From 1023.95 on, one decimal would round to "1024.0 MB", so the next unit takes over.
    if (mb < 1023.95)
        return QStringLiteral("%1 MB").arg(mb, 0, 'f', 1);
    return QStringLiteral("%1 GB").arg(mb / 1024.0, 0, 'f', 1);
}

// Makes the slot on first use, so rows that are never read cost one pointer. The reference stays
// good while other rows' caches are made, as each cache is its own heap object.
PlaylistTable::RowCache &PlaylistTable::cache(int row) const
{
    std::unique_ptr<RowCache> &slot = rows_[row];
    if (!slot)
        slot = std::make_unique<RowCache>();
    return *slot;
}

// Both ends are inclusive and are cut to the rows there are.
void PlaylistTable::forget(int first, int last)
{
    for (int row = std::max(first, 0); row <= last && row < rowCount(); ++row)
        rows_[row].reset();
}

const SongFacts *PlaylistTable::factsFor(const QString &address) const
{
    return lookup_ ? lookup_(address) : nullptr;
}

const SongFacts *PlaylistTable::factsOf(int row) const
{
    // Web addresses are told by their stored bytes, before the address is made into a string.
    if (!lookup_ || isWebAddress(list_->entries().addressBytes(row)))
        return nullptr;
    return lookup_(list_->address(row));
}

// Marks the facts as read even when none are known, so sorting does not repeat a failed lookup;
// forgetFacts clears the mark when they arrive.
void PlaylistTable::readFacts(int row, RowCache &cached) const
{
    if (cached.factsRead)
        return;
    const SongFacts *facts = factsOf(row);
    cached.lengthMs = facts ? facts->lengthMs : -1;
    cached.size = facts ? facts->size : -1;
    cached.factsRead = true;
}

QString PlaylistTable::text(int row, int column, const SongFacts *facts) const
{
    switch (column) {
    case Number:
        return row == list_->currentEntry() ? QStringLiteral("▶ %1").arg(row + 1) : QString::number(row + 1);
    case Name:
        return list_->name(row);
    case Title:
        return facts ? facts->title : QString();
    case Artist:
        return facts ? facts->artist : QString();
    case Album:
        return facts ? facts->album : QString();
    case Length:
        return facts ? lengthText(facts->lengthMs) : QString();
    case Format:
        return facts ? facts->format : QString();
    case Size:
        return facts ? sizeText(facts->size) : QString();
    case Address:
        return list_->address(row);
    }
    return {};
}

QVariant PlaylistTable::data(const QModelIndex &index, int role) const
{
    // Stale or foreign positions give an empty value before any per-row vector is indexed.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount)
        return {};
    const int row = index.row();
    const int column = index.column();
    const bool factColumn = column >= FirstFactColumn && column <= LastFactColumn;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole: {
        const SongFacts *facts = factColumn ? factsOf(row) : nullptr;
        // Reading a fact cell for display is what triggers the early request, so the rows a view
        // is showing go ahead of the background pass.
        if (factColumn && !facts)
            askFirst(row);
        // Assistive tools get the playing state in words in place of the ▶ sign.
        if (role == Qt::AccessibleTextRole && column == Number && row == list_->currentEntry())
            return QStringLiteral("%1 正在播放").arg(row + 1);
        if (role == Qt::ToolTipRole && column == Number)
            return {};
        return text(row, column, facts);
    }
    case Qt::FontRole:
        if (row == list_->currentEntry()) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::TextAlignmentRole:
        if (column == Number || column == Length || column == Size)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return {};
    case Qt::UserRole:
        // This check does more than filter: it fills the cached length, size or key that the cases
        // below read, and ensures that the optional keys they dereference hold a value.
        if (!hasSortValue(row, column))
            return {};
        switch (column) {
        case Number:
            return qint64(row) + 1;
        case Length:
            return cache(row).lengthMs;
        case Size:
            return cache(row).size;
        case Name:
            return QVariant::fromValue(*sortKey(row, NameKey));
        case Title:
            return QVariant::fromValue(*sortKey(row, TitleKey));
        case Artist:
            return QVariant::fromValue(*sortKey(row, ArtistKey));
        case Album:
            return QVariant::fromValue(*sortKey(row, AlbumKey));
        case Format:
            return QVariant::fromValue(*sortKey(row, FormatKey));
        case Address:
            return QVariant::fromValue(*sortKey(row, AddressKey));
        }
        return {};
    }
    return {};
}

QVariant PlaylistTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole && role != Qt::ToolTipRole)
        return {};
    // Indexed by column number, so the order must match the column enum.
    static const char *const headers[ColumnCount] = {"序号", "歌手-歌名", "标题", "歌手", "专辑",
                                                     "时长", "格式",      "大小", "地址"};
    return QString::fromUtf8(headers[section]);
}

// Makes the collation key on first use and returns it from the row's cache. An empty result means
// a blank text or facts not yet known.
const std::optional<QCollatorSortKey> &PlaylistTable::sortKey(int row, TextKey key) const
{
    RowCache &cached = cache(row);
    if (!cached.keyMade[key]) {
        QString value;
        switch (key) {
        case NameKey:
            value = list_->name(row);
            break;
        case AddressKey:
            value = list_->address(row);
            break;
        default: {
            const SongFacts *facts = factsOf(row);
            if (facts)
                value = key == TitleKey    ? facts->title
                        : key == ArtistKey ? facts->artist
                        : key == AlbumKey  ? facts->album
                                           : facts->format;
        }
        }
        // A blank text gets no key but is still marked as made below.
        if (value.isEmpty()) {
        } else if (key == NameKey || key == AddressKey) {
            cached.key[key].emplace(collator_.sortKey(value)); // one of its kind
        } else {
            // Many rows can hold the same artist, album or format, so the costly collation is done
            // once per distinct text and column, and the rows copy the result.
            auto shared = sharedKeys_[key].constFind(value);
            if (shared == sharedKeys_[key].constEnd())
                shared = sharedKeys_[key].insert(value, collator_.sortKey(value));
            cached.key[key].emplace(*shared);
        }
        cached.keyMade[key] = true;
    }
    return cached.key[key];
}

// Tells whether a cell has something to sort by. Zero is a real length or size; only negative
// values count as unknown.
bool PlaylistTable::hasSortValue(int row, int column) const
{
    switch (column) {
    case Number:
        return true;
    case Length: {
        RowCache &cached = cache(row);
        readFacts(row, cached);
        return cached.lengthMs >= 0;
    }
    case Size: {
        RowCache &cached = cache(row);
        readFacts(row, cached);
        return cached.size >= 0;
    }
    case Name:
        return sortKey(row, NameKey).has_value();
    case Title:
        return sortKey(row, TitleKey).has_value();
    case Artist:
        return sortKey(row, ArtistKey).has_value();
    case Album:
        return sortKey(row, AlbumKey).has_value();
    case Format:
        return sortKey(row, FormatKey).has_value();
    case Address:
        return sortKey(row, AddressKey).has_value();
    }
    return false;
}

// Returns a negative, zero or positive result, as a sort needs. Unknown lengths and sizes are -1
// and so come before the known ones, whereas blank texts come after the others.
int PlaylistTable::compareRows(int left, int right, int column) const
{
    const auto numbers = [](qint64 a, qint64 b) { return a < b ? -1 : a > b ? 1 : 0; };
    switch (column) {
    case Number:
        return numbers(left, right);
    case Length:
    case Size: {
        RowCache &a = cache(left);
        RowCache &b = cache(right);
        readFacts(left, a);
        readFacts(right, b);
        return column == Length ? numbers(a.lengthMs, b.lengthMs) : numbers(a.size, b.size);
    }
    }
    const TextKey key = textKeyOf(column);
    const std::optional<QCollatorSortKey> &a = sortKey(left, key);
    const std::optional<QCollatorSortKey> &b = sortKey(right, key);
    // With only the left blank this gives 1, with only the right blank -1, and with both blank 0,
    // which keeps the ordering consistent.
    if (!a || !b)
        return int(!a) - int(!b);
    return a->compare(*b);
}

// A column not named here falls to the address key, so number columns must be handled before
// calling this, as compareRows does.
PlaylistTable::TextKey PlaylistTable::textKeyOf(int column)
{
    return column == Name     ? NameKey
           : column == Title  ? TitleKey
           : column == Artist ? ArtistKey
           : column == Album  ? AlbumKey
           : column == Format ? FormatKey
                              : AddressKey;
}

// The number compareRows would use for this cell, except that the row number counts from 1. Text
// columns give -1.
qint64 PlaylistTable::numberValue(int row, int column) const
{
    if (column == Number)
        return row + 1;
    RowCache &cached = cache(row);
    readFacts(row, cached);
    return column == Length ? cached.lengthMs : column == Size ? cached.size : -1;
}

// Null for a blank or unknown text. The pointer leads into the row's cache and must not be kept
// past a change to that row.
const QCollatorSortKey *PlaylistTable::textKey(int row, int column) const
{
    const std::optional<QCollatorSortKey> &key = sortKey(row, textKeyOf(column));
    return key ? &*key : nullptr;
}

// Makes the indexes of all four fields together on first use. Unknown facts give empty indexes,
// which are made again once factsKnown has called forgetFacts.
const text::PinyinIndex &PlaylistTable::filterIndex(int row, FilterField field) const
{
    RowCache &cached = cache(row);
    if (!cached.pinyinMade) {
        cached.pinyin[NameField] = text::PinyinIndex(list_->name(row));
        const SongFacts *facts = factsOf(row);
        cached.pinyin[TitleField] = facts ? text::PinyinIndex(facts->title) : text::PinyinIndex();
        cached.pinyin[ArtistField] = facts ? text::PinyinIndex(facts->artist) : text::PinyinIndex();
        cached.pinyin[AlbumField] = facts ? text::PinyinIndex(facts->album) : text::PinyinIndex();
        cached.pinyinMade = true;
    }
    return cached.pinyin[field];
}

// Asks at most once for the life of a row's cache, or until the fact source is replaced, so
// repeated painting does not repeat requests.
void PlaylistTable::askFirst(int row) const
{
    if (!request_ || isWebAddress(list_->entries().addressBytes(row)))
        return;
    RowCache &cached = cache(row);
    if (cached.askedFirst)
        return;
    cached.askedFirst = true;
    firstRequests_.append(list_->address(row));
    // The queued call gathers the rows read before the event loop next runs, and the flag keeps it
    // to one pending call.
    if (!firstRequestQueued_) {
        firstRequestQueued_ = true;
        QMetaObject::invokeMethod(const_cast<PlaylistTable *>(this), &PlaylistTable::sendFirstRequests,
                                  Qt::QueuedConnection);
    }
}

void PlaylistTable::sendFirstRequests()
{
    // The flag is cleared and the list emptied before calling out, so rows read during the request
    // start a new batch of their own.
    firstRequestQueued_ = false;
    QStringList addresses;
    addresses.swap(firstRequests_);
    // Facts may have come meanwhile (another request, the cache).
    addresses.removeIf([this](const QString &address) { return factsFor(address) != nullptr; });
    // True marks a request for displayed rows; the background pass sends false.
    if (request_ && !addresses.isEmpty())
        request_(addresses, true);
}

// Starts the background pass at `row`, or moves a pending one back to it. A laterNext_ of 0 or
// more means a turn is already queued: with it at 8192, a change at row 100 makes the pass resume
// from 100, skipping rows already flagged.
void PlaylistTable::askLaterFrom(int row)
{
    const bool queued = laterNext_ >= 0;
    laterNext_ = queued ? std::min(laterNext_, row) : row;
    if (!queued && request_)
        QMetaObject::invokeMethod(this, &PlaylistTable::askSomeLater, Qt::QueuedConnection);
    // With nobody to ask, the pass must not look queued, or a later call would never start it.
    if (!request_)
        laterNext_ = -1;
}

void PlaylistTable::askSomeLater()
{
    // Reading addresses and looking them up costs about half a microsecond
    // a row: a few milliseconds a turn.
    constexpr int RowsPerTurn = 8192;
    // The request callback may have been taken away since this turn was queued.
    if (laterNext_ < 0 || !request_) {
        laterNext_ = -1;
        return;
    }
    const int count = rowCount();
    // A list of 20,000 rows takes three turns, starting at rows 0, 8192 and 16384.
    const int end = std::min(count, laterNext_ + RowsPerTurn);
    QStringList unknown;
    for (int row = laterNext_; row < end; ++row) {
        if (askedLater_[std::size_t(row)])
            continue;
        // Flagged before the tests, so web addresses and songs already known are not examined
        // again when the pass returns to these rows.
        askedLater_[std::size_t(row)] = 1;
        if (isWebAddress(list_->entries().addressBytes(row)))
            continue;
        const QString address = list_->address(row);
        if (!factsFor(address))
            unknown.append(address);
    }
    // The next position is stored and the next turn queued before request_ is called, so a
    // callback that changes the list finds the pass in a settled state.
    laterNext_ = end < count ? end : -1;
    if (laterNext_ >= 0)
        QMetaObject::invokeMethod(this, &PlaylistTable::askSomeLater, Qt::QueuedConnection);
    if (!unknown.isEmpty())
        request_(unknown, false);
}

// Finds the positions in byAddress_, as [first, last), of the rows with this hash. The sorted
// lookup is rebuilt only when needed, so several edits in a row cost one rebuild.
std::pair<std::size_t, std::size_t> PlaylistTable::rowsOfHash(std::size_t hash) const
{
    if (!byAddressValid_) {
        byAddress_.clear();
        byAddress_.reserve(rows_.size());
        for (int row = 0; row < rowCount(); ++row)
            byAddress_.emplace_back(addressHash(list_->entries().addressBytes(row)), row);
        std::sort(byAddress_.begin(), byAddress_.end());
        byAddressValid_ = true;
    }
    // Row -1 sorts before the real rows, so the search lands on the first pair with this hash.
    const auto first = std::lower_bound(byAddress_.begin(), byAddress_.end(), std::pair<std::size_t, int>(hash, -1));
    auto last = first;
    while (last != byAddress_.end() && last->first == hash)
        ++last;
    return {std::size_t(first - byAddress_.begin()), std::size_t(last - byAddress_.begin())};
}

// Called with addresses whose facts have arrived. The same address may stand in several rows, and
// each of them is refreshed.
void PlaylistTable::factsKnown(const QStringList &addresses)
{
    std::vector<int> changed;
    for (const QString &address : addresses) {
        const QByteArray bytes = text::toGbk(address);
        const auto [first, last] = rowsOfHash(addressHash(bytes));
        for (std::size_t i = first; i < last; ++i) {
            const int row = byAddress_[i].second;
            // Equal hashes do not prove equal addresses, so the bytes decide.
            if (list_->entries().addressBytes(row) != QByteArrayView(bytes))
                continue;
            changed.push_back(row);
            if (rows_[row])
                rows_[row]->forgetFacts();
        }
    }
    // An address given twice yields its rows twice; the grouping below needs them ascending and
    // unique.
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    // One change per run of neighbouring rows.
    for (std::size_t i = 0; i < changed.size();) {
        // Rows 3, 4, 5 and 9 give two signals, for 3 to 5 and for 9. The caches were all dropped
        // above, so a view reading during a signal gets fresh facts.
        std::size_t j = i;
        while (j + 1 < changed.size() && changed[j + 1] == changed[j] + 1)
            ++j;
        emit dataChanged(index(changed[i], FirstFactColumn), index(changed[j], LastFactColumn));
        i = j + 1;
    }
}

// Identifies an entry by its content, the name's hash seeding the address's, so its cache can be
// found again after the rows are renumbered.
std::size_t PlaylistTable::entryHash(int row) const
{
    const PlaylistEntries &entries = list_->entries();
    return qHash(entries.addressBytes(row), qHash(entries.nameBytes(row)));
}

// Each handler updates the per-row vectors between our begin and end calls. Views may read the
// table as soon as the end call signals, so the vectors must match the list by then.
void PlaylistTable::connectList()
{
    connect(list_, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex &, int first, int last) { beginInsertRows({}, first, last); });
    connect(list_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
        const int added = last - first + 1;
        // Our count is still the old one here, so equality means the new rows came after the last.
        const bool atEnd = first == rowCount();
        // unique_ptr cannot be copied, so the empty slots are made in a vector of their own and
        // moved in.
        std::vector<std::unique_ptr<RowCache>> fresh(static_cast<std::size_t>(added));
        rows_.insert(rows_.begin() + first, std::make_move_iterator(fresh.begin()),
                     std::make_move_iterator(fresh.end()));
        askedLater_.insert(askedLater_.begin() + first, std::size_t(added), 0);
        if (atEnd && byAddressValid_) {
            // Appending: the rows before keep their places in the lookup.
            for (int row = first; row <= last; ++row)
                byAddress_.emplace_back(addressHash(list_->entries().addressBytes(row)), row);
            std::sort(byAddress_.begin(), byAddress_.end());
        } else {
            byAddressValid_ = false;
        }
        if (laterNext_ > first)
            laterNext_ += added;
        endInsertRows();
        askLaterFrom(first);
    });
    connect(list_, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &, int first, int last) { beginRemoveRows({}, first, last); });
    connect(list_, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first, int last) {
        // `last` is inclusive, but erase wants one past the end.
        rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
        askedLater_.erase(askedLater_.begin() + first, askedLater_.begin() + last + 1);
        // Keeps the background pass on the same entry. With rows 10 to 19 removed, position 100
        // becomes 90, and 15, itself removed, becomes 10.
        if (laterNext_ > first)
            laterNext_ = std::max(first, laterNext_ - (last - first + 1));
        byAddressValid_ = false;
        endRemoveRows();
    });
    connect(list_, &QAbstractItemModel::rowsAboutToBeMoved, this,
            [this](const QModelIndex &, int first, int last, const QModelIndex &, int before) {
                beginMoveRows({}, first, last, {}, before);
            });
    connect(list_, &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex &, int first, int last, const QModelIndex &, int before) {
                // `before` is in the numbering from before the move. Moving rows 1 and 2 before 5
                // turns A B C D E F into A D E B C F.
                const auto move = [first, last, before](auto &rows) {
                    const auto begin = rows.begin();
                    if (before < first)
                        std::rotate(begin + before, begin + first, begin + last + 1);
                    else
                        std::rotate(begin + first, begin + last + 1, begin + before);
                };
                move(rows_);
                move(askedLater_);
                // The flags moved with their rows, so going back to the first row affected only
                // finds those not asked about yet.
                askLaterFrom(std::min(first, before));
                byAddressValid_ = false;
                endMoveRows();
            });
    connect(list_, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] {
        // Passed on first, so that views can save their places as persistent indexes before these
        // are collected below.
        emit layoutAboutToBeChanged();
        // The list moves its own persistent indexes; ours follow them.
        layoutProxy_ = persistentIndexList();
        layoutSource_.clear();
        layoutSource_.reserve(layoutProxy_.size());
        // Each of our indexes is paired, by position, with a persistent one on the list's row. The
        // list renumbers those itself, and they tell us where each entry went or that it was
        // removed.
        for (const QModelIndex &at : std::as_const(layoutProxy_))
            layoutSource_.append(QPersistentModelIndex(list_->index(at.row(), 0)));
        // The hashes must be taken now, while the list still has the old order that the slots
        // belong to.
        layoutCaches_.clear();
        for (int row = 0; row < rowCount(); ++row)
            if (rows_[std::size_t(row)])
                layoutCaches_.emplace(entryHash(row), std::move(rows_[std::size_t(row)]));
    });
    connect(list_, &QAbstractItemModel::layoutChanged, this, [this] {
        QModelIndexList moved;
        moved.reserve(layoutProxy_.size());
        // An invalid source index means the entry was removed, so ours becomes invalid too. The
        // column is kept from the old index.
        for (qsizetype i = 0; i < layoutProxy_.size(); ++i)
            moved.append(layoutSource_[i].isValid() ? index(layoutSource_[i].row(), layoutProxy_[i].column())
                                                    : QModelIndex());
        changePersistentIndexList(layoutProxy_, moved);
        layoutProxy_.clear();
        layoutSource_.clear();
        // The old slots gave up their caches, and the number of rows may have changed as well.
        rows_.clear();
        rows_.resize(list_->count());
        if (!layoutCaches_.empty())
            for (int row = 0; row < rowCount(); ++row) {
                const auto found = layoutCaches_.find(entryHash(row));
                if (found != layoutCaches_.end()) {
                    rows_[std::size_t(row)] = std::move(found->second);
                    // Each cache is handed out once, so of two identical entries each takes one of
                    // its own.
                    layoutCaches_.erase(found);
                }
            }
        // What remains belongs to entries no longer in the list.
        layoutCaches_.clear();
        byAddressValid_ = false;
        emit layoutChanged();
        // Asked again where not known yet: cheaper than keeping track.
        askedLater_.assign(rows_.size(), 0);
        askLaterFrom(0);
    });
    connect(list_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    // A new list shares nothing with the old: the shared sort keys go, and addresses waiting to be
    // asked for are dropped, so a send already queued finds nothing to do.
    connect(list_, &QAbstractItemModel::modelReset, this, [this] {
        rows_.clear();
        for (auto &keys : sharedKeys_)
            keys.clear();
        rows_.resize(list_->count());
        byAddressValid_ = false;
        firstRequests_.clear();
        askedLater_.assign(rows_.size(), 0);
        endResetModel();
        askLaterFrom(0);
    });
    connect(list_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
                // The bold mark alone leaves the texts as they are.
                const bool textsChanged =
                    roles.isEmpty() || roles.contains(Qt::DisplayRole) || roles.contains(Qt::EditRole);
                if (textsChanged) {
                    // Drops whole slots, including the mark of an early request, since the row may
                    // now hold another address.
                    forget(topLeft.row(), bottomRight.row());
                    byAddressValid_ = false;
                    for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
                        askedLater_[std::size_t(row)] = 0;
                    askLaterFrom(topLeft.row());
                }
                // The mark shows in 序号's text too.
                const QList<int> told =
                    textsChanged ? QList<int>() : QList<int>{Qt::FontRole, Qt::DisplayRole, Qt::AccessibleTextRole};
                // The list has a single column, but each of its rows feeds every column here, so
                // the change is widened to the full row.
                emit dataChanged(index(topLeft.row(), 0), index(bottomRight.row(), ColumnCount - 1), told);
            });
}

} // namespace lumora
