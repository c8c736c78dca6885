/*
 * Gives a window a title bar drawn by the skin in place of the system's frame, and does the work
 * that frame would do. SkinFrame builds the title bar above a client widget, filters the window's
 * events to keep caption, icon and buttons current, and handles rolling up, the tray, maximizing
 * and the system menu. SkinTitleBar turns mouse and arrow-key input into target positions and
 * passes them to SkinFrame::moveWindow, which snaps them to the screen's work area. The frame
 * takes the window over in its constructor and checks that it fits the screen each time it is
 * shown.
 */
#include "skin/SkinFrame.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QStyleOption>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdlib>

namespace lumora {

namespace {

// The caption in the window's own face, made bold by striking it twice a
// pixel apart, as classic title bars synthesise bold. A real bold face is a
// second font file (several MB for a CJK face) opened before the first paint.
class CaptionLabel : public QLabel
{
public:
    using QLabel::QLabel;

    // One pixel wider than a plain label, to hold the second strike that paintEvent draws one
    // pixel to the right.
    QSize sizeHint() const override { return QLabel::sizeHint() + QSize(1, 0); }
    QSize minimumSizeHint() const override { return QLabel::minimumSizeHint() + QSize(1, 0); }

protected:
    // Draws the text itself instead of calling QLabel, so only what is handled here takes effect:
    // indent on the left, alignment, palette and enabled state. The box gives up its last pixel on
    // the right so that the second strike stays inside the label.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QRect box = contentsRect().adjusted(indent(), 0, -1, 0);
        for (const int dx : {0, 1})
            style()->drawItemText(&p, box.translated(dx, 0), QStyle::visualAlignment(layoutDirection(), alignment()),
                                  palette(), isEnabled(), text(), foregroundRole());
    }
};

constexpr int IconSize = 16;
// Distance in pixels that one arrow key press asks for during a move started from the system menu.
constexpr int KeyboardMoveStep = 8;

// Wayland lets no client place its own windows: the compositor moves them.
bool compositorMoves()
{
    // A prefix test, because Qt's Wayland plugins have more than one name, such as "wayland" and
    // "wayland-egl".
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

// --- TitleButton ---------------------------------------------------------

namespace {

// What a glyph's button does, in words: the name a screen reader says for
// a button that shows only a picture.
QString glyphName(TitleButton::Glyph glyph)
{
    // There is no default case, so a compiler can warn when a glyph is added to the enum without a
    // name here.
    switch (glyph) {
    case TitleButton::Minimize:
        return QStringLiteral("最小化");
    case TitleButton::Maximize:
        return QStringLiteral("最大化");
    case TitleButton::Restore:
        return QStringLiteral("还原");
    case TitleButton::RollUp:
        return QStringLiteral("卷起");
    case TitleButton::RollDown:
        return QStringLiteral("展开");
    case TitleButton::Tray:
        return QStringLiteral("最小化到托盘");
    case TitleButton::Close:
        return QStringLiteral("关闭");
    }
    return {};
}

} // namespace

// WA_Hover makes Qt repaint the button as the pointer enters and leaves, which a hover look in the
// style needs. NoFocus keeps a click on the title bar from taking the keyboard focus away from a
// field in the window.
TitleButton::TitleButton(Glyph glyph, QWidget *parent) : QAbstractButton(parent), glyph_(glyph)
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
    setAccessibleName(glyphName(glyph));
}

// The accessible name has to change with the picture, since the same button means something else
// after the window is maximized or rolled up.
void TitleButton::setGlyph(Glyph glyph)
{
    glyph_ = glyph;
    setAccessibleName(glyphName(glyph));
    update();
}

QSize TitleButton::sizeHint() const
{
    return {20, 18};
}

// Has the style paint the button as a plain widget, so a style sheet's background and border apply
// to it. initFrom fills in states such as enabled and hover but knows nothing of a button being
// held down, so the sunken state is added by hand.
void paintSkinButtonFace(QAbstractButton *button, QPainter &painter)
{
    QStyleOption option;
    option.initFrom(button);
    if (button->isDown())
        option.state |= QStyle::State_Sunken;
    button->style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, button);
}

void TitleButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintSkinButtonFace(this, p);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = palette().color(foregroundRole());
    p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // All glyphs are laid out in this box. At the fixed size of 20 by 18 it runs from (6, 5) to
    // (14, 13), 8 by 8 with its centre at (10, 9). While the button is down it shifts by half a
    // pixel each way, so the picture moves with the press.
    const QRectF box = QRectF(rect()).adjusted(6, 5, -6, -5).translated(isDown() ? 0.5 : 0, isDown() ? 0.5 : 0);
    const QPointF c = box.center();
    switch (glyph_) {
    case Minimize:
        p.drawLine(QPointF(box.left(), box.bottom()), QPointF(box.right(), box.bottom()));
        break;
    case Maximize:
        p.drawRect(box);
        // A second line close under the top edge thickens it, so the square looks like a window
        // with a title bar.
        p.drawLine(box.topLeft() + QPointF(0, 1.5), box.topRight() + QPointF(0, 1.5));
        break;
    case Restore:
        // The front window, from (6, 8) to (11, 13) in the box above. The polyline that follows
        // traces just the part of the rear window that shows behind it: (9, 8), (9, 5), (14, 5),
        // (14, 10), (11, 10).
        p.drawRect(box.adjusted(0, 3, -3, 0));
        p.drawPolyline(QPolygonF({box.topLeft() + QPointF(3, 3), box.topLeft() + QPointF(3, 0), box.topRight(),
                                  box.bottomRight() - QPointF(0, 3), box.bottomRight() - QPointF(3, 3)}));
        break;
    case RollUp:
    case RollDown: {
        // The sign of dy picks the direction, as y grows downwards. For RollUp it is -2.5, so with
        // the centre at y 9 the ends lie at 11.5 and the tip at 6.5, pointing up; RollDown mirrors
        // this.
        const qreal dy = glyph_ == RollUp ? -2.5 : 2.5;
        p.drawPolyline(QPolygonF({QPointF(c.x() - 4, c.y() - dy), QPointF(c.x(), c.y() + dy),
                                  QPointF(c.x() + 4, c.y() - dy)}));
        break;
    }
    case Tray:
        // A base line with an arrow coming down to 2.5 above it.
        p.drawLine(QPointF(box.left(), box.bottom()), QPointF(box.right(), box.bottom()));
        p.drawLine(QPointF(c.x(), box.top()), QPointF(c.x(), box.bottom() - 2.5));
        p.drawPolyline(QPolygonF({QPointF(c.x() - 3, box.bottom() - 5.5), QPointF(c.x(), box.bottom() - 2.5),
                                  QPointF(c.x() + 3, box.bottom() - 5.5)}));
        break;
    case Close:
        p.drawLine(box.topLeft(), box.bottomRight());
        p.drawLine(box.bottomLeft(), box.topRight());
        break;
    }
}

// --- SkinTitleBar --------------------------------------------------------

SkinTitleBar::SkinTitleBar(SkinFrame *frame, QWidget *parent) : QWidget(parent), frame_(frame)
{
    setObjectName(QStringLiteral("skinTitleBar"));
    setFixedHeight(SkinFrame::TitleHeight);
    setAttribute(Qt::WA_StyledBackground);
}

// A direct QWidget subclass with its own paintEvent gets its style sheet background only by
// drawing PE_Widget like this.
void SkinTitleBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &p, this);
}

