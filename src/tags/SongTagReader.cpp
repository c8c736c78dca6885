// The "tags" module: TagLib, opened with the first song whose tags are read.
#include "core/Modules.h"
#include "tags/SongTags.h"
#include "text/ImportedText.h"

#include <QStringList>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/asffile.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/mpegheader.h>
#include <taglib/mpegproperties.h>
#include <taglib/oggfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/synchronizedlyricsframe.h>
#include <taglib/tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/trueaudiofile.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>

// Embedded pictures.
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacpicture.h>
#include <taglib/mp4file.h>
#include <taglib/xiphcomment.h>

#include <QList>

#include <algorithm>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace lumora {

namespace {

using TagLib::ID3v2::SynchronizedLyricsFrame;
using TagLib::ID3v2::UnsynchronizedLyricsFrame;

constexpr qint64 MaxLyricsTimeMs = 24 * 60 * 60 * 1000; // a later stamp is damage, not a song
// Latin-1 lyrics weighed with the names: far more than any decision needs.
constexpr qsizetype MaxLyricsEvidence = 64 * 1024;

// Lyrics keep their blanks and line breaks.
QString lyricsText(const TagLib::String &s)
{
    return QString::fromStdWString(s.toWString());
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

// A frame's encoding byte, kept by TagLib as it came (also beyond the named
// ones): compared as a number, as the content type is.
bool isLatin1(int encoding)
{
    return encoding == TagLib::String::Latin1;
}

std::optional<TagText> id3v2Lyrics(const TagLib::ID3v2::Tag &tag, const QByteArray &fsPath)
{
    // Encrypted or compressed frames come as unknown frames under the same
    // name: hence the casts.
    for (int rank = 0; rank <= 1; ++rank) {
        for (const TagLib::ID3v2::Frame *frame : tag.frameList("SYLT")) {
            const auto *synced = dynamic_cast<const SynchronizedLyricsFrame *>(frame);
            if (!synced || lyricsRank(static_cast<int>(synced->type())) != rank)
                continue;
            if (auto lrc = syncedLyricsAsLrc(*synced, fsPath))
                return TagText{*lrc, isLatin1(static_cast<int>(synced->textEncoding()))};
        }
    }
    for (const TagLib::ID3v2::Frame *frame : tag.frameList("USLT")) {
        const auto *unsynced = dynamic_cast<const UnsynchronizedLyricsFrame *>(frame);
        if (!unsynced)
            continue;
        const QString text = lyricsText(unsynced->text());
        if (!text.trimmed().isEmpty())
            return TagText{text, isLatin1(static_cast<int>(unsynced->textEncoding()))};
    }
    return std::nullopt;
}

TagText lyricsOf(const TagLib::FileRef &ref, const TagLib::ID3v2::Tag *id3v2, const QByteArray &fsPath)
{
    if (id3v2) {
        if (auto lyrics = id3v2Lyrics(*id3v2, fsPath))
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
                return {text};
        }
    }
    return {};
}

// `piece` added to the evidence, cut within the bound after a byte that is
// no part of a double-byte character in any encoding weighed, so that no
// half character makes the rest look broken.
void addEvidence(QByteArray &evidence, const QByteArray &piece)
{
    const qsizetype room = MaxLyricsEvidence - evidence.size() - 1;
    if (room <= 0 || piece.isEmpty())
        return;
    qsizetype take = piece.size();
    if (take > room) {
        take = room;
        while (take > 0 && static_cast<unsigned char>(piece[take - 1]) >= 0x30)
            --take;
    }
    if (take == 0)
        return;
    if (!evidence.isEmpty())
        evidence += '\n';
    evidence += piece.first(take);
}

// The bytes of the tag's Latin-1 lyrics frames.
QByteArray latin1Lyrics(const TagLib::ID3v2::Tag &tag)
{
    QByteArray evidence;
    for (const TagLib::ID3v2::Frame *frame : tag.frameList("USLT")) {
        const auto *unsynced = dynamic_cast<const UnsynchronizedLyricsFrame *>(frame);
        if (unsynced && isLatin1(static_cast<int>(unsynced->textEncoding())))
            addEvidence(evidence, lyricsText(unsynced->text()).toLatin1());
    }
    for (const TagLib::ID3v2::Frame *frame : tag.frameList("SYLT")) {
        const auto *synced = dynamic_cast<const SynchronizedLyricsFrame *>(frame);
        if (!synced || !isLatin1(static_cast<int>(synced->textEncoding())))
            continue;
        for (const SynchronizedLyricsFrame::SynchedText &entry : synced->synchedText())
            addEvidence(evidence, lyricsText(entry.text).toLatin1());
    }
    return evidence;
}

TagText id3v2Field(const TagLib::ID3v2::Tag &tag, const char *id)
{
    const TagLib::ID3v2::FrameList &frames = tag.frameList(id);
    if (frames.isEmpty())
        return {};
    const auto *frame = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame *>(frames.front());
    if (!frame)
        return {lyricsText(frames.front()->toString())};
    return {lyricsText(frame->toString()), isLatin1(static_cast<int>(frame->textEncoding()))};
}

// The file's ID3v2 tag, where its kind has one.
const TagLib::ID3v2::Tag *id3v2TagOf(TagLib::File *file)
{
    if (auto *mpeg = dynamic_cast<TagLib::MPEG::File *>(file))
        return mpeg->hasID3v2Tag() ? mpeg->ID3v2Tag() : nullptr;
    if (auto *wav = dynamic_cast<TagLib::RIFF::WAV::File *>(file))
        return wav->hasID3v2Tag() ? wav->ID3v2Tag() : nullptr;
    if (auto *aiff = dynamic_cast<TagLib::RIFF::AIFF::File *>(file))
        return aiff->hasID3v2Tag() ? aiff->tag() : nullptr;
    return nullptr;
}

// APE tags and Xiph comments are UTF-8 by definition, but old Windows taggers
// wrote their code page's bytes into them. TagLib reads such a field as
// empty, so the fields are read again from the file's own bytes.
using RawFields = QList<std::pair<QByteArray, QByteArray>>; // key, value

// No tag's names need more; cover art, which can be larger, is skipped.
constexpr unsigned long MaxRawTagBytes = 4 * 1024 * 1024;
constexpr quint32 MaxRawFields = 4096;

quint32 le32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return u[0] | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

QByteArray readAt(TagLib::File &file, long offset, unsigned long size)
{
    if (offset < 0 || size > MaxRawTagBytes)
        return {};
    file.seek(offset);
    const TagLib::ByteVector block = file.readBlock(size);
    return QByteArray(block.data(), block.size());
}

// The text items of the APEv2 tag at the file's end (before an ID3v1 tag).
RawFields apeFields(TagLib::File &file)
{
    const long length = file.length();
    for (const long footerAt : {length - 32, length - 128 - 32}) {
        const QByteArray footer = readAt(file, footerAt, 32);
        if (footer.size() != 32 || !footer.startsWith("APETAGEX"))
            continue;
        const quint32 size = le32(footer.constData() + 12); // items and footer
        const quint32 count = std::min(le32(footer.constData() + 16), MaxRawFields);
        if (size < 32 || size > MaxRawTagBytes || size - 32 > quint64(footerAt))
            return {};
        const QByteArray items = readAt(file, footerAt - long(size - 32), size - 32);
        RawFields fields;
        qsizetype at = 0;
        for (quint32 i = 0; i < count && items.size() - at >= 9; ++i) {
            const quint32 valueSize = le32(items.constData() + at);
            const quint32 flags = le32(items.constData() + at + 4);
            const qsizetype keyAt = at + 8;
            const qsizetype keyEnd = items.indexOf('\0', keyAt);
            if (keyEnd < 0 || valueSize > quint64(items.size() - keyEnd - 1))
                break;
            // Type 0 is text; binary items (cover art) and links are no names.
            if ((flags >> 1 & 3) == 0)
                fields.append({items.mid(keyAt, keyEnd - keyAt), items.mid(keyEnd + 1, valueSize)});
            at = keyEnd + 1 + valueSize;
        }
        return fields;
    }
    return {};
}

// The fields of a Vorbis comment block: a vendor string, then KEY=value
// strings, each after its length.
RawFields vorbisCommentFields(const QByteArray &block)
{
    RawFields fields;
    if (block.size() < 8)
        return fields;
    const quint32 vendor = le32(block.constData());
    if (vendor > quint64(block.size() - 8))
        return fields;
    qsizetype at = 4 + vendor;
    const quint32 count = std::min(le32(block.constData() + at), MaxRawFields);
    at += 4;
    for (quint32 i = 0; i < count && block.size() - at >= 4; ++i) {
        const quint32 size = le32(block.constData() + at);
        at += 4;
        if (size > quint64(block.size() - at))
            break;
        const QByteArray field = block.mid(at, size);
        at += size;
        const qsizetype equals = field.indexOf('=');
        if (equals > 0)
            fields.append({field.left(equals), field.mid(equals + 1)});
    }
    return fields;
}

// The Vorbis comment block of a native FLAC file, after an ID3v2 tag if one
// comes first.
RawFields flacFields(TagLib::File &file)
{
    long at = 0;
    const QByteArray id3 = readAt(file, 0, 10);
    if (id3.size() == 10 && id3.startsWith("ID3")) {
        const auto b = [&](int i) { return long(static_cast<unsigned char>(id3[i]) & 0x7F); };
        at = 10 + (b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9)) + ((id3[5] & 0x10) ? 10 : 0);
    }
    if (readAt(file, at, 4) != "fLaC")
        return {};
    at += 4;
    for (int block = 0; block < 128; ++block) {
        const QByteArray header = readAt(file, at, 4);
        if (header.size() != 4)
            return {};
        const auto h = [&](int i) { return static_cast<unsigned char>(header[i]); };
        const unsigned long size = quint32(h(1)) << 16 | quint32(h(2)) << 8 | h(3);
        if ((h(0) & 0x7F) == 4)
            return vorbisCommentFields(readAt(file, at + 4, size));
        if (h(0) & 0x80)
            return {};
        at += 4 + long(size);
    }
    return {};
}

