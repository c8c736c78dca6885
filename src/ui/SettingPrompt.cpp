/*
 * Looks for the setting in the ini file and opens an input dialog only when the trimmed stored
 * text is empty.
 */
#include "ui/SettingPrompt.h"

#include "core/IniFile.h"
#include "ui/ErrorBox.h"

#include <QInputDialog>

namespace lumora {

QString askSettingValue(QWidget *parent, const QString &iniPath, const QString &key, const QString &prompt)
{
    const QString section = QStringLiteral("Settings");
    IniFile ini(iniPath);
    QString value = ini.readString(section, key, QString()).trimmed();
    if (!value.isEmpty())
        return value;
    QInputDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("settingDialog"));
    dialog.setWindowTitle(QStringLiteral("Lumora"));
    dialog.setLabelText(prompt);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    value = dialog.textValue().trimmed();
    // An answer of blanks alone is trimmed to nothing and not stored, so the caller sees the same
    // empty text as after a cancel.
    if (!value.isEmpty())
        guarded(parent, [&] { ini.writeString(section, key, value); });
    return value;
}

} // namespace lumora
