#pragma once

#include <QPersistentModelIndex>
#include <QWidget>

#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace lumora {

class SkinFrame;
class MainWindow;

// The track information editor: a playlist entry's name and address and its
// lyrics. It is a top-level window of its own (its own task-bar entry, not
// minimized with the main window), kept for the whole run and hidden when
// closed. It is bound to the entry and lyrics record it was opened for, so
// a selection changed meanwhile never receives the edit.
class TrackEditor : public QWidget
{
    Q_OBJECT

public:
    explicit TrackEditor(MainWindow *main);

    void open(const QPersistentModelIndex &entry, const QString &name, const QString &address, const QString &lyrics,
              std::optional<qint64> record);

    void bsSkinButton1Click(); // 确认
    void bsSkinButton2Click(); // 取消

private:
    MainWindow *main_;
    SkinFrame *bsBusinessSkinForm1;
    QLineEdit *gm;
    QLineEdit *dz;
    QPlainTextEdit *bsSkinMemo1;
    QPushButton *bsSkinButton1;
    QPushButton *bsSkinButton2;
    QPersistentModelIndex entry_;
    std::optional<qint64> record_;
};

} // namespace lumora
