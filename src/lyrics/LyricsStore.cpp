#include "lyrics/LyricsStore.h"

#include "core/Error.h"
#include "text/Pinyin.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>

#include <atomic>

namespace lumora {

namespace {

// Qt keeps connections in one process-wide table by name, so each store needs a name of its own.
QString nextConnectionName()
{
    static std::atomic_int counter{0};
    return QStringLiteral("lumora-lyrics-%1").arg(++counter);
}

// How long a statement waits for another program's lock. The store runs on
// the window thread: SQLite's own default wait (5 s in Qt) would freeze the
// window at every click while another program holds the database.
constexpr int BusyTimeoutMs = 250;

[[noreturn]] void fail(const QSqlError &error)
{
    // SQLITE_BUSY, plain or extended: another connection holds the lock.
    if ((error.nativeErrorCode().toInt() & 0xff) == 5)
        throw Error(QStringLiteral("歌词库正被其他程序使用，请稍后再试"));
    throw Error(error.text().trimmed());
}

// Rows looked at for one folded lookup: a name of a few characters, all of
// them with a variant, could otherwise walk the whole table in C++.
constexpr int MaxFoldCandidates = 2000;

// A LIKE pattern for the names that can fold as `name` does: each character
// with a Traditional or Simplified variant becomes one-character wildcard,
// the rest stays literal (escaped). Empty when no character has a variant.
QString foldPattern(const QString &name)
{
    QString pattern;
    bool any = false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t c = name[i].unicode();
        const bool pair = name[i].isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate();
        if (pair)
            c = QChar::surrogateToUcs4(name[i], name[i + 1]);
        if (text::hasTraditionalVariant(c)) {
            pattern += u'_';
            any = true;
        } else {
            if (name[i] == u'%' || name[i] == u'_' || name[i] == u'\\')
                pattern += u'\\';
            pattern += name[i];
            if (pair)
                pattern += name[i + 1];
        }
        if (pair)
            ++i;
    }
    return any ? pattern : QString();
}

} // namespace

LyricsStore::LyricsStore(QStringList candidates) : candidates_(std::move(candidates)), connection_(nextConnectionName())
{}

LyricsStore::~LyricsStore()
{
    // The query must go before its connection is removed, as Qt requires that no query still uses
    // it.
    lookupQuery_.reset();
    if (QSqlDatabase::contains(connection_)) {
        QSqlDatabase::database(connection_, false).close();
        QSqlDatabase::removeDatabase(connection_);
    }
}

void LyricsStore::open()
{
    if (open_)
        return;
    QString path = candidates_.value(0);
    for (const QString &candidate : candidates_) {
        if (QFileInfo(candidate).isFile()) {
            path = candidate;
            break;
        }
    }
    QSqlDatabase db = QSqlDatabase::contains(connection_)
                          ? QSqlDatabase::database(connection_, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    // mode=rw: a missing file is an error, never a new empty database.
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
    db.setDatabaseName(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded) +
                       QStringLiteral("?mode=rw"));
    if (!db.open())
        fail(db.lastError());

    // The columns are used by position: the second holds names, the third lyrics.
    QSqlQuery probe(db);
    if (!probe.exec(QStringLiteral("SELECT * FROM list LIMIT 0"))) {
        const QSqlError error = probe.lastError();
        probe = QSqlQuery();
        db.close();
        fail(error);
    }
    const QSqlRecord columns = probe.record();
    if (columns.count() < 3) {
        probe = QSqlQuery();
        db.close();
        throw Error(QStringLiteral("%1: the table list has %2 columns, not 3").arg(path).arg(columns.count()));
    }
    QSqlDriver *driver = db.driver();
    nameColumn_ = driver->escapeIdentifier(columns.fieldName(1), QSqlDriver::FieldName);
    lyricsColumn_ = driver->escapeIdentifier(columns.fieldName(2), QSqlDriver::FieldName);

    lookupQuery_ = std::make_unique<QSqlQuery>(db);
    lookupQuery_->setForwardOnly(true);
    if (!lookupQuery_->prepare(QStringLiteral("SELECT rowid, %1 FROM list WHERE %2 = ? COLLATE NOCASE LIMIT 1")
                                   .arg(lyricsColumn_, nameColumn_))) {
        const QSqlError error = lookupQuery_->lastError();
        lookupQuery_.reset();
        probe = QSqlQuery();
        db.close();
        fail(error);
    }
    path_ = path;
    open_ = true;
}

