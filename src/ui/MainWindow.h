#pragma once

#include "app/Paths.h"

#include <QPersistentModelIndex>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QActionGroup;
class QFileDialog;
class QLabel;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QSplitter;

namespace lumora {

class LyricsStore;
class Player;
class SearchWindow;
class TrackEditor;
class SongMailDialog;
class PlaylistModel;
class SkinFrame;
class PlaylistBox;

// The main window: it owns the playlist, the player and the in-memory
// settings, runs the start-up when it is created and the shut-down when it
// is closed.
class MainWindow : public QWidget
{
    Q_OBJECT

public:
    // Builds the window around `player` (a libmpv player when none is given).
    // Whoever creates it runs FormCreate() next, before showing it; the gap
    // lets other parts connect to its signals first.
    explicit MainWindow(StartupContext context, Player *player = nullptr, QWidget *parent = nullptr);
    ~MainWindow() override;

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

    // The lyrics store and panel. savegc throws lumora::Error.
    LyricsStore *lyricsStore() const { return lyrics_.get(); }
    void savegc(const QString &name, const QString &lyrics);
    // The panel's text with CR LF line breaks, and its lines as the panel
    // wraps them.
    QString currentLyrics() const;
    QStringList lyricsLines() const;
    // A [Settings] value; when it is empty, asks the user for it and stores
    // the answer. Empty when the user gives none.
    QString askSetting(const QString &key, const QString &prompt);

    // Where printing goes: the default printer unless replaced.
    std::function<void(const QString &name, const QStringList &lines)> printLyricsTo;

    // The selected playlist entry, -1 for none.
    int selectedIndex() const;
    QString statusText() const;
    bool isPlaying() const { return playing_; }

    const QString &skin() const { return skin_; }
    const QString &lbfile() const { return lbfile_; }
    const QString &install() const { return install_; }
    const StartupContext &context() const { return context_; }
    SkinFrame *skinFrame() const { return bsBusinessSkinForm1; }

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
    void N18Click();
    void N19Click();
    void N17Click();
    void LoadSkinItemClick();
    void AboutItemClick();
    void N24Click();
    void HomeItemClick();
    void NewItemClick();
    SearchWindow *childForm() const { return childForm_.get(); }
    void N26Click();
    void N8Click();
    void N3Click();
    TrackEditor *xinxiForm() const { return xinxiForm_.get(); }
    void Email1Click();
    SongMailDialog *form2() const { return form2_.get(); }
    // The track editor's confirm for the entry and lyrics record it was opened
    // for; false when it is refused and the editor stays open.
    bool applyTrackEdit(const QPersistentModelIndex &entry, const QString &name, const QString &address,
                        const QString &lyrics, std::optional<qint64> record);

    // Playlist events: a selection made by the user, and the double-click
    // action that starts the selected entry.
    void bsSkinListBox1ListBoxClick();
    void bsSkinListBox1ListBoxDblClick();

    // Player panel.
    void bsSkinButton2Click();
    void bsSkinButton1Click();
    void bsSkinTrackBar2MouseDown();
    void bsSkinTrackBar2MouseUp();

    // Player reports.
    void RealAudio1StateChange(int oldState, int newState);
    void RealAudio1PlayStateChange(int newState);
    void RealAudio1PositionChange(int pos, int len);
    void RealAudio1Buffering(int flags, int percentage);
    void RealAudio1Contacting();
    void RealAudio1ErrorMessage();

signals:
    void lyricsLookupRequested(const QString &name);
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildWindow();
    void buildMenus();
    void FormCloseQuery();

    QString settingsPath() const;
    QString iconPath() const;
    void loadSkin(const QString &path);
    void chooseSkin(const char *folder);
    void runFirstRunSteps();
    void openStartList(const QString &path);
    void loadgc(const QString &name);
    void showLyrics(const QString &lyrics);
    void setListCaption(const QString &name);
    void setStatus(const QString &text);
    QFileDialog *listDialog(QFileDialog *&dialog, const char *name, int acceptMode);

    StartupContext context_;
    QString skin_;
    QString lbfile_;
    QString install_;
    bool playing_ = false;
    bool dragging_ = false;
    int lastpick_ = 0;
    bool shutDown_ = false;

    Player *RealAudio1;
    PlaylistModel *playlist_;
    std::unique_ptr<LyricsStore> lyrics_;
    QPersistentModelIndex lyricsEntry_; // the entry whose lookup the panel shows
    std::unique_ptr<TrackEditor> xinxiForm_;
    std::unique_ptr<SearchWindow> childForm_;
    std::unique_ptr<SongMailDialog> form2_;
    SkinFrame *bsBusinessSkinForm1 = nullptr;
    QMenuBar *bsSkinMainMenuBar1 = nullptr;
    QPushButton *bsSkinButton2 = nullptr;
    QPushButton *bsSkinButton1 = nullptr;
    QSlider *bsSkinTrackBar2 = nullptr;
    PlaylistBox *bsSkinListBox1 = nullptr;
    QSplitter *bsSkinSplitter1 = nullptr;
    QPlainTextEdit *bsSkinDBMemo1 = nullptr;
    QLabel *status = nullptr;
    QMenu *bsSkinPopupMenu1 = nullptr;
    QAction *N18 = nullptr;
    QAction *N19 = nullptr;
    QAction *N17 = nullptr;
    // The list dialogs are made on first use: building them costs more than
    // the rest of the window. Their start folder is set at start-up.
    QFileDialog *OD = nullptr;
    QFileDialog *SD = nullptr;
    QString listDialogFolder_;
};

} // namespace lumora