// The Xiph comments or APE tag of the file, with their values' bytes.
std::optional<RawFields> rawFields(TagLib::File *file)
{
    if (auto *mpeg = dynamic_cast<TagLib::MPEG::File *>(file))
        return mpeg->hasAPETag() ? std::optional(apeFields(*file)) : std::nullopt;
    if (auto *wavPack = dynamic_cast<TagLib::WavPack::File *>(file))
        return wavPack->hasAPETag() ? std::optional(apeFields(*file)) : std::nullopt;
    if (auto *ape = dynamic_cast<TagLib::APE::File *>(file))
        return ape->hasAPETag() ? std::optional(apeFields(*file)) : std::nullopt;
    if (auto *mpc = dynamic_cast<TagLib::MPC::File *>(file))
        return mpc->hasAPETag() ? std::optional(apeFields(*file)) : std::nullopt;
    if (dynamic_cast<TagLib::FLAC::File *>(file))
        return flacFields(*file);
    if (auto *ogg = dynamic_cast<TagLib::Ogg::File *>(file)) {
        // The comment packet after its codec's mark; Ogg FLAC and Speex are
        // left to TagLib.
        const TagLib::ByteVector packet = ogg->packet(1);
        if (packet.size() > MaxRawTagBytes)
            return std::nullopt;
        const QByteArray bytes(packet.data(), packet.size());
        if (dynamic_cast<TagLib::Ogg::Vorbis::File *>(file) && bytes.startsWith("\x03vorbis"))
            return vorbisCommentFields(bytes.mid(7));
        if (dynamic_cast<TagLib::Ogg::Opus::File *>(file) && bytes.startsWith("OpusTags"))
            return vorbisCommentFields(bytes.mid(8));
    }
    return std::nullopt;
}

