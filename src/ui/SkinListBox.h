#pragma once

#include <QFrame>
#include <QListView>

class QLabel;

namespace lumora {

// The list view inside SkinListBox. It tells selections made by the user
// (mouse or keyboard) apart from those made by code, and a right click opens
// the pop-up menu without moving the selection.
class ListBoxView : public QListView
{
    Q_OBJECT

public:
    explicit ListBoxView(QWidget *parent = nullptr);

signals:
    void userSelected();
    void userDoubleClicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

// A list box with a caption bar above its rows.
class SkinListBox : public QFrame
{
    Q_OBJECT

public:
    explicit SkinListBox(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model);
    ListBoxView *listBox() const { return view_; }

    QString caption() const;
    void setCaption(const QString &caption);

    // The selected row, -1 for none. Setting it runs no handler.
    int itemIndex() const;
    void setItemIndex(int row);

signals:
    void listBoxClick();
    void listBoxDblClick();

private:
    QLabel *caption_;
    ListBoxView *view_;
};

} // namespace lumora
