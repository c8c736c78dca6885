#pragma once

#include "app/Paths.h"

#include <QWidget>

class QAction;
class QFileDialog;
class QMenu;
class QMenuBar;

namespace lumora {

class PlaylistModel;
class SkinListBox;

// The main window: it owns the playlist and the in-memory settings, runs the
// start-up when it is created and the shut-down when it is closed.
class TForm1 : public QWidget
{
    Q_OBJECT

public:
    // Builds the window. Whoever creates it runs FormCreate() next, before
    // showing it; the gap lets other parts connect to its signals first.
    explicit TForm1(StartupContext context, QWidget *parent = nullptr);
    ~TForm1() override;

    // Start-up: settings, skin, position, first-run steps, the playlist.
    void FormCreate();

    // The playlist and its list files. savelb/loadlb throw lumora::Error.
    PlaylistModel *playlist() const { return playlist_; }
    void savelb(const QString &path);
    void loadlb(const QString &path);
    // How other windows hand songs over: addlb only appends; addlbplay also
    // selects the new entry and starts it.
    void addlb(const QString &name, const QString &address);
    void addlbplay(const QString &name, const QString &address);

    // The selected playlist entry, -1 for none.
    int selectedIndex() const;

    const QString &skin() const { return skin_; }
    const QString &lbfile() const { return lbfile_; }
    const QString &install() const { return install_; }
    const StartupContext &context() const { return context_; }

    // Menu commands.
    void N21Click();
    void N4Click();
    void N5Click();
    void delete1Click();
    void N2Click();
    void Noskin1Click() { N21Click(); }
    void N9Click() { N4Click(); }
    void N10Click() { N5Click(); }
    void CloseItemClick();

    // Playlist events: a selection made by the user, and the double-click
    // action that starts the selected entry.
    void bsSkinListBox1ListBoxClick();
    void bsSkinListBox1ListBoxDblClick();

signals:
    void lyricsLookupRequested(const QString &name);
    void playRequested(const QString &address);
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildWindow();
    void FormCloseQuery();

    QString settingsPath() const;
    QString iconPath() const;
    void loadSkin(const QString &path);
    void runFirstRunSteps();
    void openStartList(const QString &path);
    void loadgc(const QString &name);
    void setListCaption(const QString &name);
    QFileDialog *listDialog(QFileDialog *&dialog, const char *name, int acceptMode);

    StartupContext context_;
    QString skin_;
    QString lbfile_;
    QString install_;
    bool playing_ = false;
    bool dragging_ = false;
    bool shutDown_ = false;

    PlaylistModel *playlist_;
    QMenuBar *bsSkinMainMenuBar1 = nullptr;
    SkinListBox *bsSkinListBox1 = nullptr;
    QMenu *bsSkinPopupMenu1 = nullptr;
    // The list dialogs are made on first use: building them costs more than
    // the rest of the window. Their start folder is set at start-up.
    QFileDialog *OD = nullptr;
    QFileDialog *SD = nullptr;
    QString listDialogFolder_;
};

} // namespace lumora
