/*
 * Exercises CommandActions on a bare window with one focusable child. Before each test a new
 * window is made and the log emptied; most tests then build the same table, place its commands in
 * menus, and either trigger actions or send keys to the child. The handlers only append a name to
 * a list, so comparing that list shows which commands ran, how often and in what order.
 */
#include "ui/CommandActions.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace lumora;

// The command table on a plain window: made once, placed in several menus,
// its keys working anywhere in the window.
class TstCommandActions : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void placedCommandsAreOneAction();
    void placeKeepsOrderAndSeparators();
    void keys_data();
    void keys();
    void existingActionIsSetUp();
    void disabledCommandDoesNotRun();

private:
    std::unique_ptr<CommandActions> makeCommands();

    std::unique_ptr<QWidget> window_;
    QWidget *field_ = nullptr; // where the focus is when keys are pressed
    QStringList ran_;
};

void TstCommandActions::init()
{
    window_ = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(window_.get());
    field_ = new QWidget;
    field_->setFocusPolicy(Qt::StrongFocus);
    // Adding the field to the layout makes window_ its parent, so field_ is valid only until
    // cleanup() resets the window. A plain QWidget takes no focus by default, hence the policy
    // above.
    layout->addWidget(field_);
    ran_.clear();
}

void TstCommandActions::cleanup()
{
    window_.reset();
}

std::unique_ptr<CommandActions> TstCommandActions::makeCommands()
{
    using enum CommandActions::Flag;
    // Builds a handler that logs its name in ran_. The lambda keeps only the pointer, so name must
    // be a string literal or something else that outlives the table.
    auto run = [this](const char *name) { return [this, name] { ran_ << QLatin1String(name); }; };
    // make_unique cannot deduce a braced list, so the initializer_list type is spelled out.
    return std::make_unique<CommandActions>(
        window_.get(),
        std::initializer_list<CommandActions::Command>{
            {"openAction", QStringLiteral("打开"), run("open")},
            {"pauseAction", QStringLiteral("暂停"), run("pause"), Qt::Key_Space, WindowWide},
            {"nextAction", QStringLiteral("下一首"), run("next"), QKeySequence(Qt::CTRL | Qt::Key_Right), WindowWide},
            {"printAction", QStringLiteral("打印"), run("print"), QKeySequence(Qt::CTRL | Qt::Key_P)},
            {"modeAction", QStringLiteral("随机"), {}, {}, Checkable},
            {"resumeAction", QStringLiteral("继续"), run("resume"), {}, Disabled},
        });
}

void TstCommandActions::placedCommandsAreOneAction()
{
    const auto commands = makeCommands();
    QMenu bar(window_.get());
    QMenu popup(window_.get());
    // The two menus get the same commands in opposite order, so index 0 of one must be the same
    // pointer as index 1 of the other.
    commands->place(&bar, {"openAction", "nextAction"});
    commands->place(&popup, {"nextAction", "openAction"});
    QCOMPARE(bar.actions().value(0), popup.actions().value(1));
    QCOMPARE(bar.actions().value(1), popup.actions().value(0));
    // The window is searched by object name: two placements must still leave a single action under
    // it.
    QCOMPARE(window_->findChildren<QAction *>(QStringLiteral("nextAction")).size(), 1);
    // Chosen from either menu, the command runs once each time.
    popup.actions().value(1)->trigger();
    bar.actions().value(0)->trigger();
    QCOMPARE(ran_, (QStringList{QStringLiteral("open"), QStringLiteral("open")}));
}

void TstCommandActions::placeKeepsOrderAndSeparators()
{
    const auto commands = makeCommands();
    QMenu menu(window_.get());
    commands->place(&menu, {"printAction", CommandActions::Item::separator("firstSeparator"), "openAction",
                            "modeAction", CommandActions::Item::separator("secondSeparator"), "pauseAction"});
    // Each entry becomes its object name, a space, then its text, or "-" for a separator, so one
    // comparison covers order, names and kinds.
    QStringList shown;
    for (QAction *a : menu.actions())
        shown << a->objectName() + u' ' + (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(shown, (QStringList{QStringLiteral("printAction 打印"), QStringLiteral("firstSeparator -"),
                                 QStringLiteral("openAction 打开"), QStringLiteral("modeAction 随机"),
                                 QStringLiteral("secondSeparator -"), QStringLiteral("pauseAction 暂停")}));
    QVERIFY(commands->action("modeAction")->isCheckable());
    QVERIFY(!commands->action("openAction")->isCheckable());
}

void TstCommandActions::keys_data()
{
    // Key and modifiers travel as plain ints and are cast back to their Qt types in keys().
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QStringList>("ran");
    QTest::newRow("window-wide, no modifier")
        << int(Qt::Key_Space) << int(Qt::NoModifier) << QStringList{QStringLiteral("pause")};
    QTest::newRow("window-wide, with Ctrl")
        << int(Qt::Key_Right) << int(Qt::ControlModifier) << QStringList{QStringLiteral("next")};
    // Its key is only shown in the menu: the window does not hold it.
    QTest::newRow("menu only") << int(Qt::Key_P) << int(Qt::ControlModifier) << QStringList{};
}

void TstCommandActions::keys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QStringList, ran);
    const auto commands = makeCommands();
    QMenu menu(window_.get());
    commands->place(&menu, {"pauseAction", "nextAction", "printAction"});
    // The print action does carry its key, so the empty result in the "menu only" row is not due
    // to a missing shortcut.
    QCOMPARE(commands->action("printAction")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    window_->show();
    // Qt matches window shortcuts only in the active window, so a key sent earlier could be lost.
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    field_->setFocus();
    QTest::keyClick(field_, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(ran_, ran);
}

void TstCommandActions::existingActionIsSetUp()
{
    QMenu parentMenu(window_.get());
    auto *submenu = new QMenu(&parentMenu);
    QStringList ran;
    // The last field hands in an action that already exists, the submenu's own. The handler writes
    // to the local list, not to ran_.
    const CommandActions commands(
        window_.get(), {{"subAction", QStringLiteral("皮肤"), [&ran] { ran << "sub"; },
                         QKeySequence(Qt::CTRL | Qt::Key_O), CommandActions::WindowWide, submenu->menuAction()}});
    QCOMPARE(commands.action("subAction"), submenu->menuAction());
    // A QMenu takes its title from its menu action's text, so setting up the action also names the
    // submenu.
    QCOMPARE(submenu->title(), QStringLiteral("皮肤"));
    commands.place(&parentMenu, {"subAction"});
    QCOMPARE(parentMenu.actions().value(0)->menu(), submenu);
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    field_->setFocus();
    QTest::keyClick(field_, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(ran, QStringList{QStringLiteral("sub")});
}

void TstCommandActions::disabledCommandDoesNotRun()
{
    const auto commands = makeCommands();
    QAction *resume = commands->action("resumeAction");
    QVERIFY(!resume->isEnabled());
    // A disabled QAction emits nothing when triggered. The same action is then enabled and must
    // run its handler once.
    resume->trigger();
    QVERIFY(ran_.isEmpty());
    resume->setEnabled(true);
    resume->trigger();
    QCOMPARE(ran_, QStringList{QStringLiteral("resume")});
}

QTEST_MAIN(TstCommandActions)
#include "tst_commandactions.moc"
