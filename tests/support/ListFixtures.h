#pragma once

// Lists for the list-file tests: entries made from names, and the names a
// list file holds.
#include "playlist/ListFile.h"
#include "playlist/PlaylistEntries.h"

#include <QStringList>

namespace testutil {

inline lumora::PlaylistEntries entriesOf(const QStringList &names)
{
    lumora::PlaylistEntries entries;
    for (const QString &name : names)
        entries.append(name, QStringLiteral("/music/") + name + QStringLiteral(".mp3"));
    return entries;
}

inline QStringList namesIn(const QString &listPath)
{
    lumora::PlaylistEntries read;
    lumora::readListFile(listPath, read);
    QStringList names;
    for (qsizetype i = 0; i < read.size(); ++i)
        names << read.name(i);
    return names;
}

} // namespace testutil
