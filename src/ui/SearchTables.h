#pragma once

#include "download/DownloadList.h"
#include "playlist/PlaylistEntries.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QList>
#include <QStringList>

#include <optional>

// The search window's three tables as models: the rows are kept as the bytes
// they came as and turned into text only for the cells a view paints, so a
// table of tens of thousands of rows costs a few allocations, not one object
// per cell.
namespace lumora {

// What a cell of these tables shows of its text, in characters.
inline constexpr qsizetype CellChars = 4096;

// The rows of one results page: every field's bytes as the page holds them,
// one after another in one block. Copies share the block.
class SearchResultRows
{
public:
    static constexpr int FieldCount = 9;

    qsizetype size() const { return starts_.isEmpty() ? 0 : (starts_.size() - 1) / FieldCount; }
    // Field `column` of row `row`, in the order of the results columns
    // (number, address, name, size, file type, protocol, response, reach
    // rate, check time).
    QByteArrayView field(qsizetype row, int column) const
    {
        const qsizetype at = row * FieldCount + column;
        return QByteArrayView(bytes_).sliced(starts_[at], starts_[at + 1] - starts_[at]);
    }

private:
    friend struct ResultsPage;

    QByteArray bytes_;
    QList<qsizetype> starts_; // FieldCount per row, then the end of the last field
};

// What a results page makes of the search window (see SearchPage), its rows
// held as SearchResultRows.
struct ResultsPage
{
    SearchResultRows rows;
    std::optional<QString> status;
    std::optional<quint16> pageCount;
    std::optional<QString> error;

    static ResultsPage read(QByteArrayView body);
};

// What a cell shows of a field's GB18030 bytes: its first CellChars
// characters, then "…" when there is more. Only the start of a huge field is
// decoded, so no cell makes the view lay out megabytes.
QString cellText(QByteArrayView field);
// The start of `field` that holds all a cell shows of it, cut at a whole
// character; a field that fits is returned whole.
QByteArrayView cellBytes(QByteArrayView field);

// A table with fixed columns; its cells are selectable, never editable.
class ReportModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    ReportModel(QStringList captions, QObject *parent);

    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QStringList captions_;
};

// The online search's results: the rows of the page shown last.
class SearchResultModel : public ReportModel
{
    Q_OBJECT

public:
    explicit SearchResultModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void setRows(const SearchResultRows &rows);
    // The whole field, of which the cell shows the start.
    QByteArray field(int row, int column) const { return rows_.field(row, column).toByteArray(); }
    // The row's song name as far as anything shows it: a list or download
    // record keeps 100 bytes of it, so of a huge name only the start a cell
    // shows goes on, and no list or caption lays out megabytes.
    QByteArray name(int row) const { return cellBytes(rows_.field(row, 2)).toByteArray(); }

private:
    SearchResultRows rows_;
};

// The playlist entries of found files, one for each path: the song name and
// the path as a list record keeps them (text::recordBytesForPath), which for
// a name that is not UTF-8 are its raw bytes.
PlaylistEntries foundSongEntries(const QList<QByteArray> &paths);

// The song finder's files: each row a file's path as the file system's
// bytes, shown as its song name and its path, and the playlist entry it
// makes.
class FoundSongModel : public ReportModel
{
    Q_OBJECT

public:
    explicit FoundSongModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Adds the paths below the rows there are, as one insertion; `entries`
    // holds what foundSongEntries makes of them.
    void append(const QList<QByteArray> &paths, PlaylistEntries entries);
    const QByteArray &path(int row) const { return paths_.at(row); }
    // The playlist entries of `rows`, in that order.
    PlaylistEntries playlistEntries(const QList<int> &rows) const;

private:
    QList<QByteArray> paths_;
    PlaylistEntries entries_;
};

// The download list: its records as stored in the list file.
class DownloadListModel : public ReportModel
{
    Q_OBJECT

public:
    explicit DownloadListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    const QList<DownloadRecord> &records() const { return records_; }
    const DownloadRecord &record(int row) const { return records_.at(row); }
    // Adds below the rows there are, as one insertion.
    void append(const QList<DownloadRecord> &records);
    void remove(int row);

private:
    QList<DownloadRecord> records_;
};

} // namespace lumora
