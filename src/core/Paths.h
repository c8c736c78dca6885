#pragma once

#include <QString>
#include <QStringList>

namespace lumora {

// Where the program lives and what it was started with. The program folder
// ends with "/" and files beside the program are named by appending to it.
struct StartupContext
{
    QString programFolder;
    QString programPath;
    QStringList arguments; // without the program name

    static StartupContext fromApplication();
};

// The text after the last path separator ("/"; also "\\" and ":" on Windows).
QString fileNamePart(const QString &path);

// The list name shown in the playlist caption: the file name part up to its
// first ".". "/music/rock.pop.lpl" gives "rock".
QString listTitle(const QString &path);

} // namespace lumora
