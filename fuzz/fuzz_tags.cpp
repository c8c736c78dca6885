// Song tags: any bytes as a song file of the kind its first byte picks, read
// as the import reads it (tags, the decision on their Latin-1 fields, the
// entry's name), read again in each encoding a user can choose, and as the
// lyrics panel does (embedded lyrics, as LRC when synced).
#include "FuzzFile.h"

#include "lyrics/SyncedLyrics.h"
#include "playlist/SongImport.h"
#include "text/Gbk.h"

#include <iterator>

using namespace lumora;

namespace {

// TagLib picks its reader by the file's extension.
const char *const Names[] = {"song.mp3", "song.flac", "song.ogg", "song.m4a",  "song.wma",  "song.ape",
                             "song.wv",  "song.mpc",  "song.wav", "song.aiff", "song.opus", "song.mp2"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const char *name = Names[data[0] % std::size(Names)];
    const QByteArray path = QFile::encodeName(fuzzing::scratchFile(name, data + 1, size - 1));

    const SongTags tags = readSongTags(path);
    fuzzing::require(tags.encoding != TagEncoding::Auto);
    // Choosing what the rule chose reads the same.
    const SongTags again = readSongTags(path, tags.encoding);
    fuzzing::require(again.title == tags.title && again.artist == tags.artist && again.album == tags.album);
    for (TagEncoding forced : {TagEncoding::Gbk, TagEncoding::Big5, TagEncoding::Latin1, TagEncoding::Utf8}) {
        const SongTags read = readSongTags(path, forced);
        fuzzing::require(read.latin1Title == tags.latin1Title && read.latin1Artist == tags.latin1Artist);
        (void)songName(read, path);
    }
    const QString entryName = songName(tags, path);
    fuzzing::require(!entryName.isEmpty());
    fuzzing::require(text::toGbk(entryName).size() <= 100);

    const QString lyrics = readEmbeddedLyrics(path);
    (void)lyrics::parseLyrics(lyrics);
    return 0;
}
