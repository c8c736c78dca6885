/*
 * Puts a launcher on the user's desktop and ties a file extension to the program by writing files
 * below the user's data and config folders. firstRunSteps() packs the two jobs as closures for a
 * caller to run in order. In registerFileType() the arguments first pass through
 * fileTypeRegistration(), whose MIME type and entry name then link the written files to one
 * another. Apart from mimeapps.list the files go through writeFile(), and a failed write there
 * surfaces as an Error. The cache tools run last, since they read what was just written.
 */
#include "app/DesktopIntegration.h"

#include "core/Error.h"
#include "core/FileWrite.h"
#include "core/IniFile.h"
#include "core/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace lumora {

namespace {

// Value escaping of the desktop entry key file format.
QString keyFileValue(QString value)
{
    // Backslashes go first: done later, this would double the backslashes that the other
    // replacements put in, and a newline would end up as an escaped backslash followed by "n".
    value.replace(u'\\', QStringLiteral("\\\\"));
    value.replace(u'\n', QStringLiteral("\\n"));
    value.replace(u'\t', QStringLiteral("\\t"));
    value.replace(u'\r', QStringLiteral("\\r"));
    return value;
}

// Creates the folder when needed and replaces `path` with `content`.
bool writeFile(const QString &path, const QByteArray &content, QString *error, QFileDevice::Permissions extra = {})
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *error = QStringLiteral("%1: cannot create folder").arg(path);
        return false;
    }
    // QSaveFile collects the content in a temporary file and commit() moves it over `path`, so
    // when a step fails the previous file is still there unchanged. `error` is written without a
    // null test, so callers must pass a string.
    QSaveFile file(path);
    if (!openToReplace(file) || !writeFully(file, content) || !file.commit()) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    // Only after commit(), because the file at `path` is a new one from then on. The bits are
    // added to those it already has.
    if (extra)
        QFile::setPermissions(path, QFile::permissions(path) | extra);
    return true;
}

// For callers that have nothing to clean up: turns the error text into an exception, which also
// skips the writes that would follow.
void writeOrThrow(const QString &path, const QByteArray &content)
{
    QString error;
    if (!writeFile(path, content, &error))
        throw Error(error);
}

QString dataHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString configHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

// The desktop reads MIME types and application entries from caches that
// these tools rebuild; for the user's own folders that takes milliseconds.
void refreshCache(const QString &tool, const QString &folder)
{
    // Without the tool there is no cache to rebuild here, and the registration still counts as
    // done. The tool's exit code is not looked at either.
    if (QStandardPaths::findExecutable(tool).isEmpty())
        return;
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(tool, {folder});
    // Waits ten seconds at most. A tool still running then is killed when `process` goes out of
    // scope.
    process.waitForFinished(10000);
}

} // namespace

std::optional<FileTypeRegistration> fileTypeRegistration(const QString &ext, const QString &typeName,
                                                         const QString &description, const QString &icon,
                                                         const QString &program)
{
    QString bare = ext;
    bare.remove(u'.');
    if (bare.isEmpty() || program.isEmpty())
        return std::nullopt;
    // "lpl" and ".lpl" give the same result: ext ".lpl" and, when no type name is passed, typeName
    // "lpl_auto_file".
    FileTypeRegistration r;
    r.ext = u'.' + bare;
    r.typeName = typeName.isEmpty() ? bare + QStringLiteral("_auto_file") : typeName;
    r.description = description;
    r.icon = icon;
    r.program = program;
    return r;
}

// Two layers of escaping, undone in reverse order by the reader: first the quoting of Exec
// arguments, where a percent sign is doubled so it isn't taken for a field code such as %f, then
// the key file's own. The path /opt/a$b%c becomes "/opt/a\$b%%c" and, with the backslash doubled
// by keyFileValue(), "/opt/a\\$b%%c".
QString desktopExecQuote(const QString &path)
{
    QString quoted;
    quoted.reserve(path.size() + 2);
    quoted += u'"';
    for (const QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    quoted += u'"';
    return keyFileValue(quoted);
}

void placeDesktopShortcut(const QString &programPath, const QString &programFolder, const QString &icon)
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // No desktop folder is not an error: the step ends normally and nothing is created.
    if (desktop.isEmpty() || !QFileInfo(desktop).isDir())
        return;
    QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=Lumora\n");
    entry += QStringLiteral("Exec=") + desktopExecQuote(programPath) + u'\n';
    // Path and Icon are plain values, not command lines, so they get the key file escaping without
    // the Exec quoting.
    entry += QStringLiteral("Path=") + keyFileValue(programFolder) + u'\n';
    if (!icon.isEmpty())
        entry += QStringLiteral("Icon=") + keyFileValue(icon) + u'\n';
    entry += QStringLiteral("Terminal=false\n");
    // Desktops only launch shortcuts that are marked executable. One that
    // cannot be written (a full disk) is reported, so the step runs again.
    QString error;
    if (!writeFile(desktop + QStringLiteral("/Lumora.desktop"), entry.toUtf8(), &error,
                   QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther))
        throw Error(error);
}

