#include "playlist/ListFile.h"

#include "app/Error.h"
#include "app/FileWrite.h"
#include "text/ShortString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace lumora {

namespace {

constexpr int NameField = 0;
constexpr int AddressField = 1 + ListNameCapacity;
// Records are read and written in batches to keep memory flat for long lists.
constexpr qsizetype RecordsPerChunk = 2048;

Error fileError(const QString &path, const QString &reason)
{
    return Error(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), reason));
}

} // namespace

void encodeListRecord(QByteArrayView name, QByteArrayView address, char *record)
{
    text::writeShortString(record + NameField, ListNameCapacity, name);
    text::writeShortString(record + AddressField, ListAddressCapacity, address);
}

bool listFileExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

void readListFile(const QString &path, PlaylistEntries &entries)
{
    if (!listFileExists(path))
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw fileError(path, file.errorString());

    const qsizetype records = file.size() / ListRecordSize;
    // Most texts are far shorter than their fields; the pool grows if not.
    entries.reserve(entries.size() + records, records * 64);

    QByteArray chunk(RecordsPerChunk * ListRecordSize, Qt::Uninitialized);
    for (qsizetype left = records; left > 0;) {
        const qsizetype want = std::min(left, RecordsPerChunk) * ListRecordSize;
        const qint64 got = file.read(chunk.data(), want);
        if (got < 0)
            throw fileError(path, file.errorString());
        const qsizetype whole = got / ListRecordSize;
        for (const char *rec = chunk.constData(), *end = rec + whole * ListRecordSize; rec < end;
             rec += ListRecordSize) {
            entries.appendBytes(text::shortStringBytes(rec + NameField, ListNameCapacity),
                                text::shortStringBytes(rec + AddressField, ListAddressCapacity));
        }
        if (got < want)
            break; // the file shrank while we read it
        left -= whole;
    }
}

void writeListFile(const QString &path, const PlaylistEntries &entries)
{
    if (entries.isEmpty()) {
        QFile file(path);
        if (file.exists() && !file.remove())
            throw fileError(path, file.errorString());
        return;
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw fileError(path, file.errorString());

    QByteArray chunk(RecordsPerChunk * ListRecordSize, Qt::Uninitialized);
    const qsizetype count = entries.size();
    for (qsizetype first = 0; first < count; first += RecordsPerChunk) {
        const qsizetype n = std::min(RecordsPerChunk, count - first);
        for (qsizetype r = 0; r < n; ++r)
            encodeListRecord(entries.nameBytes(first + r), entries.addressBytes(first + r),
                             chunk.data() + r * ListRecordSize);
        if (!writeFully(file, QByteArrayView(chunk.constData(), n * ListRecordSize)))
            throw fileError(path, file.errorString()); // the old file stays as it was
    }
    if (!file.commit())
        throw fileError(path, file.errorString());
}

} // namespace lumora
