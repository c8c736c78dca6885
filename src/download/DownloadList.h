#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The download list file (downfile/filelist): a headerless run of 613-byte
// records, one per finished download: the song's name (length byte + 100
// bytes), the saved path and the address it came from (length byte + 255
// bytes each).
namespace lumora {

inline constexpr int DownloadRecordSize = 613;
inline constexpr int DownloadNameCapacity = 100;
inline constexpr int DownloadPathCapacity = 255;
inline constexpr int DownloadUrlCapacity = 255;
// The list's own name in the download folder; no download may take it.
inline constexpr QLatin1StringView DownloadListFileName("filelist");

// One row of the download list. The fields hold the GB18030 bytes as they
// are stored, so bytes that are no valid text survive a load and a save.
struct DownloadRecord
{
    QByteArray name;
    QByteArray path;
    QByteArray url;

    static DownloadRecord fromTexts(const QString &name, const QString &path, const QString &url);
    QString nameText() const;
    QString pathText() const;
    QString urlText() const;

    friend bool operator==(const DownloadRecord &, const DownloadRecord &) = default;
};

// One record; texts longer than their field are cut at the last whole
// character that fits, unused bytes are zeroed.
void encodeDownloadRecord(const DownloadRecord &rec, char *record);
// A length byte above its field's capacity counts as the capacity.
DownloadRecord decodeDownloadRecord(const char *record);

// The list file in the downloads folder of `dataFolder` (StartupContext),
// which ends with its separator.
QString downloadListPath(const QString &dataFolder);

// Appends the records of `path` to `rows`. A missing file appends nothing; a
// partial record at the end is ignored. On a read error the records read so
// far stay appended and lumora::Error is thrown.
void readDownloadList(const QString &path, QList<DownloadRecord> &rows);

// Replaces `path` atomically with one record per row; a failed write throws
// lumora::Error and leaves the old file whole. With no rows the file is
// deleted instead (the search window's close does the same), so an empty
// list never leaves a file of its own behind.
void writeDownloadList(const QString &path, const QList<DownloadRecord> &rows);

} // namespace lumora
