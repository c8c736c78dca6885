#include "tags/SongTags.h"

#include "core/Error.h"
#include "core/Modules.h"
#include "core/Paths.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include <sys/stat.h>

namespace lumora {

namespace {

// A broken UTF-16 field can hand out a lone surrogate, which no encoder
// takes: it stands as U+FFFD.
void replaceLoneSurrogates(QString &field)
{
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QChar c = field.at(i);
        if (c.isHighSurrogate() && i + 1 < field.size() && field.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            field[i] = QChar::ReplacementCharacter;
    }
}

// A text said to be Latin-1 that holds more is not read again: its bytes
// would be lost.
bool isLatin1(const TagText &field)
{
    return field.latin1 &&
           std::all_of(field.text.begin(), field.text.end(), [](QChar c) { return c.unicode() <= 0xFF; });
}

QString decoded(const TagText &field, TagEncoding encoding)
{
    return isLatin1(field) ? text::decodeTagText(field.text.toLatin1(), encoding) : field.text;
}

QByteArray latin1Bytes(const TagText &field)
{
    return isLatin1(field) ? field.text.toLatin1() : QByteArray();
}

std::optional<RawSongTags> readRaw(const QByteArray &fsPath, bool withLyrics)
{
    if (!isRegularFile(fsPath))
        return std::nullopt; // a pipe or device named like a song: opening it could wait for ever
    try {
        return module<SongTagsModule>().read(fsPath, withLyrics);
    } catch (const Error &) {
        return std::nullopt;
    }
}

// Far more than any column shows: a tag's text beyond it is cut, so that a
// hostile tag cannot blow up the cache.
constexpr qsizetype MaxFactChars = 1024;

QString bounded(QString text)
{
    if (text.size() <= MaxFactChars)
        return text;
    qsizetype cut = MaxFactChars;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    text.truncate(cut);
    return text;
}

} // namespace

TagEncoding latin1Encoding(const RawSongTags &raw, TagEncoding forced)
{
    if (forced != TagEncoding::Auto)
        return forced;
    QList<QByteArray> texts;
    for (const TagText *field : {&raw.title, &raw.artist, &raw.album}) {
        if (isLatin1(*field) && !field->text.isEmpty())
            texts.append(field->text.toLatin1());
    }
    if (!raw.latin1Lyrics.isEmpty())
        texts.append(raw.latin1Lyrics);
    return text::guessTagEncoding(texts);
}

SongTags decodeSongTags(const RawSongTags &raw, TagEncoding forced)
{
    const TagEncoding encoding = latin1Encoding(raw, forced);
    return {decoded(raw.title, encoding).trimmed(),
            decoded(raw.artist, encoding).trimmed(),
            decoded(raw.album, encoding).trimmed(),
            latin1Bytes(raw.title),
            latin1Bytes(raw.artist),
            latin1Bytes(raw.album),
            encoding};
}

SongTags readSongTags(const QByteArray &fsPath, TagEncoding forced)
{
    std::optional<RawSongTags> raw = readRaw(fsPath, false);
    if (!raw)
        return {};
    for (TagText *field : {&raw->title, &raw->artist, &raw->album})
        replaceLoneSurrogates(field->text);
    return decodeSongTags(*raw, forced);
}

QString formatFromExtension(const QByteArray &fsPath)
{
    const qsizetype slash = fsPath.lastIndexOf('/');
    const qsizetype dot = fsPath.lastIndexOf('.');
    if (dot <= slash + 1 || fsPath.size() - dot - 1 > 8)
        return {};
    const QByteArray extension = fsPath.mid(dot + 1);
    if (extension.isEmpty() || !std::all_of(extension.begin(), extension.end(),
                                            [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
        return {};
    return QString::fromLatin1(extension).toUpper();
}

SongFacts readSongFacts(const QByteArray &fsPath, TagEncoding forced)
{
    SongFacts facts;
    struct stat st;
    if (fsPath.isEmpty() || ::stat(fsPath.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return facts; // a pipe or device named like a song: opening it could wait for ever
    facts.size = st.st_size;
    std::optional<RawSongFacts> raw;
    try {
        raw = module<SongTagsModule>().readFacts(fsPath);
    } catch (const Error &) {
    }
    if (raw && raw->opened) {
        for (TagText *field : {&raw->tags.title, &raw->tags.artist, &raw->tags.album})
            replaceLoneSurrogates(field->text);
        const SongTags tags = decodeSongTags(raw->tags, forced);
        facts.title = bounded(tags.title);
        facts.artist = bounded(tags.artist);
        facts.album = bounded(tags.album);
        facts.lengthMs = raw->lengthMs;
        facts.format = raw->format;
    }
    if (facts.format.isEmpty())
        facts.format = formatFromExtension(fsPath);
    return facts;
}

QString readEmbeddedLyrics(const QByteArray &fsPath, TagEncoding forced)
{
    const std::optional<RawSongTags> raw = readRaw(fsPath, true);
    if (!raw)
        return {};
    return decoded(raw->lyrics, latin1Encoding(*raw, forced));
}

} // namespace lumora
