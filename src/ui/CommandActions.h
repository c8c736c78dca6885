#pragma once

#include <QByteArray>
#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>
#include <initializer_list>

class QAction;
class QMenu;
class QWidget;

namespace lumora {

// A window's commands: one QAction per command, made once from a table and
// placed in every menu that offers it (menu bar, pop-up, tray), so a command
// is the same object wherever it is chosen. The actions are the window's
// children; this object only finds them by name while the menus are built.
class CommandActions
{
public:
    enum Flag
    {
        Checkable = 0x1,
        // The window holds the action too, so its key works wherever the
        // window's focus is.
        WindowWide = 0x2,
        // Off until something enables it.
        Disabled = 0x4,
    };

    struct Command
    {
        const char *name; // the action's object name
        QString text;
        // Run when the action is triggered; empty for an action bound elsewhere.
        std::function<void()> run;
        QKeySequence key = {};
        int flags = 0;
        // An action that already exists to set up instead of a new one (a
        // submenu's own action).
        QAction *action = nullptr;
    };

    // A menu item: a command by name, or a separator with its object name.
    struct Item
    {
        Item(const char *command) : name(command) {}
        static Item separator(const char *name)
        {
            Item item(name);
            item.isSeparator = true;
            return item;
        }
        const char *name;
        bool isSeparator = false;
    };

    CommandActions(QWidget *window, const QList<Command> &table);

    // The action of the command `name`, which the table must hold.
    QAction *action(const char *name) const;
    // Appends `items` to `menu`, in order.
    void place(QMenu *menu, std::initializer_list<Item> items) const;

private:
    QHash<QByteArray, QAction *> actions_;
};

} // namespace lumora
