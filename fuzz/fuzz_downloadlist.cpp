// The download list: any bytes read as records, written back and read again.
#include "FuzzFile.h"

#include "core/Error.h"
#include "download/DownloadList.h"

using namespace lumora;

// Input that readDownloadList() rejects with Error ends the run as a normal result; an exception
// of another type is not caught and ends the process.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QList<DownloadRecord> rows;
    try {
        readDownloadList(fuzzing::scratchFile("filelist", data, size), rows);
    } catch (const Error &) {
        return 0;
    }
    // The division drops a remainder shorter than DownloadRecordSize, so an accepted file smaller
    // than one record must give an empty list.
    fuzzing::require(rows.size() == static_cast<qsizetype>(size / DownloadRecordSize));
    for (const DownloadRecord &rec : rows) {
        (void)rec.nameText();
        (void)rec.pathText();
        (void)rec.urlText();
    }

    const QString saved = fuzzing::scratchFolder() + QStringLiteral("/saved");
    const QString again = fuzzing::scratchFolder() + QStringLiteral("/again");
    // These calls stand outside the try block, so an Error while saving or rereading the program's
    // own output ends the run as a failure.
    writeDownloadList(saved, rows);
    QList<DownloadRecord> reread;
    readDownloadList(saved, reread);
    fuzzing::require(reread.size() == rows.size());
    writeDownloadList(again, reread);
    fuzzing::require(fuzzing::readBack(saved) == fuzzing::readBack(again));
    return 0;
}
