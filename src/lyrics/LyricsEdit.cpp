#include "lyrics/LyricsEdit.h"

#include "lyrics/SyncedLyrics.h"

#include <QList>

namespace lumora {

namespace {

QString withCrLf(QString text)
{
    return text.replace(u'\n', QStringLiteral("\r\n"));
}

} // namespace

QString mergeLyricsEdit(const QString &stored, const QString &shown, const QString &edited)
{
    if (edited == shown)
        return stored;
    // Where each shown character stands in the stored text: a CR LF pair
    // shows as one line break, every other character as one character.
    QList<qsizetype> from;
    from.reserve(stored.size() + 1);
    for (qsizetype i = 0; i < stored.size(); ++i) {
        from.append(i);
        if (stored.at(i) == u'\r' && i + 1 < stored.size() && stored.at(i + 1) == u'\n')
            ++i;
    }
    from.append(stored.size());
    if (from.size() != shown.size() + 1)
        return withCrLf(edited); // the box changed the text in a way that cannot be traced back

    qsizetype prefix = 0;
    while (prefix < shown.size() && prefix < edited.size() && shown.at(prefix) == edited.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shown.size() - prefix && suffix < edited.size() - prefix &&
           shown.at(shown.size() - 1 - suffix) == edited.at(edited.size() - 1 - suffix))
        ++suffix;
    return stored.left(from.at(prefix)) + withCrLf(edited.mid(prefix, edited.size() - prefix - suffix)) +
           stored.mid(from.at(shown.size() - suffix));
}

QString rebaseLyricsEdit(const QString &opened, const QString &edited, const QString &now)
{
    if (edited == opened)
        return now;
    if (now == opened)
        return edited;
    const qint64 openedOffset = lyrics::parseLyrics(opened).offsetMs;
    const qint64 nowOffset = lyrics::parseLyrics(now).offsetMs;
    const lyrics::SyncedLyrics mine = lyrics::parseLyrics(edited);
    if (nowOffset == openedOffset || mine.offsetMs != openedOffset || !mine.isSynced())
        return edited;
    return lyrics::withOffset(edited, nowOffset);
}

} // namespace lumora
