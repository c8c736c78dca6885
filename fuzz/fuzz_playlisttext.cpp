// M3U, M3U8 and PLS playlists of other players: any bytes imported as either
// kind; every entry fits a list record, and what is exported as M3U8 imports
// back as the same entries.
#include "FuzzFile.h"

#include "playlist/PlaylistText.h"

#include <algorithm>

using namespace lumora;

namespace {

// Names always read back the same; addresses too, unless they came from a
// file:// line: its bytes may be a file name's raw bytes, which a record
// keeps as they are and cannot tell from text (the unit tests hold the
// export of raw bytes to its word).
bool sameEntries(const PlaylistEntries &a, const PlaylistEntries &b, bool compareAddresses)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.nameBytes(i) != b.nameBytes(i))
            return false;
        if (compareAddresses && a.addressBytes(i) != b.addressBytes(i))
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
        // The export reads back the same for what a playlist may hold: text
        // without control characters, stray byte order marks or bytes that
        // are no text (such lines are read as best they can be, and need not
        // survive a second reading unchanged).
        const QString text = decodePlaylistText(bytes, utf8Only);
        const bool plain = std::none_of(text.begin(), text.end(), [](QChar c) {
            return (c.unicode() < 0x20 && c != u'\t' && c != u'\r' && c != u'\n') || c.unicode() == 0xFEFF ||
                   c == QChar::ReplacementCharacter;
        });
        if (plain && text.isValidUtf16())
            fuzzing::require(sameEntries(readPlaylistText(writeM3u8(entries), "/", true), entries,
                                         !text.contains(QLatin1String("file:"), Qt::CaseInsensitive)));
    }
    return 0;
}
