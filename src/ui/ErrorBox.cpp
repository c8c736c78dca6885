#include "ui/ErrorBox.h"

#include "ui/Widgets.h"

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
    // Messages carry text from files and the network: shown as text, never
    // as markup, and cut to a readable length.
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Lumora"), errorBoxText(shownText(message)), QMessageBox::Ok,
                    parent);
    box.setObjectName(QStringLiteral("errorBox"));
    box.setTextFormat(Qt::PlainText);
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