// The values under `key` (either case) when one of them is no UTF-8: then
// all as one text marked Latin-1, joined as TagLib joins them, for the tag's
// decision. Empty when TagLib's own reading stands.
TagText rawField(const RawFields &fields, const char *key)
{
    QList<QByteArray> values;
    for (const auto &[name, value] : fields) {
        // Several values of an APE item come separated by a zero byte.
        if (name.compare(key, Qt::CaseInsensitive) == 0)
            values += value.split('\0');
    }
    if (std::all_of(values.begin(), values.end(), [](const QByteArray &v) { return text::isStrictUtf8(v); }))
        return {};
    return {QString::fromLatin1(values.join(' ')), true};
}

RawSongTags tagsOf(const TagLib::FileRef &file, const QByteArray &fsPath, bool withLyrics)
{
    if (file.isNull() || !file.tag())
        return {};
    RawSongTags raw;
    const TagLib::ID3v2::Tag *id3v2 = id3v2TagOf(file.file());
    if (id3v2) {
        raw.title = id3v2Field(*id3v2, "TIT2");
        raw.artist = id3v2Field(*id3v2, "TPE1");
        raw.album = id3v2Field(*id3v2, "TALB");
        raw.latin1Lyrics = latin1Lyrics(*id3v2);
    }
    // Where the ID3v2 tag leaves a field out, TagLib's own reading of all the
    // file's tags stands in; from an ID3v1 tag, that is Latin-1 by definition.
    auto *mpeg = dynamic_cast<TagLib::MPEG::File *>(file.file());
    const TagLib::ID3v1::Tag *id3v1 = mpeg && mpeg->hasID3v1Tag() ? mpeg->ID3v1Tag() : nullptr;
    const auto fill = [](TagText &field, const TagLib::String &any, const TagLib::String &v1) {
        if (!field.text.trimmed().isEmpty())
            return;
        const QString text = lyricsText(any);
        const bool latin1 = !v1.isEmpty() && any == v1 &&
                            std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xFF; });
        field = {text, latin1};
    };
    // APE tags and Xiph comments come before an ID3v1 tag, as in TagLib's
    // own reading.
    const std::optional<RawFields> fields = rawFields(file.file());
    TagText rawLyrics;
    if (fields) {
        for (auto [field, key] : {std::pair{&raw.title, "TITLE"}, {&raw.artist, "ARTIST"}, {&raw.album, "ALBUM"}}) {
            TagText bytes = rawField(*fields, key);
            if (bytes.latin1 && field->text.trimmed().isEmpty())
                *field = std::move(bytes);
        }
        for (const char *key : {"LYRICS", "UNSYNCEDLYRICS"}) {
            rawLyrics = rawField(*fields, key);
            if (!rawLyrics.text.trimmed().isEmpty())
                break;
        }
        if (raw.latin1Lyrics.isEmpty() && rawLyrics.latin1)
            addEvidence(raw.latin1Lyrics, rawLyrics.text.toLatin1());
    }
    const TagLib::Tag *tag = file.tag();
    fill(raw.title, tag->title(), id3v1 ? id3v1->title() : TagLib::String());
    fill(raw.artist, tag->artist(), id3v1 ? id3v1->artist() : TagLib::String());
    fill(raw.album, tag->album(), id3v1 ? id3v1->album() : TagLib::String());
    if (withLyrics) {
        raw.lyrics = lyricsOf(file, id3v2, fsPath);
        if (fields && raw.lyrics.text.trimmed().isEmpty())
            raw.lyrics = rawLyrics;
    }
    return raw;
}

