// The "tags" module: TagLib, opened with the first song whose tags are read.
#include "core/Modules.h"
#include "tags/SongTags.h"

#include <QStringList>

#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/mpegheader.h>
#include <taglib/mpegproperties.h>
#include <taglib/synchronizedlyricsframe.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <optional>

namespace lumora {

namespace {

using TagLib::ID3v2::SynchronizedLyricsFrame;
using TagLib::ID3v2::UnsynchronizedLyricsFrame;

constexpr qint64 MaxLyricsTimeMs = 24 * 60 * 60 * 1000; // a later stamp is damage, not a song

// Lyrics keep their blanks and line breaks.
QString lyricsText(const TagLib::String &s)
{
    return QString::fromStdWString(s.toWString());
}

QString fromTagLib(const TagLib::String &s)
{
    return lyricsText(s).trimmed();
}

SongTags readTags(const QByteArray &fsPath)
{
    // TagLib takes the path's own bytes, so names that are not UTF-8 open too.
    TagLib::FileRef file(fsPath.constData(), false);
    if (file.isNull() || !file.tag())
        return {};
    const TagLib::Tag *tag = file.tag();
    return {fromTagLib(tag->title()), fromTagLib(tag->artist()), fromTagLib(tag->album())};
}

bool isBreak(QChar c)
{
    return c == u'\r' || c == u'\n';
}

// One synced entry as the text of one LRC line. Taggers mark a new line with
// a leading break; a break inside would end the LRC line early, so each run
// of them becomes a blank.
QString syncedEntryText(const TagLib::String &s)
{
    const QString text = lyricsText(s);
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBreak(text[begin]))
        ++begin;
    while (end > begin && isBreak(text[end - 1]))
        --end;
    QString out;
    out.reserve(end - begin);
    for (qsizetype i = begin; i < end; ++i) {
        if (!isBreak(text[i]))
            out += text[i];
        else if (!isBreak(text[i - 1]))
            out += u' ';
    }
    return out;
}

QString lrcStamp(qint64 ms)
{
    const qint64 centis = ms / 10; // down, so that no line shows late
    return QStringLiteral("[%1:%2.%3]")
        .arg(centis / 6000, 2, 10, QChar(u'0'))
        .arg(centis / 100 % 60, 2, 10, QChar(u'0'))
        .arg(centis % 100, 2, 10, QChar(u'0'));
}

// Samples in one MPEG frame: what SYLT stamps in frames count in.
int samplesPerFrame(const TagLib::MPEG::Properties &properties)
{
    switch (properties.layer()) {
    case 1:
        return 384;
    case 2:
        return 1152;
    case 3:
        return properties.version() == TagLib::MPEG::Header::Version1 ? 1152 : 576;
    default:
        return 0;
    }
}

// The frame as LRC lines; nullopt when its stamps cannot be read as times.
std::optional<QString> syncedLyricsAsLrc(const SynchronizedLyricsFrame &frame, const QByteArray &fsPath)
{
    qint64 frameSamples = 0;
    qint64 sampleRate = 0;
    // A byte like the content type: a number, not the enum.
    switch (static_cast<int>(frame.timestampFormat())) {
    case SynchronizedLyricsFrame::AbsoluteMilliseconds:
        break;
    case SynchronizedLyricsFrame::AbsoluteMpegFrames: {
        // Opened again for the audio properties, which the tag reading skips.
        TagLib::MPEG::File mpeg(fsPath.constData(), true);
        const TagLib::MPEG::Properties *properties = mpeg.isValid() ? mpeg.audioProperties() : nullptr;
        if (!properties)
            return std::nullopt;
        frameSamples = samplesPerFrame(*properties);
        sampleRate = properties->sampleRate();
        if (frameSamples <= 0 || sampleRate <= 0)
            return std::nullopt;
        break;
    }
    default:
        return std::nullopt;
    }
    QStringList lines;
    for (const SynchronizedLyricsFrame::SynchedText &entry : frame.synchedText()) {
        // At most 2^32 frames of 1152 samples: no overflow in 64 bits.
        const qint64 ms = sampleRate ? qint64(entry.time) * frameSamples * 1000 / sampleRate : qint64(entry.time);
        if (ms > MaxLyricsTimeMs)
            continue;
        lines.append(lrcStamp(ms) + syncedEntryText(entry.text));
    }
    if (lines.isEmpty())
        return std::nullopt;
    return lines.join(QStringLiteral("\r\n"));
}

// How much a SYLT frame's content type says lyrics: lower first, -1 never
// (chords, events, addresses). TagLib keeps the frame's byte as it came, also
// beyond the named types, so it is compared as a number: held in the enum
// type, such a value is undefined behaviour.
int lyricsRank(int type)
{
    if (type == SynchronizedLyricsFrame::Lyrics)
        return 0;
    if (type == SynchronizedLyricsFrame::Other || type == SynchronizedLyricsFrame::TextTranscription)
        return 1;
    return -1;
}

std::optional<QString> id3v2Lyrics(const TagLib::ID3v2::Tag &tag, const QByteArray &fsPath)
{
    // Encrypted or compressed frames come as unknown frames under the same
    // name: hence the casts.
    for (int rank = 0; rank <= 1; ++rank) {
        for (const TagLib::ID3v2::Frame *frame : tag.frameList("SYLT")) {
            const auto *synced = dynamic_cast<const SynchronizedLyricsFrame *>(frame);
            if (!synced || lyricsRank(static_cast<int>(synced->type())) != rank)
                continue;
            if (auto lrc = syncedLyricsAsLrc(*synced, fsPath))
                return lrc;
        }
    }
    for (const TagLib::ID3v2::Frame *frame : tag.frameList("USLT")) {
        const auto *unsynced = dynamic_cast<const UnsynchronizedLyricsFrame *>(frame);
        if (!unsynced)
            continue;
        const QString text = lyricsText(unsynced->text());
        if (!text.trimmed().isEmpty())
            return text;
    }
    return std::nullopt;
}

QString readLyrics(const QByteArray &fsPath)
{
    TagLib::FileRef ref(fsPath.constData(), false);
    if (ref.isNull())
        return {};
    if (auto *mpeg = dynamic_cast<TagLib::MPEG::File *>(ref.file()); mpeg && mpeg->hasID3v2Tag()) {
        if (auto lyrics = id3v2Lyrics(*mpeg->ID3v2Tag(), fsPath))
            return *lyrics;
    }
    // Xiph comments (FLAC, Ogg), APE and MP4 tags name their lyrics fields so.
    const TagLib::PropertyMap properties = ref.file()->properties();
    for (const char *key : {"LYRICS", "UNSYNCEDLYRICS"}) {
        const auto field = properties.find(key);
        if (field == properties.end())
            continue;
        for (const TagLib::String &value : field->second) {
            const QString text = lyricsText(value);
            if (!text.trimmed().isEmpty())
                return text;
        }
    }
    return {};
}

const SongTagsModule tagsModule{&readTags, &readLyrics};
const ModuleRegistration registration(tagsModule);

} // namespace

} // namespace lumora
