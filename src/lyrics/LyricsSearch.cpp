/*
 * Turns a song's display name into the address of a lyrics search: the name is split into singer
 * and song, and each is encoded separately into the query.
 */
#include "lyrics/LyricsSearch.h"

#include "text/Gbk.h"

namespace lumora {

namespace {

// Blanks and control characters: everything up to and including the space.
QString trimmed(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

SingerAndSong splitSingerAndSong(const QString &displayName)
{
    // "A - B-C" gives "A" and "B-C".
    const qsizetype dash = displayName.indexOf(u'-');
    if (dash < 0)
        return {QString(), trimmed(displayName)};
    return {trimmed(displayName.left(dash)), trimmed(displayName.mid(dash + 1))};
}

QUrl lyricsSearchUrl(const QString &site, const QString &displayName)
{
    const SingerAndSong parts = splitSingerAndSong(displayName);
    const QByteArray query = "/searchgc.asp?singername=" + text::toGbk(parts.singer).toPercentEncoding() +
                             "&lyricname=" + text::toGbk(parts.song).toPercentEncoding();
    // The query is already percent-encoded and its bytes are not UTF-8, so it is passed on as
    // encoded text.
    return QUrl::fromEncoded(site.toUtf8() + query);
}

} // namespace lumora
