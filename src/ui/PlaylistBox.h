#pragma once

#include "playlist/NameSearch.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QListView>

class QLabel;

namespace lumora {

// The list view inside PlaylistBox. It tells selections made by the user
// (mouse or keyboard) apart from those made by code, and a right click opens
// the pop-up menu without moving the selection. Typing (or an input
// method's committed text) selects the next entry whose name matches what was
// typed since the last pause, in pinyin too.
class PlaylistView : public QListView
{
    Q_OBJECT

public:
    explicit PlaylistView(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;
    void keyboardSearch(const QString &search) override;

signals:
    void userChoseRow();
    void userActivatedRow();
    // Local files and folders dropped from a file manager, to go before
    // `row` (the row under the drop, or the end).
    void filesDropped(const QList<QByteArray> &fsPaths, int row);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    bool pressedOnRow_ = false; // a left press on a row waits for its release
    NameSearch search_;
    QString typed_; // what was typed since the last pause
    QElapsedTimer lastTyped_;
};

// A list box with a caption bar above its rows.
class PlaylistBox : public QFrame
{
    Q_OBJECT

public:
    explicit PlaylistBox(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model);
    PlaylistView *view() const { return view_; }

    QString caption() const;
    void setCaption(const QString &caption);

    // The selected row, -1 for none. Setting it runs no handler.
    int selectedRow() const;
    void setSelectedRow(int row);

signals:
    void entryChosen();
    void entryActivated();
    // The caption bar was double-clicked: the large view of the list is wanted.
    void captionDoubleClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *caption_;
    PlaylistView *view_;
};

} // namespace lumora
