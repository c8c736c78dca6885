/*
 * Drives a frameless window's title bar as a user would and checks where the window ends up, how
 * large it is and what it shows. Two tests feed rectangles from data tables straight to the
 * frame's static geometry functions; the others show real windows and send them mouse, key and
 * menu input. Framed opens most of those at (300, 200), and later checks count from there. The
 * tray tests replace the static SkinFrame::trayAvailable, which outlives a single test, so
 * cleanup() has to restore it.
 */
#include "skin/SkinFrame.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QScrollArea>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace lumora;

namespace {

// A window as the program builds them: contents in the frame's client.
struct Framed
{
    // Has to stay the first member: members are initialised in declaration order, and frame takes
    // this window's address while splitter takes frame->client().
    QWidget window;
    SkinFrame *frame;
    QSplitter *splitter;

    // A fixed window is sized by its client, so the window comes out TitleHeight taller than 428;
    // a resizable one is sized as a whole, 400 × 300 with the title bar included.
    explicit Framed(SkinFrame::Buttons buttons, bool fixed = true)
        : frame(new SkinFrame(&window, buttons)), splitter(new QSplitter(Qt::Vertical, frame->client()))
    {
        window.setWindowTitle(QStringLiteral("歌曲查找"));
        splitter->addWidget(new QWidget);
        splitter->addWidget(new QWidget);
        auto *layout = new QVBoxLayout(frame->client());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(splitter);
        if (fixed)
            frame->setFixedClientSize({251, 428});
        else
            window.resize(400, 300);
        window.move(300, 200);
        window.show();
    }
    // Gives null when no such child exists. Hidden children are found too, so a null result means
    // a button was not created at all.
    template <typename T = QWidget> T *child(const char *name) const
    {
        return window.findChild<T *>(QLatin1String(name));
    }
    QAction *systemItem(const char *name) const
    {
        return frame->systemMenu()->findChild<QAction *>(QLatin1String(name));
    }
    // Opens the menu just below the title bar and hides it at once. Tests call this before reading
    // which items are enabled, and again after the window's state has changed.
    void openSystemMenu() const
    {
        frame->showSystemMenu(window.mapToGlobal(QPoint(0, SkinFrame::TitleHeight)));
        frame->systemMenu()->hide();
    }
};

// The event is delivered before this returns, so the window's position can be checked on the next
// line. The local position is worked out anew from the widget's current place, which matters in a
// drag because the widget moves between events.
void sendMouse(QWidget *to, QEvent::Type type, QPoint global, Qt::MouseButtons buttons)
{
    // A move is caused by no button; the ones held down go in buttons. For a release, buttons is
    // the state afterwards, hence Qt::NoButton from the caller.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(to->mapFromGlobal(global)), QPointF(global), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(to, &event);
}

} // namespace

class TstSkinFrame : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each test and each data row, even when a failed check returned early, so a faked
    // answer cannot reach the next test.
    void cleanup() { SkinFrame::trayAvailable = &QSystemTrayIcon::isSystemTrayAvailable; }
    void snapToWorkArea_data();
    void snapToWorkArea();
    void placeInside_data();
    void placeInside();
    void windowsFitTheirScreen_data();
    void windowsFitTheirScreen();
    void titleBarDragMovesAndSnaps();
    void keyboardMove();
    void clientAreaAndTitle();
    void rollUpAndBack();
    void minimizeToTrayAndBack();
    void noNotificationAreaMinimizes();
    void systemMenuItems_data();
    void systemMenuItems();
    void closeButtonsClose_data();
    void closeButtonsClose();
};

