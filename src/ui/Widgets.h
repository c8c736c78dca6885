#pragma once

#include <QAction>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

// Fonts and small builders shared by the windows, which place their controls
// at fixed positions and give each an object name.
namespace lumora {

// The Song face "宋体" at 12 px: captions, labels and Chinese entry boxes.
inline QFont songFont()
{
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(12);
    return font;
}

// Arial at 12 px: numbers, addresses and other Latin values.
inline QFont arialFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(12);
    return font;
}

// Text from files and the network as a label or box shows it: cut after
// `max` characters with "…", so a huge field cannot freeze the window.
inline QString shownText(const QString &text, qsizetype max = 400)
{
    return text.size() <= max ? text : text.left(max) + u'…';
}

// A label that shows text as it is, never as markup.
inline QLabel *plainLabel(QLabel *label)
{
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A caption in the Song face at `at`, as wide as its text.
inline QLabel *captionLabel(QWidget *parent, const char *name, const QString &text, QPoint at)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setFont(songFont());
    label->move(at);
    label->adjustSize();
    return label;
}

inline QPushButton *pushButton(QWidget *parent, const char *name, const QString &text, QRect geometry)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    return button;
}

inline QAction *addNamedAction(QMenu *menu, const char *name, const QString &text)
{
    QAction *action = menu->addAction(text);
    action->setObjectName(QLatin1String(name));
    return action;
}

inline void addNamedSeparator(QMenu *menu, const char *name)
{
    menu->addSeparator()->setObjectName(QLatin1String(name));
}

// Puts a caption bar above `body` in `panel`; skins style the bar as
// QLabel#caption. Returns the bar, for controls placed in it.
inline QLabel *addCaptionBar(QFrame *panel, const QString &caption, QWidget *body)
{
    auto *bar = new QLabel(caption, panel);
    bar->setObjectName(QStringLiteral("caption"));
    bar->setFixedHeight(20);
    bar->setIndent(4);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(body, 1);
    return bar;
}

// A panel with a caption bar above its body.
inline QFrame *captionPanel(QWidget *parent, const char *name, const QString &caption, QWidget *body)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(QLatin1String(name));
    addCaptionBar(panel, caption, body);
    return panel;
}

} // namespace lumora
