#pragma once

#include "core/Error.h"

#include <QString>

class QWidget;

namespace lumora {

// The text as the error box shows it: a "." is added when the last character
// sorts after ".".
QString errorBoxText(const QString &message);

// The application's error box: caption "Lumora", an error icon, one OK button.
void showErrorBox(QWidget *parent, const QString &message);

// Runs a command; an Error it throws is shown in the error box and the
// program goes on with the next event.
template <typename F> void guarded(QWidget *parent, F &&command)
{
    try {
        command();
    } catch (const Error &e) {
        showErrorBox(parent, e.message());
    }
}

} // namespace lumora