void TstSkinFrame::snapToWorkArea_data()
{
    QTest::addColumn<QRect>("workArea");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QPoint>("snapped");
    // A 1280 × 800 screen less a 30-pixel task bar; the window is 251 × 450.
    const QRect bottomBar(0, 0, 1280, 770);
    QTest::newRow("far from every edge") << bottomBar << QPoint(300, 200) << QPoint(300, 200);
    QTest::newRow("left, 10 inside") << bottomBar << QPoint(10, 200) << QPoint(0, 200);
    QTest::newRow("left, 11 inside") << bottomBar << QPoint(11, 200) << QPoint(11, 200);
    QTest::newRow("left, 7 outside") << bottomBar << QPoint(-7, 200) << QPoint(0, 200);
    QTest::newRow("left, 30 outside") << bottomBar << QPoint(-30, 200) << QPoint(-30, 200);
    // The expected 1029 is 1280 - 251. QRect::right() is one less than left plus width, so taking
    // it for the edge would put the result one pixel off.
    QTest::newRow("right, 6 inside") << bottomBar << QPoint(1280 - 251 - 6, 200) << QPoint(1029, 200);
    QTest::newRow("right, 4 outside") << bottomBar << QPoint(1280 - 251 + 4, 200) << QPoint(1029, 200);
    QTest::newRow("top") << bottomBar << QPoint(300, 9) << QPoint(300, 0);
    // The window's bottom is at 310 + 450 = 760, exactly 10 above the bar and still in reach, so
    // it moves down to 770 - 450 = 320.
    QTest::newRow("above the task bar") << bottomBar << QPoint(300, 770 - 450 - 10) << QPoint(300, 320);
    QTest::newRow("over the task bar") << bottomBar << QPoint(300, 770 - 450 + 8) << QPoint(300, 320);
    // Both axes snap in one call: x is 5 from the left edge, and 315 + 450 = 765 is 5 short of
    // 770.
    QTest::newRow("corner") << bottomBar << QPoint(5, 315) << QPoint(0, 320);
    const QRect topBar(0, 30, 1280, 770);
    QTest::newRow("task bar on top, below") << topBar << QPoint(300, 35) << QPoint(300, 30);
    QTest::newRow("task bar on top, under it") << topBar << QPoint(300, 25) << QPoint(300, 30);
    // The snap is to the work area, not the screen: y = 0 is 30 away from the area's top, beyond
    // reach, so it stays.
    QTest::newRow("task bar on top, screen edge") << topBar << QPoint(300, 0) << QPoint(300, 0);
}

void TstSkinFrame::snapToWorkArea()
{
    QFETCH(QRect, workArea);
    QFETCH(QPoint, at);
    QFETCH(QPoint, snapped);
    QCOMPARE(SkinFrame::snapToWorkArea(QRect(at, QSize(251, 450)), workArea), snapped);
}

void TstSkinFrame::placeInside_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QPoint>("placed");
    // A 640 × 512 work area below a 30-pixel panel: 1280 × 1024 at scale 2.
    QTest::newRow("inside stays") << QRect(100, 40, 251, 450) << QPoint(100, 40);
    // The area spans x 0 to 640 and y 30 to 512, so the last position that fits is 640 - 251 = 389
    // and 512 - 450 = 62.
    QTest::newRow("off to the right and below") << QRect(1200, 900, 251, 450) << QPoint(389, 62);
    QTest::newRow("title bar above the screen") << QRect(50, -20, 251, 450) << QPoint(50, 30);
    QTest::newRow("under the panel") << QRect(50, 10, 251, 450) << QPoint(50, 30);
    QTest::newRow("off to the left") << QRect(-300, 40, 251, 450) << QPoint(0, 40);
    // Aligning the right and bottom edges would give -160 and -88; the left and top edges must
    // win, which keeps the title bar within reach.
    QTest::newRow("larger than the area: its top left inside") << QRect(-10, 200, 800, 600) << QPoint(0, 30);
}

void TstSkinFrame::placeInside()
{
    QFETCH(QRect, frame);
    QFETCH(QPoint, placed);
    QCOMPARE(SkinFrame::placeInside(frame, QRect(0, 30, 640, 482)), placed);
}

void TstSkinFrame::windowsFitTheirScreen_data()
{
    QTest::addColumn<bool>("fixed");
    QTest::newRow("fixed size") << true;
    QTest::newRow("resizable, with a minimum size") << false;
}

