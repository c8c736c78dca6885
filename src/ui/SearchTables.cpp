/*
 * Backs the search window's tables with Qt item models and prepares their rows ahead of painting.
 * ResultsPage::read packs a parsed page into one byte block plus a list of offsets, and
 * foundSongEntries turns paths into playlist entries; SearchWindow runs both in background jobs
 * and hands the outcome to setRows or append. A view then asks data() for one cell at a time.
 * ReportModel supplies columns, captions and flags, and each derived model adds its own rows. Row
 * changes sit between the matching begin and end calls, so attached views stay in step.
 */
#include "ui/SearchTables.h"

#include "download/SongFinder.h"
#include "search/SearchReader.h"
#include "text/ByteAddress.h"
#include "text/Gbk.h"
#include "ui/Widgets.h"

#include <array>

namespace lumora {

namespace {

// A GB18030 character takes at most four bytes, so this many hold more than
// a cell shows; the margin keeps the cut (and whatever a broken character
// there decodes to) away from the characters shown.
constexpr qsizetype CellBytes = 4 * (CellChars + 1) + 16;

} // namespace

// The limit works out at 4 * 4097 + 16 = 16404 bytes: a field of that size passes untouched, one
// of 16405 is cut. The result is a view into the caller's bytes, which must outlive it.
QByteArrayView cellBytes(QByteArrayView field)
{
    return field.size() > CellBytes ? field.first(text::wholeCharPrefix(field, CellBytes)) : field;
}

QString cellText(QByteArrayView field)
{
    // A field that fits is decoded whole, a trailing half character included.
    return shownText(text::fromGbk(cellBytes(field)), CellChars);
}

ResultsPage ResultsPage::read(QByteArrayView body)
{
    SearchPage page = readSearchPage(body);
    ResultsPage read{{}, std::move(page.status), page.pageCount, std::move(page.error)};
    // The order here fixes the column numbers: SearchResultModel::name() reads column 2, and the
    // window takes the address from column 1. The pointers refer into the row, so page.rows has to
    // stay alive and unchanged while they are used.
    const auto fields = [](const SearchResult &r) {
        return std::array<const QByteArray *, SearchResultRows::FieldCount>{
            &r.number, &r.url, &r.name, &r.size, &r.filetype, &r.protocol, &r.response, &r.reachrate, &r.checktime};
    };
    qsizetype bytes = 0;
    for (const SearchResult &row : std::as_const(page.rows))
        for (const QByteArray *field : fields(row))
            bytes += field->size();
    SearchResultRows &rows = read.rows;
    rows.bytes_.reserve(bytes);
    // One offset per field and one closing offset: two rows need 2 * 9 + 1 = 19, from which size()
    // gets (19 - 1) / 9 = 2.
    rows.starts_.reserve(page.rows.size() * SearchResultRows::FieldCount + 1);
    for (const SearchResult &row : std::as_const(page.rows)) {
        for (const QByteArray *field : fields(row)) {
            // Taken before the append, so it is where the field begins. An empty field leaves two
            // equal offsets and reads back as an empty view.
            rows.starts_.append(rows.bytes_.size());
            rows.bytes_.append(*field);
        }
    }
    // field() finds a field's end at the next offset, so the very last field needs this one. A
    // page without rows leaves the list empty, which size() reports as 0.
    if (!page.rows.isEmpty())
        rows.starts_.append(rows.bytes_.size());
    return read;
}

// Entry i is made from path i. FoundSongModel looks up both by the same row number, so no path may
// be skipped or reordered here.
PlaylistEntries foundSongEntries(const QList<QByteArray> &paths)
{
    PlaylistEntries entries;
    qsizetype bytes = 0;
    for (const QByteArray &path : paths)
        bytes += 2 * path.size(); // about what the name and the path take
    entries.reserve(paths.size(), bytes);
    for (const QByteArray &path : paths)
        entries.appendBytes(text::recordBytesForPath(foundSongName(path)), text::recordBytesForPath(path));
    return entries;
}

ReportModel::ReportModel(QStringList captions, QObject *parent)
    : QAbstractTableModel(parent), captions_(std::move(captions))
{}

int ReportModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(captions_.size());
}

