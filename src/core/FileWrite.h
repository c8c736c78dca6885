#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFileDevice>
#include <QSaveFile>
#include <QString>

struct stat;

namespace lumora {

// Writes all of `data`. A single write may stop short (a full disk, a file
// size limit) without an error; writing on brings out the error, whose text
// the device then holds.
inline bool writeFully(QFileDevice &file, QByteArrayView data)
{
    while (!data.isEmpty()) {
        const qint64 written = file.write(data.data(), data.size());
        if (written <= 0)
            return false;
        data = data.sliced(written);
    }
    return true;
}

// Opens `file` to replace its target, unbuffered: Qt 6.4's buffered QSaveFile
// keeps a small write in its buffer, the real write then fails inside
// commit(), and commit() still reports success, replacing the old file with
// a short one. Unbuffered, every failed write is seen by writeFully().
inline bool openToReplace(QSaveFile &file)
{
    return file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

// Why reading or writing a file failed, from its errno: one Chinese text per
// cause ("权限不足", "磁盘已满", ...), never the C library's English.
QString fileErrorReason(int error);

// Whether the file's mode bits forbid this process writing it, whatever the
// kernel would allow: its owner needs the owner's write bit, anyone else at
// least one write bit. Root may write any file, but one that its mode marks
// read-only is left alone.
bool modeForbidsWriting(const struct stat &st);

// Replaces the file at `fsPath` (its bytes on disk) with `data` as QSaveFile
// does, for names QSaveFile cannot spell: a new file beside it with the old
// one's mode (and owner, when root writes), synced, renamed over it. A
// symbolic link is followed, so the link stays. Returns 0, or the errno of
// the step that failed, which leaves the old file whole.
int replaceFileBytes(const QByteArray &fsPath, QByteArrayView data);

// Rewrites the regular file at `fsPath`, now `oldSize` bytes, with `data` in
// place, so that every hard link to it keeps the same text. What it grows by
// is written first: a full disk stops it there, and it is cut back to its
// old size with no old byte touched. Returns 0 or the errno.
int rewriteFileInPlace(const QByteArray &fsPath, qint64 oldSize, QByteArrayView data);

} // namespace lumora
