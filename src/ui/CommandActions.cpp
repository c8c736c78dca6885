/*
 * Turns a command table into QActions and fills menus with those same objects, so a change of
 * check mark or enabled state shows wherever the action is placed. The constructor builds the
 * name-to-action hash; place() resolves each item through action(), which ends the program on an
 * unknown name.
 */
#include "ui/CommandActions.h"

#include "ui/Widgets.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

namespace lumora {

CommandActions::CommandActions(QWidget *window, const QList<Command> &table)
{
    for (const Command &command : table) {
        // A supplied action keeps its own parent; only a new one becomes the window's child.
        QAction *action = command.action ? command.action : new QAction(window);
        action->setObjectName(QLatin1String(command.name));
        action->setText(command.text);
        if (command.flags & Checkable)
            action->setCheckable(true);
        if (command.flags & Disabled)
            action->setEnabled(false);
        if (!command.key.isEmpty())
            action->setShortcut(command.key);
        if (command.flags & WindowWide) {
            action->setShortcutContext(Qt::WindowShortcut);
            window->addAction(action);
        }
        if (command.run)
            QObject::connect(action, &QAction::triggered, window, command.run);
        // A name that occurs twice keeps only its later action here.
        actions_.insert(command.name, action);
    }
}

QAction *CommandActions::action(const char *name) const
{
    QAction *action = actions_.value(name);
    // A name the table lacks is a slip in the menus' lists: fail at once,
    // not with a menu short of an item.
    if (!action)
        qFatal("No command named %s", name);
    return action;
}

void CommandActions::place(QMenu *menu, std::initializer_list<Item> items) const
{
    for (const Item &item : items) {
        if (item.isSeparator)
            addNamedSeparator(menu, item.name);
        else
            menu->addAction(action(item.name));
    }
}

} // namespace lumora