void SkinTitleBar::mousePressEvent(QMouseEvent *event)
{
    // During a move begun from the system menu a press of any button ends it where the window
    // stands. This test comes first so that the click neither opens the menu nor starts a new
    // drag.
    if (keyboardMove_) {
        endMove(true);
        return;
    }
    QWidget *window = frame_->window();
    if (event->button() == Qt::RightButton) {
        frame_->showSystemMenu(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton || window->isMaximized())
        return;
    // Here the compositor takes over the whole drag, so dragging_ stays false and mouseMoveEvent
    // has nothing to do. The native handle is null until the window has been created.
    if (compositorMoves() && window->windowHandle()) {
        window->windowHandle()->startSystemMove();
        return;
    }
    dragging_ = true;
    // Where the window was gripped, measured from its top left corner. Pressing at (530, 210) on a
    // window at (500, 200) stores (30, 10); with the mouse at (630, 260), mouseMoveEvent then asks
    // for (600, 250).
    pressOffset_ = event->globalPosition().toPoint() - window->frameGeometry().topLeft();
}

void SkinTitleBar::mouseMoveEvent(QMouseEvent *event)
{
    if (dragging_)
        frame_->moveWindow(event->globalPosition().toPoint() - pressOffset_);
}

void SkinTitleBar::mouseReleaseEvent(QMouseEvent *event)
{
    // A move begun from the menu follows the mouse with no button held, so a release must not stop
    // it.
    if (event->button() == Qt::LeftButton && !keyboardMove_)
        dragging_ = false;
}

void SkinTitleBar::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && frame_->buttons().testFlag(SkinFrame::MaximizeButton))
        frame_->toggleMaximized();
}

// "移动" of the system menu: the window follows the mouse or the arrow keys
// until a click or Enter; Esc puts it back.
void SkinTitleBar::beginKeyboardMove()
{
    QWidget *window = frame_->window();
    // Kept so that Esc can put the window back.
    moveStart_ = window->frameGeometry().topLeft();
    // The grip is the middle of the title bar, and the pointer is put there before following
    // starts. Without that, the first mouse movement would make the window jump to the pointer.
    pressOffset_ = mapTo(window, rect().center());
    QCursor::setPos(window->frameGeometry().topLeft() + pressOffset_);
    keyboardMove_ = true;
    dragging_ = true;
    // Without tracking, move events arrive only while a button is held. The grabs bring in mouse
    // and keys even when the pointer is off the title bar or the focus is elsewhere; endMove has
    // to undo all three.
    setMouseTracking(true);
    grabMouse(Qt::SizeAllCursor);
    grabKeyboard();
}

// Ends a move begun by beginKeyboardMove. With keep false the window returns to moveStart_ by a
// plain move, without snapping, so it lands exactly where it began.
void SkinTitleBar::endMove(bool keep)
{
    releaseMouse();
    releaseKeyboard();
    setMouseTracking(false);
    if (!keep)
        frame_->window()->move(moveStart_);
    keyboardMove_ = false;
    dragging_ = false;
}

void SkinTitleBar::keyPressEvent(QKeyEvent *event)
{
    if (!keyboardMove_) {
        QWidget::keyPressEvent(event);
        return;
    }
    QPoint step;
    switch (event->key()) {
    case Qt::Key_Left: step = {-KeyboardMoveStep, 0}; break;
    case Qt::Key_Right: step = {KeyboardMoveStep, 0}; break;
    case Qt::Key_Up: step = {0, -KeyboardMoveStep}; break;
    case Qt::Key_Down: step = {0, KeyboardMoveStep}; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: endMove(true); return;
    case Qt::Key_Escape: endMove(false); return;
    // Other keys are swallowed while the move lasts.
    default: return;
    }
    // Goes through moveWindow like a mouse drag, so arrow key moves snap to the work area too.
    frame_->moveWindow(frame_->window()->frameGeometry().topLeft() + step);
}

// --- SkinFrame -----------------------------------------------------------

