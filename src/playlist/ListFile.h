#pragma once

#include "playlist/PlaylistEntries.h"

#include <QString>

// List files (*.lpl): a headerless run of 357-byte records, each a display
// name (length byte + 100 bytes) and an address (length byte + 255 bytes).
namespace lumora {

inline constexpr int ListRecordSize = 357;
inline constexpr int ListNameCapacity = 100;
inline constexpr int ListAddressCapacity = 255;

// One record; texts longer than their field are cut at the last whole
// character that fits.
void encodeListRecord(QByteArrayView name, QByteArrayView address, char *record);

// Whether a record holds `address` whole. A name may be cut for its field;
// an address may not, as its first 255 bytes can name another file.
inline bool listRecordHolds(QByteArrayView address)
{
    return address.size() <= ListAddressCapacity;
}
// The record that entry `entry` becomes in a written list file, -1 when it
// gets none.
qsizetype listRecordIndex(const PlaylistEntries &entries, qsizetype entry);

bool listFileExists(const QString &path);

// What tells whether a file changed since it was last read or written:
// another program (a second player on the same list) may have replaced it.
struct FileStamp
{
    bool exists = false;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};
FileStamp fileStamp(const QString &path);

// Appends the records of `path` to `entries`. A missing file appends nothing;
// an incomplete last record is ignored. On a read error the records read so
// far stay appended and lumora::Error is thrown.
void readListFile(const QString &path, PlaylistEntries &entries);

// Replaces `path` atomically with one record per entry whose address a
// record holds (the others are left out), or deletes it when there are no
// such entries. Throws lumora::Error; a failed write leaves the old file
// whole.
void writeListFile(const QString &path, const PlaylistEntries &entries);

} // namespace lumora
