#include "tags/SongTags.h"

#include "core/Error.h"
#include "core/Modules.h"
#include "core/Paths.h"
#include "text/Gbk.h"

#include <algorithm>
#include <optional>

namespace lumora {

namespace {

bool isCjk(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x3400 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0x3000 && u <= 0x303F);
}

// The field's bytes read as GB18030, when they are that without a fault.
std::optional<QString> strictGb18030(const QByteArray &bytes)
{
    const QString text = text::fromGbk(bytes);
    if (text.contains(QChar::ReplacementCharacter) || text::toGbk(text) != bytes)
        return std::nullopt;
    return text;
}

} // namespace

SongTags repairGbkTags(const SongTags &tags)
{
    const QString *fields[] = {&tags.title, &tags.artist, &tags.album};
    bool anyHigh = false;
    for (const QString *f : fields) {
        for (QChar c : *f) {
            if (c.unicode() > 0xFF)
                return tags; // not Latin-1: the tag said what it is
            anyHigh |= c.unicode() >= 0x80;
        }
    }
    if (!anyHigh)
        return tags; // ASCII reads the same either way
    SongTags repaired;
    QString *out[] = {&repaired.title, &repaired.artist, &repaired.album};
    bool cjk = false;
    for (int i = 0; i < 3; ++i) {
        const std::optional<QString> text = strictGb18030(fields[i]->toLatin1());
        if (!text)
            return tags;
        *out[i] = *text;
        cjk |= std::any_of(text->begin(), text->end(), isCjk);
    }
    return cjk ? repaired : tags;
}

SongTags readSongTags(const QByteArray &fsPath)
{
    if (!isRegularFile(fsPath))
        return {}; // a pipe or device named like a song: opening it could wait for ever
    const SongTagsModule *tags = nullptr;
    try {
        tags = &module<SongTagsModule>();
    } catch (const Error &) {
        return {};
    }
    SongTags read = tags->read(fsPath);
    // A broken UTF-16 field can hand out a lone surrogate, which no encoder
    // takes: it stands as U+FFFD.
    for (QString *field : {&read.title, &read.artist, &read.album}) {
        for (qsizetype i = 0; i < field->size(); ++i) {
            const QChar c = field->at(i);
            if (c.isHighSurrogate() && i + 1 < field->size() && field->at(i + 1).isLowSurrogate())
                ++i;
            else if (c.isSurrogate())
                (*field)[i] = QChar::ReplacementCharacter;
        }
    }
    return repairGbkTags(read);
}

QString readEmbeddedLyrics(const QByteArray &fsPath)
{
    if (!isRegularFile(fsPath))
        return {};
    try {
        return module<SongTagsModule>().readLyrics(fsPath);
    } catch (const Error &) {
        return {};
    }
}

} // namespace lumora
