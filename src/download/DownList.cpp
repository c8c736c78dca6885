/*
 * Keeps a list of downloads in a file of fixed-size records, each holding a name, a path and an
 * address. loadxz() and savexz() move rows in batches through one buffer and leave the record
 * layout to decodeDownRecord() and encodeDownRecord(), which must agree on the field offsets. Rows
 * keep the stored bytes; conversion to and from QString happens in TDownRec's own methods. Loading
 * appends to the caller's rows, while saving replaces the whole file.
 */
#include "download/DownList.h"

#include "app/Error.h"
#include "app/FileWrite.h"
#include "text/Gbk.h"
#include "text/ShortString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace lumora {

namespace {

constexpr int NameField = 0;
// The 1 is the length byte ahead of each text; the assertion below stops the build if the
// capacities and the record size no longer agree.
constexpr int PathField = NameField + 1 + DownNameCapacity;
constexpr int UrlField = PathField + 1 + DownPathCapacity;
static_assert(UrlField + 1 + DownUrlCapacity == DownRecordSize);

// Records go through memory in batches, so long lists keep memory flat.
constexpr qsizetype RecordsPerChunk = 1024;

Error fileError(const QString &path, const QString &reason)
{
    return Error(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason));
}

} // namespace

TDownRec TDownRec::fromTexts(const QString &name, const QString &path, const QString &url)
{
    return {text::toGbk(name), text::toGbk(path), text::toGbk(url)};
}

QString TDownRec::nameText() const
{
    return text::fromGbk(name);
}

QString TDownRec::pathText() const
{
    return text::fromGbk(path);
}

QString TDownRec::urlText() const
{
    return text::fromGbk(url);
}

void encodeDownRecord(const TDownRec &rec, char *record)
{
    text::writeShortString(record + NameField, DownNameCapacity, QByteArrayView(rec.name));
    text::writeShortString(record + PathField, DownPathCapacity, QByteArrayView(rec.path));
    text::writeShortString(record + UrlField, DownUrlCapacity, QByteArrayView(rec.url));
}

TDownRec decodeDownRecord(const char *record)
{
    // The bytes are copied out, because loadxz() reuses its buffer for the next batch.
    return {text::shortStringBytes(record + NameField, DownNameCapacity).toByteArray(),
            text::shortStringBytes(record + PathField, DownPathCapacity).toByteArray(),
            text::shortStringBytes(record + UrlField, DownUrlCapacity).toByteArray()};
}

QString downListPath(const QString &programFolder)
{
    // No separator is added, so programFolder must end with one.
    return programFolder + QStringLiteral("downfile/filelist");
}

void loadxz(const QString &path, QList<TDownRec> &rows)
{
    // A missing file counts as an empty list, not as an error.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw fileError(path, file.errorString());

    // The division drops a partial record at the end.
    const qsizetype records = file.size() / DownRecordSize;
    rows.reserve(rows.size() + records);
    QByteArray chunk(RecordsPerChunk * DownRecordSize, Qt::Uninitialized);
    for (qsizetype left = records; left > 0;) {
        const qsizetype want = std::min(left, RecordsPerChunk) * DownRecordSize;
        const qint64 got = file.read(chunk.data(), want);
        if (got < 0)
            throw fileError(path, file.errorString());
        // A short read still delivers its whole records before the loop ends.
        const qsizetype whole = got / DownRecordSize;
        for (qsizetype r = 0; r < whole; ++r)
            rows.append(decodeDownRecord(chunk.constData() + r * DownRecordSize));
        if (got < want)
            break; // the file shrank while we read it
        left -= whole;
    }
}

void savexz(const QString &path, const QList<TDownRec> &rows)
{
    // An empty list is kept as no file at all, which loadxz() reads back as no rows.
    if (rows.isEmpty()) {
        QFile file(path);
        if (file.exists() && !file.remove())
            throw fileError(path, file.errorString());
        return;
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw fileError(path, file.errorString());
    QByteArray chunk(RecordsPerChunk * DownRecordSize, Qt::Uninitialized);
    for (qsizetype first = 0; first < rows.size(); first += RecordsPerChunk) {
        // 2500 rows go out as 1024, 1024 and 452.
        const qsizetype n = std::min(RecordsPerChunk, rows.size() - first);
        for (qsizetype r = 0; r < n; ++r)
            encodeDownRecord(rows[first + r], chunk.data() + r * DownRecordSize);
        if (!writeFully(file, QByteArrayView(chunk.constData(), n * DownRecordSize)))
            throw fileError(path, file.errorString()); // the old file stays as it was
    }
    // QSaveFile has written to a temporary file so far; a throw before this point discards it.
    if (!file.commit())
        throw fileError(path, file.errorString());
}

} // namespace lumora
