// M3U, M3U8 and PLS playlists of other players: any bytes imported as either
// kind; every entry fits a list record, and what is exported as M3U8 imports
// back as the same entries.
#include "FuzzFile.h"

#include "playlist/PlaylistText.h"

using namespace lumora;

namespace {

bool sameEntries(const PlaylistEntries &a, const PlaylistEntries &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.nameBytes(i) != b.nameBytes(i) || a.addressBytes(i) != b.addressBytes(i))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    for (bool utf8Only : {false, true}) {
        const PlaylistEntries entries = readPlaylistText(bytes, "/lists/", utf8Only);
        for (qsizetype i = 0; i < entries.size(); ++i) {
            fuzzing::require(entries.nameBytes(i).size() <= 100);
            fuzzing::require(entries.addressBytes(i).size() <= 255);
            (void)entries.name(i);
            (void)entries.address(i);
        }
        fuzzing::require(sameEntries(readPlaylistText(writeM3u8(entries), "/", true), entries));
    }
    return 0;
}
