// Lyrics files: any bytes decoded and read as LRC; the line shown at a
// position agrees with a plain scan, and an offset written into the file reads
// back with every line as it was.
#include "FuzzFile.h"

#include "lyrics/SyncedLyrics.h"

#include <QtNumeric>

#include <limits>

using namespace lumora::lyrics;

namespace {

// The last original at or before the position, by walking all lines.
int scanLineAt(const SyncedLyrics &lyrics, qint64 position)
{
    qint64 stamp;
    if (qAddOverflow(position, lyrics.offsetMs, &stamp))
        stamp = lyrics.offsetMs > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    int found = -1;
    for (qsizetype i = 0; i < lyrics.lines.size(); ++i) {
        const LyricsLine &line = lyrics.lines[i];
        if (!line.translation && line.timeMs >= 0 && line.timeMs <= stamp)
            found = int(i);
    }
    return found;
}

bool sameLines(const SyncedLyrics &a, const SyncedLyrics &b)
{
    if (a.lines.size() != b.lines.size() || a.title != b.title || a.artist != b.artist || a.album != b.album ||
        a.by != b.by)
        return false;
    for (qsizetype i = 0; i < a.lines.size(); ++i) {
        const LyricsLine &x = a.lines[i], &y = b.lines[i];
        if (x.timeMs != y.timeMs || x.text != y.text || x.translation != y.translation ||
            x.words.size() != y.words.size())
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const SyncedLyrics lyrics = parseLyrics(decodeLyricsBytes(bytes));

    QList<qint64> positions{-1, 0, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()};
    for (qsizetype i = 0; i < lyrics.lines.size(); i += 1 + lyrics.lines.size() / 8) {
        const qint64 shown = lyrics.lines[i].timeMs - lyrics.offsetMs;
        positions << shown - 1 << shown << shown + 1;
    }
    for (qint64 position : positions)
        fuzzing::require(lyrics.lineAt(position) == scanLineAt(lyrics, position));
    (void)lyrics.cleanText();

    // Offsets from the input's last bytes, in and out of the range that is read back.
    qint64 offset = 0;
    for (size_t i = size > 4 ? size - 4 : 0; i < size; ++i)
        offset = offset * 256 + data[i];
    offset = (offset & 1 ? -1 : 1) * (offset >> 1) * (size % 3 == 0 ? 1 : 1000);
    for (qint64 wanted : {offset, qint64(0)}) {
        const qint64 readBack = std::clamp<qint64>(wanted, -999999999, 999999999);
        const QByteArray written = withOffset(bytes, wanted);
        const SyncedLyrics after = parseLyrics(decodeLyricsBytes(written));
        fuzzing::require(after.offsetMs == readBack);
        fuzzing::require(sameLines(lyrics, after));
        fuzzing::require(parseLyrics(withOffset(decodeLyricsBytes(bytes), wanted)).offsetMs == readBack);
    }
    return 0;
}