// A window larger than the screen's work area (a small screen, a large
// scale factor) opens inside it, and its client scrolls.
void TstSkinFrame::windowsFitTheirScreen()
{
    QFETCH(bool, fixed);
    QWidget window;
    auto *frame = new SkinFrame(&window, SkinFrame::SystemMenu | SkinFrame::MinimizeButton);
    const QRect area = window.screen()->availableGeometry();
    // Derived from the work area so that the client cannot fit, whatever screen the test runs on.
    const QSize client(area.width() + 200, area.height() + 100);
    auto *button = new QPushButton(QStringLiteral("确认"), frame->client());
    button->setGeometry(client.width() - 80, client.height() - 30, 70, 25); // bottom right
    if (fixed) {
        frame->setFixedClientSize(client);
    } else {
        frame->client()->setMinimumSize(client);
        window.resize(client.width(), client.height() + SkinFrame::TitleHeight);
    }
    window.move(area.topLeft() + QPoint(50, 50));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(frame->clientScrolls());
    QVERIFY(area.contains(window.frameGeometry()));
    QCOMPARE(frame->client()->size(), client); // laid out as designed, only scrolled
    // The bottom right button can be scrolled to.
    auto *scroll = window.findChild<QScrollArea *>(QStringLiteral("skinClientScroll"));
    QVERIFY(scroll);
    scroll->ensureWidgetVisible(button);
    const QRect shown(button->mapTo(scroll->viewport(), QPoint(0, 0)), button->size());
    QVERIFY(scroll->viewport()->rect().contains(shown));

    // A window that fits is left as it is, but pulled back on screen.
    QWidget small;
    auto *smallFrame = new SkinFrame(&small, SkinFrame::SystemMenu);
    smallFrame->setFixedClientSize({251, 428});
    small.move(area.right() + 100, area.bottom() + 100);
    small.show();
    QVERIFY(!smallFrame->clientScrolls());
    QVERIFY(area.contains(small.frameGeometry()));
    QCOMPARE(small.size(), QSize(251, 428 + SkinFrame::TitleHeight));
}

void TstSkinFrame::titleBarDragMovesAndSnaps()
{
    Framed f(SkinFrame::SystemMenu | SkinFrame::MinimizeButton);
    const QRect work = f.window.screen()->availableGeometry();
    QWidget *bar = f.frame->titleBar();
    QCOMPARE(f.window.pos(), QPoint(300, 200));

    const QPoint grab(350, 210); // 50, 10 inside the window
    sendMouse(bar, QEvent::MouseButtonPress, grab, Qt::LeftButton);
    // The window keeps its offset to the pointer: (350 - 100, 210 - 40) less the grab's (50, 10)
    // is (200, 160).
    sendMouse(bar, QEvent::MouseMove, grab + QPoint(-100, -40), Qt::LeftButton);
    QCOMPARE(f.window.pos(), QPoint(200, 160));
    // Within 10 pixels of the left and top edges of the work area: pulled in.
    sendMouse(bar, QEvent::MouseMove, QPoint(work.left() + 50 + 8, work.top() + 10 + 4), Qt::LeftButton);
    QCOMPARE(f.window.pos(), work.topLeft());
    // Now 40 and 60 pixels from the edges, the window follows the pointer again with the first
    // offset of (50, 10); the snap must not have shifted it.
    sendMouse(bar, QEvent::MouseMove, QPoint(work.left() + 50 + 40, work.top() + 10 + 60), Qt::LeftButton);
    QCOMPARE(f.window.pos(), work.topLeft() + QPoint(40, 60));
    sendMouse(bar, QEvent::MouseButtonRelease, QPoint(work.left() + 90, work.top() + 70), Qt::NoButton);

    // Once released, moving the mouse leaves the window where it is.
    sendMouse(bar, QEvent::MouseMove, QPoint(500, 400), Qt::NoButton);
    QCOMPARE(f.window.pos(), work.topLeft() + QPoint(40, 60));
}

void TstSkinFrame::keyboardMove()
{
    Framed f(SkinFrame::SystemMenu | SkinFrame::MinimizeButton);
    QWidget *bar = f.frame->titleBar();
    f.systemItem("moveItem")->trigger();
    QTest::keyClick(bar, Qt::Key_Left);
    QTest::keyClick(bar, Qt::Key_Down);
    // Each arrow key moves the window 8 pixels: 300 - 8 = 292 and 200 + 8 = 208.
    QCOMPARE(f.window.pos(), QPoint(292, 208));
    // Escape gives up the move and puts the window back where it began, whereas Return below keeps
    // the new place.
    QTest::keyClick(bar, Qt::Key_Escape);
    QCOMPARE(f.window.pos(), QPoint(300, 200));

    f.systemItem("moveItem")->trigger();
    QTest::keyClick(bar, Qt::Key_Right);
    QTest::keyClick(bar, Qt::Key_Return);
    QTest::keyClick(bar, Qt::Key_Right); // the move has ended
    QCOMPARE(f.window.pos(), QPoint(308, 200));
}

