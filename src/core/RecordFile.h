#pragma once

#include "core/Error.h"
#include "core/FileWrite.h"
#include "core/Paths.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Files of fixed-size records with no header and no count (list files, the
// download list). Records go through in batches to keep memory flat.
namespace lumora {

namespace recordfile {

constexpr qsizetype RecordsPerChunk = 2048;

inline Error fileError(const QString &path, const QString &reason)
{
    return Error(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason));
}

// Opens `path` for reading. A name on disk that is not its UTF-8 text (see
// fileSystemPath()) is opened by its own bytes, which QFile cannot name.
inline void openToRead(QFile &file, const QString &path)
{
    const QByteArray fsPath = fileSystemPath(path);
    if (fsPath == QFile::encodeName(path)) {
        file.setFileName(path);
        if (!file.open(QIODevice::ReadOnly))
            throw fileError(path, file.errorString());
        return;
    }
    const int fd = ::open(fsPath.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        throw fileError(path, QString::fromLocal8Bit(std::strerror(error)));
    }
}

// Replaces the file at `fsPath`, a name QSaveFile cannot spell, the way
// QSaveFile does: a new file beside it, synced, renamed over it.
template <typename Write> void replaceByBytes(const QString &path, const QByteArray &fsPath, Write &&write)
{
    const auto fail = [&path](int error) { return fileError(path, QString::fromLocal8Bit(std::strerror(error))); };
    QByteArray temporary = fsPath + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        throw fail(errno);
    struct stat st;
    if (::stat(fsPath.constData(), &st) == 0)
        ::fchmod(fd, st.st_mode & 07777); // keep the old file's mode, as QSaveFile does
    else
        ::fchmod(
            fd, 0666 & ~[] {
                const mode_t m = ::umask(0);
                ::umask(m);
                return m;
            }());
    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        ::unlink(temporary.constData());
        throw fileError(path, file.errorString());
    }
    try {
        write(file);
    } catch (...) {
        file.close();
        ::unlink(temporary.constData());
        throw;
    }
    const bool synced = ::fsync(fd) == 0;
    const int syncError = errno;
    file.close();
    if (!synced || ::rename(temporary.constData(), fsPath.constData()) != 0) {
        const int error = synced ? errno : syncError;
        ::unlink(temporary.constData());
        throw fail(error);
    }
}

} // namespace recordfile

// Reads the whole records of `path`: `begin(count)` first, then
// `record(const char *)` for each. A partial record at the end is ignored.
// Throws lumora::Error; the records read before a failure stay read.
template <typename Begin, typename Record>
void readRecords(const QString &path, qsizetype recordSize, Begin &&begin, Record &&record)
{
    QFile file;
    recordfile::openToRead(file, path);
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
    const QByteArray fsPath = fileSystemPath(path);
    const bool byBytes = fsPath != QFile::encodeName(path);
    if (count == 0) {
        if (byBytes) {
            if (::unlink(fsPath.constData()) != 0 && errno != ENOENT)
                throw recordfile::fileError(path, QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        QFile file(path);
        if (file.exists() && !file.remove())
            throw recordfile::fileError(path, file.errorString());
        return;
    }
    const auto writeAll = [&](QFileDevice &file) {
        QByteArray chunk(recordfile::RecordsPerChunk * recordSize, Qt::Uninitialized);
        for (qsizetype first = 0; first < count; first += recordfile::RecordsPerChunk) {
            const qsizetype n = std::min(recordfile::RecordsPerChunk, count - first);
            for (qsizetype r = 0; r < n; ++r)
                encode(first + r, chunk.data() + r * recordSize);
            if (!writeFully(file, QByteArrayView(chunk.constData(), n * recordSize)))
                throw recordfile::fileError(path, file.errorString());
        }
    };
    if (byBytes) {
        recordfile::replaceByBytes(path, fsPath, writeAll);
        return;
    }
    QSaveFile file(path);
    if (!openToReplace(file))
        throw recordfile::fileError(path, file.errorString());
    writeAll(file);
    if (!file.commit())
        throw recordfile::fileError(path, file.errorString());
}

} // namespace lumora
