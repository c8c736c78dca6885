/*
 * Binds the record layout of the download list to the generic readRecords() and writeRecords(),
 * which do the batching, the error reports and the replacement of the file. The code here adds the
 * field offsets, the conversion between texts and stored bytes, and the path. Encoding and
 * decoding share the offsets, so a changed capacity moves the fields for both, and files written
 * before no longer match.
 */
#include "download/DownloadList.h"

#include "core/RecordFile.h"
#include "text/Gbk.h"
#include "text/ShortString.h"

#include <QFileInfo>

namespace lumora {

namespace {

constexpr int NameField = 0;
constexpr int PathField = NameField + 1 + DownloadNameCapacity;
constexpr int UrlField = PathField + 1 + DownloadPathCapacity;
// The offsets come to 0, 101 and 357; the last field's 256 bytes end the record at 613.
static_assert(UrlField + 1 + DownloadUrlCapacity == DownloadRecordSize);

} // namespace

DownloadRecord DownloadRecord::fromTexts(const QString &name, const QString &path, const QString &url)
{
    return {text::toGbk(name), text::toGbk(path), text::toGbk(url)};
}

QString DownloadRecord::nameText() const
{
    return text::fromGbk(name);
}

QString DownloadRecord::pathText() const
{
    return text::fromGbk(path);
}

QString DownloadRecord::urlText() const
{
    return text::fromGbk(url);
}

void encodeDownloadRecord(const DownloadRecord &rec, char *record)
{
    text::writeShortString(record + NameField, DownloadNameCapacity, QByteArrayView(rec.name));
    text::writeShortString(record + PathField, DownloadPathCapacity, QByteArrayView(rec.path));
    text::writeShortString(record + UrlField, DownloadUrlCapacity, QByteArrayView(rec.url));
}

DownloadRecord decodeDownloadRecord(const char *record)
{
    // Copies are needed: readRecords() reuses the memory behind `record` for the next batch.
    return {text::shortStringBytes(record + NameField, DownloadNameCapacity).toByteArray(),
            text::shortStringBytes(record + PathField, DownloadPathCapacity).toByteArray(),
            text::shortStringBytes(record + UrlField, DownloadUrlCapacity).toByteArray()};
}

QString downloadListPath(const QString &dataFolder)
{
    return dataFolder + QStringLiteral("downfile/") + DownloadListFileName;
}

void readDownloadList(const QString &path, QList<DownloadRecord> &rows)
{
    // readRecords() would throw for a missing file, which here just means an empty list.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    readRecords(
        path, DownloadRecordSize, [&](qsizetype records) { rows.reserve(rows.size() + records); },
        [&](const char *record) { rows.append(decodeDownloadRecord(record)); });
}

void writeDownloadList(const QString &path, const QList<DownloadRecord> &rows)
{
    writeRecords(path, DownloadRecordSize, rows.size(),
                 [&](qsizetype i, char *record) { encodeDownloadRecord(rows[i], record); });
}

} // namespace lumora