QVariant ReportModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers, other roles and sections out of range fall through to the base class.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < captions_.size())
        return captions_.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags ReportModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

SearchResultModel::SearchResultModel(QObject *parent)
    : ReportModel({QStringLiteral("编号"), QStringLiteral("地址"), QStringLiteral("歌手-歌名"), QStringLiteral("大小"),
                   QStringLiteral("文件类型"), QStringLiteral("协议类型"), QStringLiteral("响应"),
                   QStringLiteral("联通率"), QStringLiteral("检查时间")},
                  parent)
{}

int SearchResultModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant SearchResultModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_.size())
        return {};
    return cellText(rows_.field(index.row(), index.column()));
}

void SearchResultModel::setRows(const SearchResultRows &rows)
{
    // Has to precede the assignment: the reset makes views drop their selection and indexes, which
    // refer to the old page's rows.
    beginResetModel();
    rows_ = rows;
    endResetModel();
}

FoundSongModel::FoundSongModel(QObject *parent)
    : ReportModel({QStringLiteral("歌曲名"), QStringLiteral("文件路径")}, parent)
{}

int FoundSongModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(paths_.size());
}

QVariant FoundSongModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= paths_.size())
        return {};
    // A path may join a UTF-8 folder and a GBK file name: each component is
    // decoded on its own.
    const QByteArray &path = paths_.at(index.row());
    return index.column() == 0 ? text::displayedFileName(foundSongName(path)) : text::fileNameText(path);
}

void FoundSongModel::append(const QList<QByteArray> &paths, PlaylistEntries entries)
{
    // With nothing to add, the last row would come out as first - 1, a range beginInsertRows does
    // not accept.
    if (paths.isEmpty())
        return;
    const int first = rowCount();
    // Both ends are inclusive: 5 paths added to 10 rows give 10 to 14.
    beginInsertRows({}, first, first + static_cast<int>(paths.size()) - 1);
    paths_.append(paths);
    entries_.append(std::move(entries));
    endInsertRows();
}

// Each row must exist in the model. The first pass adds up the bytes so that the batch is reserved
// once before the second pass copies into it.
PlaylistEntries FoundSongModel::playlistEntries(const QList<int> &rows) const
{
    qsizetype bytes = 0;
    for (int row : rows)
        bytes += entries_.nameBytes(row).size() + entries_.addressBytes(row).size();
    PlaylistEntries batch;
    batch.reserve(rows.size(), bytes);
    for (int row : rows)
        batch.appendBytes(entries_.nameBytes(row), entries_.addressBytes(row));
    return batch;
}

DownloadListModel::DownloadListModel(QObject *parent)
    : ReportModel({QStringLiteral("歌名"), QStringLiteral("存放路径"), QStringLiteral("下载地址")}, parent)
{}

int DownloadListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

QVariant DownloadListModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= records_.size())
        return {};
    // A download made this run holds its page row's whole fields until the
    // list file cuts them: the cells show their start.
    const DownloadRecord &rec = records_.at(index.row());
    switch (index.column()) {
    case 0:
        return cellText(rec.name);
    case 1:
        return cellText(rec.path);
    default:
        return cellText(rec.url);
    }
}

void DownloadListModel::append(const QList<DownloadRecord> &records)
{
    if (records.isEmpty())
        return;
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(records.size()) - 1);
    records_.append(records);
    endInsertRows();
}

// The row must exist. Those below it move up by one, so row numbers a caller took earlier no
// longer fit, and anything needed from the record has to be read first.
void DownloadListModel::remove(int row)
{
    beginRemoveRows({}, row, row);
    records_.removeAt(row);
    endRemoveRows();
}

} // namespace lumora
