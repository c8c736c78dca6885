#pragma once

#include <QByteArrayView>
#include <QFileDevice>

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

} // namespace lumora
