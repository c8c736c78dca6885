// List files: any bytes read as records, written back and read again.
#include "FuzzFile.h"

#include "core/Error.h"
#include "playlist/ListFile.h"

using namespace lumora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    PlaylistEntries entries;
    try {
        readListFile(fuzzing::scratchFile("input.lpl", data, size), entries);
    } catch (const Error &) {
        return 0;
    }
    fuzzing::require(entries.size() == static_cast<qsizetype>(size / ListRecordSize));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        (void)entries.name(i);
        (void)entries.address(i);
    }

    // Saving keeps every entry, and what is saved reads back the same: a
    // second save of it is byte for byte the first.
    const QString saved = fuzzing::scratchFolder() + QStringLiteral("/saved.lpl");
    const QString again = fuzzing::scratchFolder() + QStringLiteral("/again.lpl");
    writeListFile(saved, entries);
    PlaylistEntries reread;
    readListFile(saved, reread);
    fuzzing::require(reread.size() == entries.size());
    writeListFile(again, reread);
    fuzzing::require(fuzzing::readBack(saved) == fuzzing::readBack(again));
    return 0;
}