SkinFrame::SkinFrame(QWidget *window, Buttons buttons)
    : QObject(window), window_(window), buttons_(buttons), titleBar_(new SkinTitleBar(this, window)),
      client_(new QWidget(window))
{
    // Changing a window flag hides a window that is already visible, so the frame should be put on
    // before the window is first shown.
    window_->setWindowFlag(Qt::FramelessWindowHint);
    client_->setObjectName(QStringLiteral("skinClient"));

    auto *bar = new QHBoxLayout(titleBar_);
    bar->setContentsMargins(3, 0, 2, 0);
    bar->setSpacing(1);
    if (buttons_.testFlag(SystemMenu)) {
        icon_ = new QLabel(titleBar_);
        icon_->setObjectName(QStringLiteral("titleIcon"));
        // A picture that acts as a button: a screen reader says what it opens.
        icon_->setAccessibleName(QStringLiteral("窗口菜单"));
        icon_->setFixedSize(IconSize + 2, IconSize + 2);
        icon_->setAlignment(Qt::AlignCenter);
        // The label has no click signal; eventFilter turns its mouse presses into the system menu.
        icon_->installEventFilter(this);
        bar->addWidget(icon_);
    }
    caption_ = new CaptionLabel(titleBar_);
    caption_->setObjectName(QStringLiteral("titleCaption"));
    caption_->setIndent(3);
    // The stretch of 1 gives the caption all spare width and so pushes the buttons to the right
    // end.
    bar->addWidget(caption_, 1);

    // Buttons appear from left to right in the order of these calls, so Close comes last, at the
    // right edge.
    auto addButton = [&](TitleButton::Glyph glyph, const char *name, const QString &tip) {
        auto *button = new TitleButton(glyph, titleBar_);
        button->setObjectName(QLatin1String(name));
        button->setToolTip(tip);
        bar->addWidget(button);
        return button;
    };
    if (buttons_.testFlag(MinimizeButton))
        connect(addButton(TitleButton::Minimize, "minimizeButton", QStringLiteral("最小化")), &QAbstractButton::clicked,
                window_, &QWidget::showMinimized);
    if (buttons_.testFlag(MaximizeButton)) {
        maximize_ = addButton(TitleButton::Maximize, "maximizeButton", QStringLiteral("最大化"));
        connect(maximize_, &QAbstractButton::clicked, this, &SkinFrame::toggleMaximized);
    }
    if (buttons_.testFlag(RollUpButton)) {
        rollUp_ = addButton(TitleButton::RollUp, "rollUpButton", QStringLiteral("卷起"));
        connect(rollUp_, &QAbstractButton::clicked, this, &SkinFrame::toggleRolledUp);
    }
    if (buttons_.testFlag(TrayButton))
        connect(addButton(TitleButton::Tray, "trayButton", QStringLiteral("最小化到托盘")), &QAbstractButton::clicked,
                this, &SkinFrame::minimizeToTray);
    connect(addButton(TitleButton::Close, "closeButton", QStringLiteral("关闭")), &QAbstractButton::clicked, window_,
            &QWidget::close);

    // The window must not have a layout yet, since Qt does not replace an existing one. Content
    // belongs in client_, which takes all the height below the title bar.
    auto *layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titleBar_);
    layout->addWidget(client_, 1);

    if (buttons_.testFlag(SystemMenu)) {
        // Alt+Space opens the system menu, Alt+F4 closes, as on any frame.
        auto *open = new QAction(window_);
        open->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Space));
        connect(open, &QAction::triggered, this, [this] {
            showSystemMenu(titleBar_->mapToGlobal(QPoint(0, titleBar_->height())));
        });
        window_->addAction(open);
    }
    // Added whatever the button flags are, so Alt+F4 works on a window without a system menu too.
    auto *close = new QAction(window_);
    close->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    connect(close, &QAction::triggered, window_, &QWidget::close);
    window_->addAction(close);

    // Title and icon changes made before this point went unseen, so updateButtons reads the
    // present state once. It needs caption_, which has been created by now.
    window_->installEventFilter(this);
    updateButtons();
}

// The size is that of the content alone; the window is made taller by the title bar.
void SkinFrame::setFixedClientSize(QSize size)
{
    client_->setFixedSize(size);
    window_->setFixedSize(size.width(), size.height() + TitleHeight);
}

