/*
 * Works out which folders hold the program's resources, settings, data and cache, and maps file
 * names between text and the bytes on disk. At startup fromApplication() takes the program's
 * folder from Qt and lets fileLocations() choose between a layout beside the program and the XDG
 * folders; prepareUserFolders() then takes such a result and creates what is missing. Names that
 * are not UTF-8 become text through text::fileNameText(), and fileSystemPath() finds their bytes
 * again by looking at the disk. Only prepareUserFolders() changes anything on disk.
 */
#include "core/Paths.h"

#include "text/ByteAddress.h"
#include "text/Gbk.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>

#include <sys/stat.h>
#include <unistd.h>

namespace lumora {

namespace {

// A file every copy of the program's resources holds: the default skin.
const QString ResourceMark = QStringLiteral("SymbiOS/skin.ini");
const QString LyricsDatabase = QStringLiteral("geci.mdb");

QString folder(const QString &path)
{
    // cleanPath() resolves ".." in the text alone and drops a trailing "/", so exactly one is put
    // back: "/usr/bin/../share/lumora" becomes "/usr/share/lumora/".
    return QDir::cleanPath(path) + u'/';
}

// An XDG base folder: the variable when it holds an absolute path (relative
// ones are to be ignored), else its default under the home folder.
QString baseFolder(const QProcessEnvironment &environment, const QString &variable, const QString &fallback)
{
    const QString value = environment.value(variable);
    // An unset or empty variable is not an absolute path either, so it takes the default as well.
    if (QDir::isAbsolutePath(value))
        return value;
    // HOME comes from the environment passed in, so a caller can steer the result; the process's
    // own home folder is used only when that is empty.
    QString home = environment.value(QStringLiteral("HOME"));
    if (home.isEmpty())
        home = QDir::homePath();
    return home + u'/' + fallback;
}

} // namespace

FileLocations fileLocations(const QString &programFolder, const QProcessEnvironment &environment)
{
    FileLocations locations;
    const QString share = folder(programFolder + QStringLiteral("../share/lumora"));
    // Resources beside the program win over the shared folder, and the program folder is also the
    // answer when there is no shared folder at all.
    if (QFileInfo::exists(programFolder + ResourceMark) || !QFileInfo(share).isDir()) {
        locations.resourceFolder = programFolder;
        locations.iconFolder = programFolder + QStringLiteral("icons/");
    } else {
        locations.resourceFolder = share;
        // The icon theme is a sibling of the shared folder: "/usr/share/lumora/" gives
        // "/usr/share/icons/".
        locations.iconFolder = folder(share + QStringLiteral("../icons"));
    }
    // Both conditions are needed: a program folder that holds the resources but cannot be written
    // still sends the user's files to the XDG folders.
    if (locations.resourceFolder == programFolder && QFileInfo(programFolder).isWritable()) {
        locations.settingsFolder = programFolder;
        locations.dataFolder = programFolder;
        locations.cacheFolder = programFolder + QStringLiteral("cache/");
    } else {
        locations.settingsFolder =
            folder(baseFolder(environment, QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral(".config")) +
                   QStringLiteral("/lumora"));
        locations.dataFolder =
            folder(baseFolder(environment, QStringLiteral("XDG_DATA_HOME"), QStringLiteral(".local/share")) +
                   QStringLiteral("/lumora"));
        locations.cacheFolder =
            folder(baseFolder(environment, QStringLiteral("XDG_CACHE_HOME"), QStringLiteral(".cache")) +
                   QStringLiteral("/lumora"));
    }
    return locations;
}

// The base is initialised before the members, so it copies `programFolder` while the parameter
// still holds its text; the moves come after.
StartupContext::StartupContext(QString programFolder, QString programPath, QStringList arguments)
    : FileLocations{programFolder, programFolder + QStringLiteral("icons/"), programFolder, programFolder,
                    programFolder + QStringLiteral("cache/")}
    , programFolder(std::move(programFolder))
    , programPath(std::move(programPath))
    , arguments(std::move(arguments))
{}

StartupContext StartupContext::fromApplication(int argc, char **argv)
{
    StartupContext ctx;
    ctx.programFolder = QCoreApplication::applicationDirPath() + u'/';
    ctx.programPath = QCoreApplication::applicationFilePath();
    // Not QCoreApplication::arguments(): it turns bytes that are no UTF-8
    // (a GBK file name) into U+FFFD, and the file can then not be found.
    for (int a = 1; a < argc; ++a)
        ctx.arguments << text::fileNameText(argv[a]);
    // Assigns the base part only, so the program's folder, path and arguments set above stay.
    static_cast<FileLocations &>(ctx) = fileLocations(ctx.programFolder, QProcessEnvironment::systemEnvironment());
    return ctx;
}

bool isRegularFile(const char *fsPath)
{
    struct stat st;
    return ::stat(fsPath, &st) == 0 && S_ISREG(st.st_mode);
}

QByteArray fileSystemPath(const QString &path)
{
    const QByteArray utf8 = QFile::encodeName(path);
    struct stat st;
    // lstat() looks at the name itself, so a symbolic link whose target is gone still counts as
    // existing.
    if (::lstat(utf8.constData(), &st) == 0)
        return utf8;
    QByteArray resolved;
    const QStringList parts = path.split(u'/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // An absolute path splits into an empty first part, and the "/" added before the second
        // part restores its root.
        if (i > 0)
            resolved += '/';
        const QString &part = parts.at(i);
        const QByteArray asUtf8 = resolved + part.toUtf8();
        bool ascii = true;
        for (QChar c : part)
            ascii &= c.unicode() < 0x80;
        // ASCII parts have the same bytes in both encodings and need no lookup. For the others the
        // test uses the prefix resolved so far, so a file below a GB18030 folder is looked for
        // inside that folder's real name.
        if (!ascii && ::lstat(asUtf8.constData(), &st) != 0) {
            const QByteArray asGbk = resolved + text::toGbk(part);
            if (::lstat(asGbk.constData(), &st) == 0) {
                resolved = asGbk;
                continue;
            }
        }
        resolved = asUtf8;
    }
    return resolved;
}

QByteArray workingFolderBytes()
{
    char folder[PATH_MAX];
    if (!::getcwd(folder, sizeof folder))
        return QFile::encodeName(QDir::currentPath()); // deeper than a path can name: Qt's guess
    return folder;
}

QString workingFolder()
{
    return text::fileNameText(workingFolderBytes());
}

void prepareUserFolders(const FileLocations &locations)
{
    QDir().mkpath(locations.settingsFolder);
    // Downloads are refused, not made, where the folder is missing.
    if (!QDir().mkpath(locations.dataFolder + QStringLiteral("downfile")) ||
        locations.dataFolder == locations.resourceFolder)
        return;
    const QString lyrics = locations.dataFolder + LyricsDatabase;
    const QString empty = locations.resourceFolder + LyricsDatabase;
    // An existing database is the user's own and is never replaced.
    if (QFileInfo::exists(lyrics) || !QFileInfo(empty).isFile())
        return;
    // The copy keeps the installed file's mode, which may deny writing.
    if (QFile::copy(empty, lyrics))
        QFile::setPermissions(lyrics, QFile::permissions(lyrics) | QFile::ReadOwner | QFile::WriteOwner);
}

QString fileNamePart(const QString &path)
{
#ifdef Q_OS_WIN
    const qsizetype cut = std::max({path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'), path.lastIndexOf(u':')});
#else
    const qsizetype cut = path.lastIndexOf(u'/');
#endif
    // Without a separator `cut` is -1, so the whole path is returned; a path ending in "/" gives
    // an empty name.
    return path.mid(cut + 1);
}

QString listTitle(const QString &path)
{
    const QString name = fileNamePart(path);
    const qsizetype dot = name.indexOf(u'.');
    // A name that starts with a dot gives an empty title.
    return dot < 0 ? name : name.left(dot);
}

} // namespace lumora
