#pragma once

#include "core/Error.h"
#include "core/FileWrite.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>

// Files of fixed-size records with no header and no count (list files, the
// download list). Records go through in batches to keep memory flat.
namespace lumora {

namespace recordfile {

constexpr qsizetype RecordsPerChunk = 2048;

inline Error fileError(const QString &path, const QString &reason)
{
    return Error(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason));
}

} // namespace recordfile

// Reads the whole records of `path`: `begin(count)` first, then
// `record(const char *)` for each. A partial record at the end is ignored.
// Throws lumora::Error; the records read before a failure stay read.
template <typename Begin, typename Record>
void readRecords(const QString &path, qsizetype recordSize, Begin &&begin, Record &&record)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw recordfile::fileError(path, file.errorString());
    const qsizetype records = file.size() / recordSize;
    begin(records);
    QByteArray chunk(recordfile::RecordsPerChunk * recordSize, Qt::Uninitialized);
    for (qsizetype left = records; left > 0;) {
        const qsizetype want = std::min(left, recordfile::RecordsPerChunk) * recordSize;
        const qint64 got = file.read(chunk.data(), want);
        if (got < 0)
            throw recordfile::fileError(path, file.errorString());
        const qsizetype whole = got / recordSize;
        for (qsizetype r = 0; r < whole; ++r)
            record(chunk.constData() + r * recordSize);
        if (got < want)
            break; // the file shrank while we read it
        left -= whole;
    }
}

// Replaces `path` atomically with `count` records, `encode(i, char *)`
// filling record i; with no records the file is deleted. Throws
// lumora::Error, and a failed write leaves the old file whole.
template <typename Encode>
void writeRecords(const QString &path, qsizetype recordSize, qsizetype count, Encode &&encode)
{
    if (count == 0) {
        QFile file(path);
        if (file.exists() && !file.remove())
            throw recordfile::fileError(path, file.errorString());
        return;
    }
    QSaveFile file(path);
    if (!openToReplace(file))
        throw recordfile::fileError(path, file.errorString());
    QByteArray chunk(recordfile::RecordsPerChunk * recordSize, Qt::Uninitialized);
    for (qsizetype first = 0; first < count; first += recordfile::RecordsPerChunk) {
        const qsizetype n = std::min(recordfile::RecordsPerChunk, count - first);
        for (qsizetype r = 0; r < n; ++r)
            encode(first + r, chunk.data() + r * recordSize);
        if (!writeFully(file, QByteArrayView(chunk.constData(), n * recordSize)))
            throw recordfile::fileError(path, file.errorString());
    }
    if (!file.commit())
        throw recordfile::fileError(path, file.errorString());
}

} // namespace lumora
