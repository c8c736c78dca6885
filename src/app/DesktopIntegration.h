#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// First-run desktop integration: a shortcut on the user's desktop and the
// association of list files with the program. On freedesktop desktops the
// shortcut is a .desktop file and the association a shared-mime-info type
// plus an application entry that is the type's default.
namespace lumora {

struct StartupContext;

// What registerFileType() registers once its argument rules have been applied:
// dots removed from the extension and one put in front, an empty type name
// replaced by the extension + "_auto_file". Nothing when the extension has
// no other character or the program is empty.
struct FileTypeRegistration
{
    QString ext; // ".lpl"
    QString typeName;
    QString description;
    QString icon; // empty: no icon is registered
    QString program;

    QString mimeType() const { return QStringLiteral("application/x-") + typeName.toLower(); }
    QString desktopFileName() const { return typeName + QStringLiteral(".desktop"); }
};

std::optional<FileTypeRegistration> fileTypeRegistration(const QString &ext, const QString &typeName,
                                                         const QString &description, const QString &icon,
                                                         const QString &program);

// Quotes a path for the Exec key of a desktop entry (and escapes it for the
// key file's value syntax).
QString desktopExecQuote(const QString &path);

// Writes "Lumora.desktop" into the user's desktop folder, replacing a file of
// that name. A shortcut that cannot be written is simply missing.
void placeDesktopShortcut(const QString &programPath, const QString &programFolder, const QString &icon);

// Registers the extension with the desktop. Throws lumora::Error naming the
// file that could not be written; the writes after it are not made.
void registerFileType(const QString &ext, const QString &typeName, const QString &description, const QString &icon,
                      const QString &program);

// The program's first-run steps: the desktop shortcut, then the association
// of list files with the program. Each throws lumora::Error when it fails.
QList<std::function<void()>> firstRunSteps(const StartupContext &context);

} // namespace lumora