void registerFileType(const QString &ext, const QString &typeName, const QString &description, const QString &icon,
                      const QString &program)
{
    const auto reg = fileTypeRegistration(ext, typeName, description, icon, program);
    if (!reg)
        return;
    const QString data = dataHome();
    const QString mime = reg->mimeType();
    // Icon themes look a MIME type's icon up by its name with a dash for the slash:
    // application/x-lumorafile becomes application-x-lumorafile. The XML above and the copied
    // file's name must agree on it.
    const QString iconName = QString(mime).replace(u'/', u'-');

    // The extension and its type, with the type's description and icon.
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n");
    xml += QStringLiteral("  <mime-type type=\"%1\">\n").arg(mime.toHtmlEscaped());
    xml += QStringLiteral("    <comment>%1</comment>\n").arg(reg->description.toHtmlEscaped());
    if (!reg->icon.isEmpty())
        xml += QStringLiteral("    <icon name=\"%1\"/>\n").arg(iconName.toHtmlEscaped());
    xml += QStringLiteral("    <glob pattern=\"*%1\"/>\n").arg(reg->ext.toHtmlEscaped());
    xml += QStringLiteral("  </mime-type>\n</mime-info>\n");
    writeOrThrow(data + QStringLiteral("/mime/packages/") + reg->typeName + QStringLiteral(".xml"), xml.toUtf8());

    // An icon that is not an existing file is left out of the theme folder without an error. One
    // that exists but cannot be read throws, after the MIME package has been written.
    if (!reg->icon.isEmpty() && QFileInfo(reg->icon).isFile()) {
        QFile source(reg->icon);
        const bool svg = reg->icon.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive);
        const QString target = data + QStringLiteral("/icons/hicolor/") +
                               (svg ? QStringLiteral("scalable") : QStringLiteral("256x256")) +
                               QStringLiteral("/mimetypes/") + iconName + u'.' + QFileInfo(reg->icon).suffix();
        if (!source.open(QIODevice::ReadOnly))
            throw Error(QStringLiteral("%1: %2").arg(reg->icon, source.errorString()));
        writeOrThrow(target, source.readAll());
    }

    // The command that opens such files: the program with the file's path as
    // its first argument.
    QString app = QStringLiteral("[Desktop Entry]\nType=Application\n");
    app += QStringLiteral("Name=") + keyFileValue(QFileInfo(reg->program).completeBaseName()) + u'\n';
    app += QStringLiteral("Comment=") + keyFileValue(reg->description) + u'\n';
    app += QStringLiteral("Exec=") + desktopExecQuote(reg->program) + QStringLiteral(" %f\n");
    if (!reg->icon.isEmpty())
        app += QStringLiteral("Icon=") + keyFileValue(reg->icon) + u'\n';
    app += QStringLiteral("MimeType=") + mime + QStringLiteral(";\nNoDisplay=true\nTerminal=false\n");
    const QString applications = data + QStringLiteral("/applications");
    writeOrThrow(applications + u'/' + reg->desktopFileName(), app.toUtf8());

    // Make it the type's default, replacing another program's association.
    const QString mimeapps = configHome() + QStringLiteral("/mimeapps.list");
    if (!QDir().mkpath(configHome()))
        throw Error(QStringLiteral("%1: cannot create folder").arg(configHome()));
    // Comes after the application entry is written, so the default names an entry that exists. The
    // folder has to be there first, hence the mkpath() above.
    IniFile(mimeapps).writeString(QStringLiteral("Default Applications"), mime, reg->desktopFileName());

    refreshCache(QStringLiteral("update-mime-database"), data + QStringLiteral("/mime"));
    refreshCache(QStringLiteral("update-desktop-database"), applications);
}

QList<std::function<void()>> firstRunSteps(const StartupContext &context)
{
    // The folder and file name are joined without a separator, so resourceFolder must end with
    // one.
    const QString iconFile = context.resourceFolder + QStringLiteral("lumora.svg");
#ifdef Q_OS_WIN
    const QString typeIcon = context.programPath + QStringLiteral(",1");
#else
    const QString typeIcon = iconFile;
#endif
    // The closures hold copies of the context and icon paths, so they can run after the caller's
    // `context` is gone.
    return {
        [context, iconFile] { placeDesktopShortcut(context.programPath, context.programFolder, iconFile); },
        [context, typeIcon] {
            registerFileType(QStringLiteral(".lpl"), QStringLiteral("lumorafile"), QStringLiteral("Lumora列表文件"),
                             typeIcon, context.programPath);
        },
    };
}

} // namespace lumora