RawSongTags readTags(const QByteArray &fsPath, bool withLyrics)
{
    // TagLib takes the path's own bytes, so names that are not UTF-8 open too.
    const TagLib::FileRef file(fsPath.constData(), false);
    return tagsOf(file, fsPath, withLyrics);
}

// The container's name as the playlist window shows it; empty for a kind
// not named here, which is then named by its extension.
QString formatOf(TagLib::File *file)
{
    if (auto *mpeg = dynamic_cast<TagLib::MPEG::File *>(file)) {
        const TagLib::MPEG::Properties *properties = mpeg->audioProperties();
        if (properties && properties->layer() == 2)
            return QStringLiteral("MP2");
        return QStringLiteral("MP3");
    }
    if (dynamic_cast<TagLib::FLAC::File *>(file))
        return QStringLiteral("FLAC");
    if (dynamic_cast<TagLib::Ogg::Opus::File *>(file))
        return QStringLiteral("OPUS");
    if (dynamic_cast<TagLib::Ogg::Speex::File *>(file))
        return QStringLiteral("SPX");
    if (dynamic_cast<TagLib::Ogg::File *>(file))
        return QStringLiteral("OGG"); // Vorbis, and FLAC in Ogg
    if (dynamic_cast<TagLib::MP4::File *>(file))
        return QStringLiteral("M4A");
    if (dynamic_cast<TagLib::ASF::File *>(file))
        return QStringLiteral("WMA");
    if (dynamic_cast<TagLib::APE::File *>(file))
        return QStringLiteral("APE");
    if (dynamic_cast<TagLib::WavPack::File *>(file))
        return QStringLiteral("WV");
    if (dynamic_cast<TagLib::MPC::File *>(file))
        return QStringLiteral("MPC");
    if (dynamic_cast<TagLib::RIFF::WAV::File *>(file))
        return QStringLiteral("WAV");
    if (dynamic_cast<TagLib::RIFF::AIFF::File *>(file))
        return QStringLiteral("AIFF");
    if (dynamic_cast<TagLib::TrueAudio::File *>(file))
        return QStringLiteral("TTA");
    return {};
}

