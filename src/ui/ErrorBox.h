#pragma once

#include "core/Error.h"

#include <QString>

#include <utility>

class QWidget;

namespace lumora {

// The text as the error box shows it: a "." is added when the last character
// sorts after ".".
QString errorBoxText(const QString &message);

// The application's error box: caption "Lumora", an error icon, one OK button.
void showErrorBox(QWidget *parent, const QString &message);

// Reports an error in the error box or, when nobody is there to answer it
// (the session ends, a termination signal came), on standard error.
void reportError(QWidget *parent, const QString &message, bool unattended);

// Runs a command; an Error it throws is reported and the program goes on.
// Returns whether the command succeeded.
template <typename F> bool attempt(QWidget *parent, bool unattended, F &&command)
{
    try {
        command();
        return true;
    } catch (const Error &e) {
        reportError(parent, e.message(), unattended);
        return false;
    }
}

// Runs a command; an Error it throws is shown in the error box and the
// program goes on with the next event.
template <typename F> void guarded(QWidget *parent, F &&command)
{
    attempt(parent, false, std::forward<F>(command));
}

} // namespace lumora
