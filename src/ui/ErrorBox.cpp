#include "ui/ErrorBox.h"

#include <QMessageBox>

#include <cstdio>

namespace lumora {

QString errorBoxText(const QString &message)
{
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

void showErrorBox(QWidget *parent, const QString &message)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Lumora"), errorBoxText(message), QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("errorBox"));
    box.exec();
}

void reportError(QWidget *parent, const QString &message, bool unattended)
{
    if (unattended)
        std::fprintf(stderr, "lumora: %s\n", errorBoxText(message).toLocal8Bit().constData());
    else
        showErrorBox(parent, message);
}

} // namespace lumora