void TstSkinFrame::clientAreaAndTitle()
{
    Framed f(SkinFrame::SystemMenu | SkinFrame::MinimizeButton | SkinFrame::RollUpButton | SkinFrame::TrayButton);
    QVERIFY(f.window.windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(f.frame->client()->size(), QSize(251, 428));
    QCOMPARE(f.frame->client()->mapTo(&f.window, QPoint(0, 0)), QPoint(0, SkinFrame::TitleHeight));
    QCOMPARE(f.window.size(), QSize(251, 428 + SkinFrame::TitleHeight));
    auto *caption = f.child<QLabel>("titleCaption");
    // Framed sets the title after building the frame, so this text cannot be a copy taken in the
    // frame's constructor.
    QCOMPARE(caption->text(), QStringLiteral("歌曲查找"));
    f.window.setWindowTitle(QStringLiteral("Lumora"));
    QCOMPARE(caption->text(), QStringLiteral("Lumora"));
    for (const char *button : {"minimizeButton", "rollUpButton", "trayButton", "closeButton"})
        QVERIFY2(f.child(button) && f.child(button)->isVisible(), button);
    QVERIFY(!f.child("maximizeButton"));
}

void TstSkinFrame::rollUpAndBack()
{
    Framed f(SkinFrame::SystemMenu | SkinFrame::RollUpButton);
    f.splitter->setSizes({100, 328});
    // Read back instead of reusing 100 and 328, because the splitter fits what it is given to the
    // room left beside its handle.
    const QList<int> sizes = f.splitter->sizes();
    auto *button = f.child<TitleButton>("rollUpButton");

    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(f.frame->isRolledUp());
    QCOMPARE(f.window.size(), QSize(251, SkinFrame::TitleHeight));
    QVERIFY(!f.frame->client()->isVisible());
    QCOMPARE(button->glyph(), TitleButton::RollDown);
    QCOMPARE(f.window.pos(), QPoint(300, 200));

    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!f.frame->isRolledUp());
    QCOMPARE(f.window.size(), QSize(251, 428 + SkinFrame::TitleHeight));
    // Rolling up had to change the fixed size; equal minimum and maximum show that it is in force
    // again.
    QCOMPARE(f.window.minimumSize(), f.window.maximumSize());
    QVERIFY(f.frame->client()->isVisible());
    QCOMPARE(f.splitter->sizes(), sizes);

    // The system menu's "还原" also brings a rolled-up window back.
    f.openSystemMenu();
    QVERIFY(!f.systemItem("restoreItem")->isEnabled());
    f.frame->setRolledUp(true);
    f.openSystemMenu();
    QVERIFY(f.systemItem("restoreItem")->isEnabled());
    f.systemItem("restoreItem")->trigger();
    QVERIFY(!f.frame->isRolledUp());
    QCOMPARE(f.window.height(), 428 + SkinFrame::TitleHeight);

    // A resizable window keeps its size and stays resizable.
    Framed r(SkinFrame::SystemMenu | SkinFrame::RollUpButton | SkinFrame::MaximizeButton, false);
    r.frame->setRolledUp(true);
    QCOMPARE(r.window.size(), QSize(400, SkinFrame::TitleHeight));
    r.frame->setRolledUp(false);
    QCOMPARE(r.window.size(), QSize(400, 300));
    QVERIFY(r.window.minimumSize() != r.window.maximumSize());
}

void TstSkinFrame::minimizeToTrayAndBack()
{
    // No notification area runs here; the frame is told there is one, and
    // the icon's double click arrives as the icon's own signal.
    SkinFrame::trayAvailable = [] { return true; };
    Framed f(SkinFrame::SystemMenu | SkinFrame::TrayButton);
    QApplication::setWindowIcon(QIcon(QStringLiteral(LUMORA_SOURCE_DIR "/data/lumora.svg")));
    f.window.setWindowIcon(QApplication::windowIcon());

    QTest::mouseClick(f.child("trayButton"), Qt::LeftButton);
    QVERIFY(f.frame->isInTray());
    QVERIFY(!f.window.isVisible());
    // The last checks still use this pointer after the window has returned, so the frame has to
    // hide the icon rather than delete it.
    QSystemTrayIcon *tray = f.frame->trayIcon();
    QVERIFY(tray->isVisible());
    QVERIFY(!tray->icon().isNull());
    QCOMPARE(tray->toolTip(), QStringLiteral("歌曲查找"));

    // A single click and a request for the context menu must leave the window in the tray, unlike
    // the double click below.
    emit tray->activated(QSystemTrayIcon::Trigger);
    emit tray->activated(QSystemTrayIcon::Context);
    QVERIFY(!f.window.isVisible());
    emit tray->activated(QSystemTrayIcon::DoubleClick);
    QVERIFY(f.window.isVisible());
    QVERIFY(!tray->isVisible());
    QVERIFY(!f.frame->isInTray());
    QCOMPARE(f.window.pos(), QPoint(300, 200));
}

