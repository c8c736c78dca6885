#pragma once

#include <QString>

namespace lumora {

// What the playlist window shows of a local song beside its entry's name:
// its tags, as the user's encoding choice reads them, and the file's facts.
struct SongFacts
{
    QString title;
    QString artist;
    QString album;
    qint64 lengthMs = -1; // -1: unknown
    QString format;       // the container, upper case ("MP3", "FLAC", "OGG", "M4A", "WAV"); empty when unknown
    qint64 size = -1;     // bytes; -1: unknown
};

} // namespace lumora
