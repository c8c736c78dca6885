/*
 * Stores playlists as runs of fixed-size records, reading and writing through the same two field
 * offsets. An entry whose address outgrows its field gets no record, so entry and record numbers
 * can part. listRecordIndex() counts with the test writeListFile() filters by, and the two must
 * stay in step.
 */
#include "playlist/ListFile.h"

#include "core/RecordFile.h"
#include "text/ShortString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>

namespace lumora {

namespace {

constexpr int NameField = 0;
// The name takes 1 + 100 bytes, so the address starts at 101; its 1 + 255 bytes end the record at
// 357.
constexpr int AddressField = 1 + ListNameCapacity;

} // namespace

void encodeListRecord(QByteArrayView name, QByteArrayView address, char *record)
{
    text::writeShortString(record + NameField, ListNameCapacity, name);
    text::writeShortString(record + AddressField, ListAddressCapacity, address);
}

bool listFileExists(const QString &path)
{
    struct stat st;
    return !path.isEmpty() && ::stat(fileSystemPath(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

FileStamp fileStamp(const QString &path)
{
    struct stat st;
    // A failed stat() gives the default stamp, so two such stamps compare equal and one of an
    // existing file differs.
    if (path.isEmpty() || ::stat(fileSystemPath(path).constData(), &st) != 0)
        return {};
    return {true, static_cast<quint64>(st.st_ino), static_cast<qint64>(st.st_size),
            static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

void readListFile(const QString &path, PlaylistEntries &entries)
{
    if (!listFileExists(path))
        return;
    readRecords(
        path, ListRecordSize,
        // Most texts are far shorter than their fields; the pool grows if not.
        [&](qsizetype records) { entries.reserve(entries.size() + records, records * 64); },
        [&](const char *rec) {
            entries.appendBytes(text::shortStringBytes(rec + NameField, ListNameCapacity),
                                text::shortStringBytes(rec + AddressField, ListAddressCapacity));
        });
}

qsizetype listRecordIndex(const PlaylistEntries &entries, qsizetype entry)
{
    if (entry < 0 || entry >= entries.size() || !listRecordHolds(entries.addressBytes(entry)))
        return -1;
    // Each earlier entry without a record moves this one up: if only entry 1 is too long, entry 3
    // becomes record 2.
    qsizetype record = entry;
    for (qsizetype i = 0; i < entry; ++i)
        if (!listRecordHolds(entries.addressBytes(i)))
            --record;
    return record;
}

void writeListFile(const QString &path, const PlaylistEntries &entries)
{
    // Nearly every list holds all its entries: which ones are kept is
    // listed only when some are not.
    bool all = true;
    for (qsizetype i = 0; i < entries.size() && all; ++i)
        all = listRecordHolds(entries.addressBytes(i));
    QList<qsizetype> kept;
    if (!all) {
        for (qsizetype i = 0; i < entries.size(); ++i)
            if (listRecordHolds(entries.addressBytes(i)))
                kept.append(i);
    }
    // `kept` is empty when all entries fit, so `r` is then the entry itself. With entry 1 of three
    // left out, `kept` is 0, 2 and record 1 takes entry 2.
    writeRecords(path, ListRecordSize, all ? entries.size() : kept.size(), [&](qsizetype r, char *record) {
        const qsizetype i = all ? r : kept.at(r);
        encodeListRecord(entries.nameBytes(i), entries.addressBytes(i), record);
    });
}

} // namespace lumora
