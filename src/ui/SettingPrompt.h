#pragma once

#include <QString>

class QWidget;

namespace lumora {

// A setting of `[Settings]` in the settings file at `iniPath`. When it is
// empty the user is asked for it at that moment and the answer is stored.
// Returns the value, or an empty text when the user gave none.
QString askSettingValue(QWidget *parent, const QString &iniPath, const QString &key, const QString &prompt);

} // namespace lumora