// Shrinks the window to its title bar or brings it back. rolledUp_ changes before updateButtons
// and the signal, so both the buttons and any listener see the new state. Asking for the current
// state does nothing and emits no signal.
void SkinFrame::setRolledUp(bool rolled)
{
    if (rolled == rolledUp_)
        return;
    if (rolled) {
        if (window_->isMaximized())
            window_->showNormal();
        // The limits must be saved before setFixedSize below, which overwrites both of them.
        unrolledMinimum_ = window_->minimumSize();
        unrolledMaximum_ = window_->maximumSize();
        unrolledSize_ = window_->size();
        // The client keeps its size and layout while hidden, so the window
        // comes back exactly as it was.
        client_->hide();
        window_->setFixedSize(unrolledSize_.width(), TitleHeight);
    } else {
        // The limits come back before the resize, because Qt would otherwise hold the window to
        // the fixed title bar height.
        window_->setMinimumSize(unrolledMinimum_);
        window_->setMaximumSize(unrolledMaximum_);
        window_->resize(unrolledSize_);
        client_->show();
    }
    rolledUp_ = rolled;
    updateButtons();
    emit rolledUpChanged(rolled);
}

// Created on first use, with the menu and tool tip that were set before then. Creating the icon
// does not show it; minimizeToTray does that.
QSystemTrayIcon *SkinFrame::trayIcon()
{
    if (!tray_) {
        tray_ = new QSystemTrayIcon(window_->windowIcon(), this);
        tray_->setToolTip(trayToolTip_.isEmpty() ? window_->windowTitle() : trayToolTip_);
        tray_->setContextMenu(trayMenu_);
        connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick)
                restoreFromTray();
        });
    }
    return tray_;
}

// Works before or after the icon exists: the menu is remembered for trayIcon and given at once to
// an existing icon. QSystemTrayIcon does not take ownership, so the caller must keep the menu
// alive.
void SkinFrame::setTrayMenu(QMenu *menu)
{
    trayMenu_ = menu;
    if (tray_)
        tray_->setContextMenu(menu);
}

void SkinFrame::setTrayToolTip(const QString &text)
{
    trayToolTip_ = text;
    if (tray_)
        tray_->setToolTip(text.isEmpty() ? window_->windowTitle() : text);
}

// A replaceable function, asked again at each minimizeToTray call. It must not be null.
bool (*SkinFrame::trayAvailable)() = &QSystemTrayIcon::isSystemTrayAvailable;

void SkinFrame::minimizeToTray()
{
    // With no tray there would be no icon to bring a hidden window back, so it is minimized the
    // ordinary way.
    if (!trayAvailable()) {
        window_->showMinimized();
        return;
    }
    trayIcon()->show();
    inTray_ = true;
    window_->hide();
}

void SkinFrame::restoreFromTray()
{
    // Without this, a call for a window that is not in the tray would show and activate it
    // unasked.
    if (!inTray_)
        return;
    inTray_ = false;
    window_->show();
    window_->raise();
    window_->activateWindow();
    if (tray_)
        tray_->hide();
}

// A window whose minimum and maximum sizes are equal cannot be resized and is not maximized. Nor
// is a rolled up one, whose real size and limits are held aside by setRolledUp.
void SkinFrame::toggleMaximized()
{
    if (window_->isMaximized())
        window_->showNormal();
    else if (window_->minimumSize() != window_->maximumSize() && !rolledUp_)
        window_->showMaximized();
}

