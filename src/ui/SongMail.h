#pragma once

#include <QString>

class QWidget;

namespace lumora {

// The song e-mail module: the dialog and its SMTP client, which keep
// the network stack and the keyring off the start.
struct SongMailModule
{
    static constexpr char Name[] = "mail";
    // A new SongMailDialog for the settings file at `settingsPath`.
    QWidget *(*create)(const QString &settingsPath);
    // SongMailDialog::open() on a dialog made by create().
    void (*open)(QWidget *dialog, const QString &name, const QString &address, const QString &lyrics);
};

} // namespace lumora
