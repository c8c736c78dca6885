#include "download/DownloadList.h"

#include "app/RecordFile.h"
#include "text/Gbk.h"
#include "text/ShortString.h"

#include <QFileInfo>

namespace lumora {

namespace {

constexpr int NameField = 0;
constexpr int PathField = NameField + 1 + DownNameCapacity;
constexpr int UrlField = PathField + 1 + DownPathCapacity;
static_assert(UrlField + 1 + DownUrlCapacity == DownRecordSize);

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

void encodeDownRecord(const DownloadRecord &rec, char *record)
{
    text::writeShortString(record + NameField, DownNameCapacity, QByteArrayView(rec.name));
    text::writeShortString(record + PathField, DownPathCapacity, QByteArrayView(rec.path));
    text::writeShortString(record + UrlField, DownUrlCapacity, QByteArrayView(rec.url));
}

DownloadRecord decodeDownRecord(const char *record)
{
    return {text::shortStringBytes(record + NameField, DownNameCapacity).toByteArray(),
            text::shortStringBytes(record + PathField, DownPathCapacity).toByteArray(),
            text::shortStringBytes(record + UrlField, DownUrlCapacity).toByteArray()};
}

QString downListPath(const QString &programFolder)
{
    return programFolder + QStringLiteral("downfile/filelist");
}

void loadxz(const QString &path, QList<DownloadRecord> &rows)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    readRecords(
        path, DownRecordSize, [&](qsizetype records) { rows.reserve(rows.size() + records); },
        [&](const char *record) { rows.append(decodeDownRecord(record)); });
}

void savexz(const QString &path, const QList<DownloadRecord> &rows)
{
    writeRecords(path, DownRecordSize, rows.size(),
                 [&](qsizetype i, char *record) { encodeDownRecord(rows[i], record); });
}

} // namespace lumora