void TstSkinFrame::noNotificationAreaMinimizes()
{
    SkinFrame::trayAvailable = [] { return false; };
    Framed f(SkinFrame::SystemMenu | SkinFrame::TrayButton);
    QTest::mouseClick(f.child("trayButton"), Qt::LeftButton);
    QVERIFY(!f.frame->isInTray());
    // A window hidden with no tray icon could not be brought back by the user, so the button falls
    // back to minimizing.
    QVERIFY(f.window.windowState().testFlag(Qt::WindowMinimized));
}

void TstSkinFrame::systemMenuItems_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<bool>("fixed");
    // Names in menu order, because the lists are compared item by item. restoreItem is in no row,
    // as none of these windows is rolled up or maximized.
    QTest::addColumn<QStringList>("enabled");
    const int common = SkinFrame::SystemMenu | SkinFrame::RollUpButton;
    QTest::newRow("fixed, minimize") << (common | SkinFrame::MinimizeButton) << true
                                     << QStringList{"moveItem", "minimizeItem", "closeItem"};
    QTest::newRow("fixed, no minimize") << common << true << QStringList{"moveItem", "closeItem"};
    QTest::newRow("resizable, maximize")
        << (common | SkinFrame::MinimizeButton | SkinFrame::MaximizeButton) << false
        << QStringList{"moveItem", "sizeItem", "minimizeItem", "maximizeItem", "closeItem"};
    // Without the maximize button a fixed window cannot be maximized either.
    QTest::newRow("fixed, maximize") << (common | SkinFrame::MaximizeButton) << true
                                     << QStringList{"moveItem", "closeItem"};
}

void TstSkinFrame::systemMenuItems()
{
    QFETCH(int, buttons);
    QFETCH(bool, fixed);
    QFETCH(QStringList, enabled);
    Framed f(SkinFrame::Buttons(buttons), fixed);
    f.openSystemMenu();
    QStringList actual;
    QStringList captions;
    for (QAction *item : f.frame->systemMenu()->actions()) {
        if (item->isSeparator())
            continue;
        captions << item->text();
        if (item->isEnabled())
            actual << item->objectName();
    }
    // All six captions are expected in every row, so an item that does not apply is disabled, not
    // left out. The extra parentheses keep the commas in the braces from splitting the macro's
    // arguments.
    QCOMPARE(captions, (QStringList{"还原(&R)", "移动(&M)", "大小(&S)", "最小化(&N)", "最大化(&X)", "关闭(&C)"}));
    QCOMPARE(actual, enabled);
}

void TstSkinFrame::closeButtonsClose_data()
{
    // For three rows this is also the object name to look up; Alt+F4 matches none of the
    // comparisons and falls to the last branch.
    QTest::addColumn<QString>("way");
    QTest::newRow("close button") << "closeButton";
    QTest::newRow("system menu") << "closeItem";
    QTest::newRow("Alt+F4") << "Alt+F4";
    QTest::newRow("double click on the icon") << "titleIcon";
}

void TstSkinFrame::closeButtonsClose()
{
    QFETCH(QString, way);
    Framed f(SkinFrame::SystemMenu | SkinFrame::MinimizeButton);
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    f.window.activateWindow();
    if (way == u"closeButton")
        QTest::mouseClick(f.child(way.toLatin1()), Qt::LeftButton);
    else if (way == u"closeItem")
        f.systemItem("closeItem")->trigger();
    else if (way == u"titleIcon")
        QTest::mouseDClick(f.child(way.toLatin1()), Qt::LeftButton);
    else
        QTest::keyClick(&f.window, Qt::Key_F4, Qt::AltModifier);
    // The window is a member of f on the stack, so closing must hide it and not delete it, or this
    // check would read a dead object.
    QVERIFY(!f.window.isVisible());
}

// Supplies main(). The moc output is included after it because a class with Q_OBJECT is defined in
// a .cpp; without it the meta-object would be missing at link time.
QTEST_MAIN(TstSkinFrame)
#include "tst_skinframe.moc"
