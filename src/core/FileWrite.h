#pragma once

#include <QByteArrayView>
#include <QFileDevice>
#include <QSaveFile>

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

} // namespace lumora
