#pragma once

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace lumora {

// A panel with a caption bar above its body; skins style the bar as
// QLabel#caption.
inline QFrame *captionPanel(QWidget *parent, const char *name, const QString &caption, QWidget *body)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(QLatin1String(name));
    auto *bar = new QLabel(caption, panel);
    bar->setObjectName(QStringLiteral("caption"));
    bar->setFixedHeight(20);
    bar->setIndent(4);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(body, 1);
    return panel;
}

} // namespace lumora