// Built once, on first need, and owned by the window. It also sets the item pointers that
// showSystemMenu enables or disables, so that method must call this first.
QMenu *SkinFrame::systemMenu()
{
    if (systemMenu_)
        return systemMenu_;
    systemMenu_ = new QMenu(window_);
    systemMenu_->setObjectName(QStringLiteral("systemMenu"));
    auto add = [this](const char *name, const QString &caption, auto slot) {
        QAction *action = systemMenu_->addAction(caption);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    // One item undoes both states: a rolled up window unrolls, otherwise a maximized one returns
    // to normal size.
    restoreItem_ = add("restoreItem", QStringLiteral("还原(&R)"), [this] {
        if (rolledUp_)
            setRolledUp(false);
        else
            window_->showNormal();
    });
    moveItem_ = add("moveItem", QStringLiteral("移动(&M)"), [this] { titleBar_->beginKeyboardMove(); });
    // Hands the resize to the window system, which drags the bottom right corner.
    sizeItem_ = add("sizeItem", QStringLiteral("大小(&S)"), [this] {
        if (QWindow *handle = window_->windowHandle())
            handle->startSystemResize(Qt::RightEdge | Qt::BottomEdge);
    });
    minimizeItem_ = add("minimizeItem", QStringLiteral("最小化(&N)"), [this] { window_->showMinimized(); });
    maximizeItem_ = add("maximizeItem", QStringLiteral("最大化(&X)"), [this] { toggleMaximized(); });
    systemMenu_->addSeparator();
    QAction *close = add("closeItem", QStringLiteral("关闭(&C)"), [this] { window_->close(); });
    close->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    return systemMenu_;
}

void SkinFrame::showSystemMenu(const QPoint &globalPos)
{
    if (!buttons_.testFlag(SystemMenu))
        return;
    QMenu *menu = systemMenu();
    const bool maximized = window_->isMaximized();
    // Worked out at each opening, as the limits can change. For a fixed size window, or one rolled
    // up, Size and Maximize are greyed out.
    const bool resizable = window_->minimumSize() != window_->maximumSize() && !rolledUp_;
    restoreItem_->setEnabled(maximized || rolledUp_);
    // beginKeyboardMove places the window itself, which a Wayland compositor does not allow.
    moveItem_->setEnabled(!maximized && !compositorMoves());
    sizeItem_->setEnabled(resizable && !maximized);
    minimizeItem_->setEnabled(buttons_.testFlag(MinimizeButton));
    maximizeItem_->setEnabled(buttons_.testFlag(MaximizeButton) && resizable && !maximized);
    menu->popup(globalPos);
}

// Each axis snaps on its own, and left and top win when both sides are near. With a work area of
// 1920 by 1040 at (0, 0), a distance of 10 and an 800 by 600 frame at (1110, 300), the right gap
// is 10, so x becomes 1120; the bottom gap of 140 leaves y at 300.
QPoint SkinFrame::snapToWorkArea(const QRect &frame, const QRect &workArea, int distance)
{
    QPoint to = frame.topLeft();
    // Negative when the frame reaches past the edge, so snapping works from both sides. The sum of
    // x and width is used because QRect::right() is one less.
    const int rightGap = (workArea.x() + workArea.width()) - (frame.x() + frame.width());
    const int bottomGap = (workArea.y() + workArea.height()) - (frame.y() + frame.height());
    if (std::abs(frame.x() - workArea.x()) <= distance)
        to.setX(workArea.x());
    else if (std::abs(rightGap) <= distance)
        to.setX(frame.x() + rightGap);
    if (std::abs(frame.y() - workArea.y()) <= distance)
        to.setY(workArea.y());
    else if (std::abs(bottomGap) <= distance)
        to.setY(frame.y() + bottomGap);
    return to;
}

// Snapping uses the screen under the centre of the place asked for, not of the present place, so a
// window can be dragged to another screen. If that centre is on no screen, the window's own screen
// counts.
void SkinFrame::moveWindow(const QPoint &topLeft)
{
    const QRect frame(topLeft, window_->frameGeometry().size());
    QScreen *screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = window_->screen();
    window_->move(screen ? snapToWorkArea(frame, screen->availableGeometry()) : topLeft);
}

// The inner minimum pulls the far edge inside and the outer maximum then protects the near one, so
// a frame larger than the area keeps its top left in view. In an area of 1920 by 1040 at (0, 0),
// an 800 by 600 frame at (1500, -20) goes to (1120, 0); one 2000 wide gets x 0.
QPoint SkinFrame::placeInside(const QRect &frame, const QRect &area)
{
    const int x = std::max(area.left(), std::min(frame.left(), area.left() + area.width() - frame.width()));
    const int y = std::max(area.top(), std::min(frame.top(), area.top() + area.height() - frame.height()));
    return {x, y};
}

void SkinFrame::keepOnScreen()
{
    if (window_->isMaximized() || window_->isFullScreen())
        return;
    QScreen *screen = QGuiApplication::screenAt(window_->frameGeometry().center());
    if (!screen)
        screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize size = window_->frameGeometry().size();
    // Done at most once, since scroll_ stays in place afterwards. A 1200 by 900 window on an area
    // of 1366 by 728 becomes 1200 by 728.
    if (!scroll_ && !rolledUp_ && (size.width() > area.width() || size.height() > area.height())) {
        // The client keeps its size and scrolls; the window takes what there is.
        const int width = std::min(size.width(), area.width());
        const int height = std::min(size.height(), area.height());
        scroll_ = new QScrollArea(window_);
        scroll_->setObjectName(QStringLiteral("skinClientScroll"));
        scroll_->setFrameShape(QFrame::NoFrame);
        // replaceWidget hands the old layout item to the caller, which must delete it; the client
        // itself lives on and moves into the scroll area on the next line.
        delete window_->layout()->replaceWidget(client_, scroll_); // the client's old layout item
        scroll_->setWidget(client_);
        // Must be read before the minimum is cleared below. The old minimum could be larger than
        // the screen and would block the resize; a window of fixed size is fixed again at the
        // smaller size.
        const bool fixed = window_->minimumSize() == window_->maximumSize();
        window_->setMinimumSize(0, 0);
        if (fixed)
            window_->setFixedSize(width, height);
        else
            window_->resize(width, height);
    }
    // Read afresh, because the block above may have changed the size.
    const QRect frame(window_->frameGeometry().topLeft(), window_->frameGeometry().size());
    const QPoint to = placeInside(frame, area);
    if (to != frame.topLeft())
        window_->move(to);
}

// Window events are only observed and still reach the window. Presses on the icon are consumed, so
// they do not pass on to the title bar and start a drag there.
bool SkinFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window_) {
        switch (event->type()) {
        case QEvent::WindowTitleChange:
        case QEvent::WindowIconChange:
        case QEvent::WindowStateChange:
            updateButtons();
            break;
        case QEvent::Show:
            keepOnScreen();
            break;
        default:
            break;
        }
    } else if (watched == icon_) {
        // The icon opens the system menu; a double click on it closes, as on
        // the system's own frames.
        if (event->type() == QEvent::MouseButtonDblClick) {
            // The first press of the double click has already opened the menu.
            if (systemMenu_)
                systemMenu_->hide();
            window_->close();
            return true;
        }
        if (event->type() == QEvent::MouseButtonPress) {
            // Puts the menu at the icon's left edge and the title bar's bottom. The point is in
            // icon coordinates, so the icon's own offset is taken off: 4 down in a bar 26 high
            // gives 22.
            showSystemMenu(icon_->mapToGlobal(QPoint(0, titleBar_->height() - icon_->y())));
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// Brings the title bar in line with the window's present state; it can be called at any time after
// the caption exists. The other parts are tested first, as they exist only when their flag was
// given or, for the tray icon, once it has been used.
void SkinFrame::updateButtons()
{
    caption_->setText(window_->windowTitle());
    if (icon_)
        icon_->setPixmap(window_->windowIcon().pixmap(IconSize, IconSize));
    if (tray_) {
        tray_->setIcon(window_->windowIcon());
        tray_->setToolTip(window_->windowTitle());
    }
    if (maximize_) {
        const bool maximized = window_->isMaximized();
        // The glyph shows what the next click will do, not the present state, so a maximized
        // window gets the Restore picture. The roll up button follows the same rule.
        maximize_->setGlyph(maximized ? TitleButton::Restore : TitleButton::Maximize);
        maximize_->setToolTip(maximized ? QStringLiteral("还原") : QStringLiteral("最大化"));
    }
    if (rollUp_) {
        rollUp_->setGlyph(rolledUp_ ? TitleButton::RollDown : TitleButton::RollUp);
        rollUp_->setToolTip(rolledUp_ ? QStringLiteral("展开") : QStringLiteral("卷起"));
    }
}

} // namespace lumora