// The first bytes of the file, after an ID3v2 tag if one comes first
// (taggers put one before any kind).
QByteArray leadingBytes(const QByteArray &fsPath)
{
    // Non-blocking: a pipe put in the song's place since it was checked
    // does not hold the reader.
    const int fd = ::open(fsPath.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    const auto readAt = [fd](off_t at) {
        QByteArray bytes(40, '\0');
        const ssize_t n = ::pread(fd, bytes.data(), bytes.size(), at);
        bytes.truncate(n < 0 ? 0 : n);
        return bytes;
    };
    QByteArray bytes = readAt(0);
    if (bytes.size() >= 10 && bytes.startsWith("ID3")) {
        const auto b = [&](int i) { return off_t(static_cast<unsigned char>(bytes[i]) & 0x7F); };
        bytes = readAt(10 + (b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9)) + ((bytes[5] & 0x10) ? 10 : 0));
    }
    ::close(fd);
    return bytes;
}

// The file opened as the kind its bytes say, so that a song named for
// another kind gets its own length and format: TagLib tries the kind its
// name says first, and the MPEG reader takes a FLAC file called .mp3 for an
// MP3 with a bogus length. nullptr when they name none of these (MPEG
// audio among them), and TagLib decides.
TagLib::File *openByContent(const QByteArray &fsPath)
{
    const QByteArray head = leadingBytes(fsPath);
    const char *name = fsPath.constData();
    constexpr auto style = TagLib::AudioProperties::Fast;
    const auto at = [&](qsizetype offset, const char *mark) { return head.mid(offset).startsWith(mark); };
    if (at(0, "fLaC"))
        return new TagLib::FLAC::File(name, true, style);
    if (at(0, "OggS")) {
        if (at(28, "OpusHead"))
            return new TagLib::Ogg::Opus::File(name, true, style);
        if (at(28, "\x01vorbis"))
            return new TagLib::Ogg::Vorbis::File(name, true, style);
        if (at(28, "Speex   "))
            return new TagLib::Ogg::Speex::File(name, true, style);
        return nullptr;
    }
    if (at(0, "RIFF") && at(8, "WAVE"))
        return new TagLib::RIFF::WAV::File(name, true, style);
    if (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC")))
        return new TagLib::RIFF::AIFF::File(name, true, style);
    if (at(4, "ftyp"))
        return new TagLib::MP4::File(name, true, style);
    if (at(0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11"))
        return new TagLib::ASF::File(name, true, style);
    if (at(0, "MAC "))
        return new TagLib::APE::File(name, true, style);
    if (at(0, "wvpk"))
        return new TagLib::WavPack::File(name, true, style);
    if (at(0, "MPCK") || at(0, "MP+"))
        return new TagLib::MPC::File(name, true, style);
    return nullptr;
}

RawSongFacts readFacts(const QByteArray &fsPath)
{
    // The fast style reads the length from the headers (a Xing frame, the
    // stream info) instead of walking the whole stream.
    TagLib::File *byContent = openByContent(fsPath);
    if (byContent && !byContent->isValid()) {
        delete byContent;
        byContent = nullptr;
    }
    const TagLib::FileRef file = byContent ? TagLib::FileRef(byContent)
                                           : TagLib::FileRef(fsPath.constData(), true, TagLib::AudioProperties::Fast);
    RawSongFacts facts;
    if (file.isNull())
        return facts;
    facts.opened = true;
    facts.tags = tagsOf(file, fsPath, false);
    facts.format = formatOf(file.file());
    if (const TagLib::AudioProperties *properties = file.audioProperties()) {
        const int ms = properties->lengthInMilliseconds();
        if (ms > 0)
            facts.lengthMs = ms;
    }
    return facts;
}


// Embedded pictures. TagLib holds a whole tag in memory once the file is
// open, so the bound is on what is handed back (and copied) from it.
QByteArray pictureBytes(const TagLib::ByteVector &data, qsizetype maxBytes)
{
    if (data.isEmpty() || qsizetype(data.size()) > maxBytes)
        return {};
    return QByteArray(data.data(), data.size());
}

QByteArray id3v2Picture(const TagLib::ID3v2::Tag &tag, qsizetype maxBytes)
{
    const TagLib::ID3v2::FrameList frames = tag.frameList("APIC");
    const TagLib::ID3v2::AttachedPictureFrame *first = nullptr;
    for (const TagLib::ID3v2::Frame *frame : frames) {
        const auto *picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame *>(frame);
        if (!picture)
            continue;
        if (picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover)
            return pictureBytes(picture->picture(), maxBytes);
        if (!first)
            first = picture;
    }
    return first ? pictureBytes(first->picture(), maxBytes) : QByteArray();
}

QByteArray flacPicture(const TagLib::List<TagLib::FLAC::Picture *> &pictures, qsizetype maxBytes)
{
    const TagLib::FLAC::Picture *first = nullptr;
    for (const TagLib::FLAC::Picture *picture : pictures) {
        if (picture->type() == TagLib::FLAC::Picture::FrontCover)
            return pictureBytes(picture->data(), maxBytes);
        if (!first)
            first = picture;
    }
    return first ? pictureBytes(first->data(), maxBytes) : QByteArray();
}

QByteArray apePicture(const TagLib::APE::Tag &tag, qsizetype maxBytes)
{
    // A binary item: the picture's file name, a zero byte, its bytes.
    const TagLib::APE::ItemListMap &items = tag.itemListMap();
    const auto item = items.find("COVER ART (FRONT)");
    if (item == items.end() || item->second.type() != TagLib::APE::Item::Binary)
        return {};
    const TagLib::ByteVector value = item->second.binaryData();
    const int nul = value.find('\0');
    return nul < 0 ? QByteArray() : pictureBytes(value.mid(nul + 1), maxBytes);
}

QByteArray readPicture(const QByteArray &fsPath, qsizetype maxBytes)
{
    TagLib::FileRef ref(fsPath.constData(), false);
    TagLib::File *file = ref.file();
    if (!file)
        return {};
    QByteArray picture;
    if (const TagLib::ID3v2::Tag *id3v2 = id3v2TagOf(file))
        picture = id3v2Picture(*id3v2, maxBytes);
    if (picture.isEmpty()) {
        if (auto *flac = dynamic_cast<TagLib::FLAC::File *>(file))
            picture = flacPicture(flac->pictureList(), maxBytes);
        else if (auto *vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File *>(file))
            picture = vorbis->tag() ? flacPicture(vorbis->tag()->pictureList(), maxBytes) : QByteArray();
        else if (auto *opus = dynamic_cast<TagLib::Ogg::Opus::File *>(file))
            picture = opus->tag() ? flacPicture(opus->tag()->pictureList(), maxBytes) : QByteArray();
        else if (auto *mp4 = dynamic_cast<TagLib::MP4::File *>(file)) {
            const TagLib::MP4::Tag *tag = mp4->tag();
            if (tag && tag->contains("covr")) {
                const TagLib::MP4::CoverArtList covers = tag->item("covr").toCoverArtList();
                if (!covers.isEmpty())
                    picture = pictureBytes(covers.front().data(), maxBytes);
            }
        }
    }
    if (picture.isEmpty()) {
        TagLib::APE::Tag *ape = nullptr;
        if (auto *mpeg = dynamic_cast<TagLib::MPEG::File *>(file))
            ape = mpeg->hasAPETag() ? mpeg->APETag() : nullptr;
        else if (auto *wavPack = dynamic_cast<TagLib::WavPack::File *>(file))
            ape = wavPack->hasAPETag() ? wavPack->APETag() : nullptr;
        else if (auto *apeFile = dynamic_cast<TagLib::APE::File *>(file))
            ape = apeFile->hasAPETag() ? apeFile->APETag() : nullptr;
        else if (auto *mpc = dynamic_cast<TagLib::MPC::File *>(file))
            ape = mpc->hasAPETag() ? mpc->APETag() : nullptr;
        if (ape)
            picture = apePicture(*ape, maxBytes);
    }
    return picture;
}

const SongTagsModule tagsModule{&readTags, &readFacts, &readPicture};
const ModuleRegistration registration(tagsModule);

} // namespace

} // namespace lumora
