#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

class QSqlQuery;

namespace lumora {

// The lyrics database: table `list` with a database-supplied first column,
// then `gm` (song name) and `gc` (lyrics), read and written by position.
//
// The store keeps a current record: the first row the last lookup found, or
// the row the last save wrote. A save updates the current record (renaming
// it) or, when there is none, adds a row that becomes current. Errors are
// thrown as lumora::Error with the database's own text; a database another
// program holds locked is reported as busy after a short wait.
class LyricsStore
{
public:
    // Record identity: the database's row id.
    using RecordId = qint64;

    // `candidates` are the database files in the order they are tried; the
    // first that exists is used. A file is never created.
    explicit LyricsStore(QStringList candidates);
    ~LyricsStore();
    LyricsStore(const LyricsStore &) = delete;
    LyricsStore &operator=(const LyricsStore &) = delete;

    // Looks a song name up: equality with `gm`, letters compared without
    // regard to case; failing that, equality once Traditional characters on
    // both sides are folded to Simplified (周華健 finds 周华健). Returns the lyrics of the first row found (empty when
    // none); that row becomes current. On failure the store has no current
    // record and the next call tries again.
    QString lookup(const QString &name);

    // The first record for `name` and its lyrics, leaving the current record
    // as it is.
    std::optional<std::pair<RecordId, QString>> find(const QString &name);
    // The lyrics `record` holds now; none when it is gone.
    std::optional<QString> lyricsOf(RecordId record);

    // Writes name and lyrics into the current record, or adds one that
    // becomes current. Without a current record (or when it is gone), the
    // first row found under `name` by then is written instead of adding a
    // second one. A refused write leaves the stored record and the current
    // record as they were.
    void save(const QString &name, const QString &lyrics);
    // Writes into `record` (or, as save() does, the name's row or a new one)
    // without changing which record is current; returns the record written.
    RecordId saveRecord(std::optional<RecordId> record, const QString &name, const QString &lyrics);

    std::optional<RecordId> currentRecord() const { return current_; }
    bool isOpen() const { return open_; }
    // The database file in use, once opened.
    QString path() const { return path_; }

private:
    void open();
    std::optional<std::pair<RecordId, QString>> findExact(const QString &name);
    std::optional<std::pair<RecordId, QString>> findFolded(const QString &name);
    RecordId write(std::optional<RecordId> record, const QString &name, const QString &lyrics);

    QStringList candidates_;
    QString connection_;
    QString path_;
    bool open_ = false;
    std::optional<RecordId> current_;
    // Column names at positions 2 and 3 of `list`, read from the table.
    QString nameColumn_;
    QString lyricsColumn_;
    std::unique_ptr<QSqlQuery> lookupQuery_; // prepared once: lookups run at every click
};

} // namespace lumora
