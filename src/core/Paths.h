#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace lumora {

// Where the program keeps its files. Every folder ends with "/" and files
// are named by appending to it.
struct FileLocations
{
    QString resourceFolder; // skins, help, icon, the empty lyrics database: read only
    QString iconFolder;     // the icon theme folder holding hicolor/<n>x<n>/apps/lumora.png
    QString settingsFolder; // lumora.ini
    QString dataFolder;     // the lyrics database, lists, downfile/
    QString cacheFolder;    // song facts and covers read before: may be deleted at any time
};

// A portable copy (the program folder holds the default skin and can be
// written, as in the build folder) keeps everything beside the program. An
// installed copy, one beside `../share/lumora/` or in a folder it cannot
// write, reads its resources from there (or from beside itself when it has
// them) and keeps the user's files in $XDG_CONFIG_HOME/lumora/ and
// $XDG_DATA_HOME/lumora/ (~/.config and ~/.local/share when unset or not
// absolute), and what it has read before in $XDG_CACHE_HOME/lumora/
// (~/.cache); a portable copy in its cache/ folder. `programFolder` ends with "/".
FileLocations fileLocations(const QString &programFolder, const QProcessEnvironment &environment);

// Where the program lives and what it was started with. The program folder
// ends with "/"; so do the folders of FileLocations.
struct StartupContext : FileLocations
{
    StartupContext() = default;
    // Everything beside the program, as a portable copy has it.
    StartupContext(QString programFolder, QString programPath, QStringList arguments);

    QString programFolder;
    QString programPath;
    QStringList arguments; // without the program name

    // The program's own; `argc`/`argv` as the application left them (its
    // own options taken out), each argument as fileNameText() reads it.
    static StartupContext fromApplication(int argc, char **argv);
};

// The bytes on disk of a path given as text. Its UTF-8 bytes when they name
// something; else, component by component, the GB18030 bytes of a
// component where only those exist (a name that fileNameText() read as
// GB18030), so such files open, and are written back, under their own name.
// A component that exists in neither form stays UTF-8 (a new file).
QByteArray fileSystemPath(const QString &path);

// Whether `fsPath` (bytes on disk) is a regular file, its links followed: a
// pipe or device named like a song would block whoever opens it.
bool isRegularFile(const char *fsPath);
inline bool isRegularFile(const QByteArray &fsPath)
{
    return isRegularFile(fsPath.constData());
}

// The working folder's bytes on disk. QDir::currentPath() reads a folder
// named in GBK as U+FFFD, which names nothing any more.
QByteArray workingFolderBytes();

// The working folder as text, as fileNameText() reads its bytes, so that
// fileSystemPath() maps it, and paths below it, back to the folder.
QString workingFolder();

// Creates the settings folder and the data folder with its downfile/, and
// gives the data folder its lyrics database, a writable copy of the
// resources' empty one, when it has none. What fails is left to the first
// write there, which reports it.
void prepareUserFolders(const FileLocations &locations);

// The text after the last path separator ("/"; also "\\" and ":" on Windows).
QString fileNamePart(const QString &path);

// The list name shown in the playlist caption: the file name part up to its
// first ".". "/music/rock.pop.lpl" gives "rock".
QString listTitle(const QString &path);

} // namespace lumora
