#pragma once

#include <QAbstractButton>
#include <QFlags>
#include <QObject>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QSize>

class QLabel;
class QScrollArea;
class QAction;
class QMenu;
class QSystemTrayIcon;

namespace lumora {

class SkinFrame;

// Paints a glyph button's face as the skin's style sheet styles it (hover
// and pressed looks included), ready for the glyph on top.
void paintSkinButtonFace(QAbstractButton *button, QPainter &painter);

// A title-bar button that draws its own glyph in the skin's caption colour.
class TitleButton : public QAbstractButton
{
    Q_OBJECT

public:
    enum Glyph { Minimize, Maximize, Restore, RollUp, RollDown, Tray, Close };
    TitleButton(Glyph glyph, QWidget *parent);
    void setGlyph(Glyph glyph);
    Glyph glyph() const { return glyph_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Glyph glyph_;
};

// The title bar: icon with the system menu, caption and the frame's buttons.
// Dragging it moves the window; the edges of the work area pull it in.
class SkinTitleBar : public QWidget
{
    Q_OBJECT

public:
    explicit SkinTitleBar(SkinFrame *frame, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    friend class SkinFrame;
    void beginKeyboardMove();
    void endMove(bool keep);

    SkinFrame *frame_;
    QPoint pressOffset_; // cursor position within the window while dragging
    bool dragging_ = false;
    bool keyboardMove_ = false;
    QPoint moveStart_;
};

// The skinned frame of a top-level window: the window loses the system's
// frame and gets our title bar above a client widget, where the window builds
// its contents. The client area keeps the size the window asks for.
class SkinFrame : public QObject
{
    Q_OBJECT

public:
    enum Button
    {
        SystemMenu = 0x1,
        MinimizeButton = 0x2,
        MaximizeButton = 0x4,
        RollUpButton = 0x8,
        TrayButton = 0x10,
    };
    Q_DECLARE_FLAGS(Buttons, Button)

    static constexpr int TitleHeight = 22;
    static constexpr int MagnetDistance = 10;

    SkinFrame(QWidget *window, Buttons buttons);

    QWidget *window() const { return window_; }
    QWidget *client() const { return client_; }
    SkinTitleBar *titleBar() const { return titleBar_; }
    Buttons buttons() const { return buttons_; }

    // A window of fixed size: the client area is `size`, the window that plus
    // the title bar.
    void setFixedClientSize(QSize size);

    bool isRolledUp() const { return rolledUp_; }
    void setRolledUp(bool rolled);
    void toggleRolledUp() { setRolledUp(!rolledUp_); }

    // Hides the window and shows its notification-area icon; a double click
    // on the icon brings the window back and hides the icon. Without a
    // notification area the window is minimized instead, so it is never lost.
    void minimizeToTray();
    void restoreFromTray();
    bool isInTray() const { return inTray_; }
    QSystemTrayIcon *trayIcon();
    // The icon's menu and tooltip, set on it whenever it is made: the icon
    // itself is made only when first needed, not at start-up.
    void setTrayMenu(QMenu *menu);
    void setTrayToolTip(const QString &text);
    // Whether the desktop has a notification area; replaceable where none can run.
    static bool (*trayAvailable)();

    void toggleMaximized();
    QMenu *systemMenu();
    void showSystemMenu(const QPoint &globalPos);

    // Where a window at `frame` ends up once the edges within `distance` of
    // the work area's edges have pulled it in.
    static QPoint snapToWorkArea(const QRect &frame, const QRect &workArea, int distance = MagnetDistance);
    // Moves the window to `topLeft`, snapped to the work area of its screen.
    void moveWindow(const QPoint &topLeft);
    // Where a window at `frame` goes to be wholly inside `area` (its top
    // left kept inside when it is larger).
    static QPoint placeInside(const QRect &frame, const QRect &area);
    // Every time it is shown the window fits its screen's work area: larger
    // than the area (a small screen, a large scale factor), its client
    // scrolls in a window the area's size; then it is moved wholly inside.
    void keepOnScreen();
    bool clientScrolls() const { return scroll_ != nullptr; }

signals:
    void rolledUpChanged(bool rolled);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateButtons();

    QWidget *window_;
    Buttons buttons_;
    SkinTitleBar *titleBar_;
    QWidget *client_;
    QLabel *icon_ = nullptr;
    QLabel *caption_ = nullptr;
    TitleButton *maximize_ = nullptr;
    TitleButton *rollUp_ = nullptr;
    QMenu *systemMenu_ = nullptr;
    // The system menu's items enabled by the window's state when it opens.
    QAction *restoreItem_ = nullptr;
    QAction *moveItem_ = nullptr;
    QAction *sizeItem_ = nullptr;
    QAction *minimizeItem_ = nullptr;
    QAction *maximizeItem_ = nullptr;
    QSystemTrayIcon *tray_ = nullptr;
    QMenu *trayMenu_ = nullptr;
    QString trayToolTip_;
    bool rolledUp_ = false;
    bool inTray_ = false;
    QSize unrolledMinimum_;
    QSize unrolledMaximum_;
    QSize unrolledSize_;
    QScrollArea *scroll_ = nullptr;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(SkinFrame::Buttons)

} // namespace lumora