std::optional<std::pair<LyricsStore::RecordId, QString>> LyricsStore::find(const QString &name)
{
    if (auto found = findExact(name))
        return found;
    return findFolded(name);
}

std::optional<std::pair<LyricsStore::RecordId, QString>> LyricsStore::findFolded(const QString &name)
{
    const QString pattern = foldPattern(name);
    if (pattern.isEmpty())
        return std::nullopt;
    // SQLite narrows by the literal characters (LIKE ignores ASCII case as
    // NOCASE does); the wildcards are checked here, folded.
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT rowid, %1, %2 FROM list WHERE %1 LIKE ? ESCAPE '\\' LIMIT %3")
                      .arg(nameColumn_, lyricsColumn_)
                      .arg(MaxFoldCandidates));
    query.addBindValue(pattern);
    if (!query.exec())
        fail(query.lastError());
    const QString folded = text::foldTraditional(name);
    while (query.next()) {
        if (text::foldTraditional(query.value(1).toString()).compare(folded, Qt::CaseInsensitive) == 0)
            return std::make_pair(query.value(0).toLongLong(), query.value(2).toString());
    }
    return std::nullopt;
}

std::optional<std::pair<LyricsStore::RecordId, QString>> LyricsStore::findExact(const QString &name)
{
    open();
    lookupQuery_->bindValue(0, name);
    if (!lookupQuery_->exec())
        fail(lookupQuery_->lastError());
    std::optional<std::pair<RecordId, QString>> found;
    if (lookupQuery_->next())
        found.emplace(lookupQuery_->value(0).toLongLong(), lookupQuery_->value(1).toString());
    lookupQuery_->finish();
    return found;
}

std::optional<QString> LyricsStore::lyricsOf(RecordId record)
{
    open();
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT %1 FROM list WHERE rowid = ?").arg(lyricsColumn_));
    query.addBindValue(record);
    if (!query.exec())
        fail(query.lastError());
    if (!query.next())
        return std::nullopt;
    return query.value(0).toString();
}

QString LyricsStore::lookup(const QString &name)
{
    // Cleared first, so after a miss or an error save() cannot overwrite the previously found
    // song.
    current_.reset();
    const auto found = find(name);
    if (!found)
        return QString();
    current_ = found->first;
    return found->second;
}

LyricsStore::RecordId LyricsStore::write(std::optional<RecordId> record, const QString &name, const QString &lyrics)
{
    open();
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    const auto update = [&](RecordId id) {
        query.prepare(QStringLiteral("UPDATE list SET %1 = ?, %2 = ? WHERE rowid = ?").arg(nameColumn_, lyricsColumn_));
        query.addBindValue(name);
        query.addBindValue(lyrics);
        query.addBindValue(id);
        if (!query.exec())
            fail(query.lastError());
        return query.numRowsAffected() > 0;
    };
    if (record && update(*record))
        return *record;
    // No record, or it went away behind our back. One row per name: a row
    // found under the name by now (the lyrics offset saves one, or another
    // program did) takes the lyrics; a second row would never be looked up.
    if (const auto found = findExact(name); found && found->first != record && update(found->first))
        return found->first;
    query.prepare(QStringLiteral("INSERT INTO list (%1, %2) VALUES (?, ?)").arg(nameColumn_, lyricsColumn_));
    query.addBindValue(name);
    query.addBindValue(lyrics);
    if (!query.exec())
        fail(query.lastError());
    return query.lastInsertId().toLongLong();
}

void LyricsStore::save(const QString &name, const QString &lyrics)
{
    // Keeping the returned id makes a second save update the row the first one inserted. If
    // write() throws, `current_` is unchanged.
    current_ = write(current_, name, lyrics);
}

// Leaves `current_` alone, so the caller must keep the returned id, which differs from `record`
// when a new row was inserted.
LyricsStore::RecordId LyricsStore::saveRecord(std::optional<RecordId> record, const QString &name,
                                              const QString &lyrics)
{
    return write(record, name, lyrics);
}

} // namespace lumora
