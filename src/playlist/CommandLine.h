#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// What the program makes of the names on its command line, at start and when
// a later launch hands its own over.
namespace lumora {

// A command line sorted: songs, folders, other players' playlists and web
// addresses to add (file-system bytes, a web address as UTF-8); the list
// file (the first argument, when it is an existing list); and what is
// missing or no file at all.
struct SortedArguments
{
    QList<QByteArray> songs;
    QString listFile;
    QStringList missing;
    QStringList refused;
};
SortedArguments sortArguments(const QStringList &arguments);

// The parts of the one message about the missing and refused arguments, each
// listing a bounded number of names; none when nothing was missing or refused.
QStringList argumentProblems(const SortedArguments &sorted);

} // namespace lumora
