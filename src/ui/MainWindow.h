#pragma once

#include "core/Paths.h"
#include "player/Player.h"
#include "playlist/ListFile.h"
#include "text/TagEncoding.h"
#include "ui/CommandActions.h"

#include <QPersistentModelIndex>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;
class QSplitter;

namespace lumora {

class EncodingChoices;
class ListCommands;
class ListSession;
class LyricsPanel;
class LyricsSource;
class LyricsStore;
class PlaylistBox;
class PlaylistEdits;
class PlaylistWindow;
class PlaylistEntries;
class PlayerPanel;
class PlaylistModel;
class PlayQueue;
class SearchWindow;
class SkinFrame;
class SongFactsStore;
class SongImportQueue;
class SongRenamer;
class StatusBar;
class TrackEditor;

struct TrackEdit;

// The main window: it owns the playlist, the player and the in-memory
// settings, runs the start-up when it is created and the shut-down when it
// is closed.
class MainWindow : public QWidget
{
    Q_OBJECT

public:
    // Builds the window around `player` (a libmpv player when none is given).
    // Whoever creates it runs startUp() next, before showing it; the gap
    // lets other parts connect to its signals first.
    explicit MainWindow(StartupContext context, Player *player = nullptr, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Start-up: settings, skin, position, first-run steps, the playlist.
    // The program looks up the first entry's lyrics once the window has been
    // painted (opening the lyrics database is the start's dearest step and
    // the panel is one of many); AtOnce does it within startUp().
    enum class FirstLyrics
    {
        AtOnce,
        AfterFirstPaint,
    };
    void startUp(FirstLyrics firstLyrics = FirstLyrics::AtOnce);
    // The shut-down for the end of the session or a termination signal: the
    // close's saving, once, without a dialog (what fails goes to standard
    // error), then closed().
    void endWithoutQuestions();
    bool hasEnded() const { return shutDown_; }
    // The first-run steps (desktop shortcut, list-file association) that
    // startUp() runs while the settings say the program is not installed;
    // the program's wiring supplies them. A step that throws lumora::Error
    // is reported in the error box and the next one still runs.
    QList<std::function<void()>> firstRunSteps;

    // The playlist and its list files' dialogs and questions.
    PlaylistModel *playlist() const { return playlist_; }
    ListCommands *listCommands() const { return lists_; }
    // The play order: mode, next and previous, the song playing, the resume place.
    PlayQueue *playQueue() const { return queue_; }
    // How other windows hand songs over: addEntry only appends; addAndPlay also
    // selects the new entry and starts it.
    void addEntry(const QString &name, const QString &address);
    void addAndPlay(const QString &name, const QString &address);
    // The same with the bytes a list record keeps (a page's GBK bytes, a
    // file name's raw bytes), stored as they are.
    void addEntry(const QByteArray &name, const QByteArray &address);
    void addAndPlay(const QByteArray &name, const QByteArray &address);

    // The lyrics store and panel.
    LyricsStore *lyricsStore() const { return lyrics_.get(); }
    // Where the panel's lyrics come from and where their offset goes.
    LyricsSource *lyricsSource() const { return lyricsSource_; }
    LyricsPanel *lyricsPanel() const { return lyricsPanel_; }
    // A [Settings] value; when it is empty, asks the user for it and stores
    // the answer. Empty when the user gives none.
    QString askSetting(const QString &key, const QString &prompt);

    // Where printing goes: the default printer unless replaced.
    std::function<void(const QString &name, const QStringList &lines)> printLyricsTo;

    // The selected playlist entry, -1 for none.
    int selectedIndex() const;
    QString statusText() const;
    bool isPlaying() const;

    const QString &skin() const { return skin_; }
    const QString &listFile() const;
    const QString &installFlag() const { return installFlag_; }
    const StartupContext &context() const { return context_; }
    SkinFrame *skinFrame() const { return frame_; }

    // Menu commands (MainWindowCommands.cpp); the list files' own are
    // listCommands()'.
    // Adds the songs of `fsPaths` (files and folders, file-system bytes,
    // and M3U/M3U8/PLS playlists) before row `row`, named from their tags
    // off this thread; with `playFirst`, the first of them is selected and
    // played. Imports run one after another.
    void importSongs(const QList<QByteArray> &fsPaths, int row, bool playFirst);
    // Files and folders dropped on the list before row `row`.
    void addDroppedFiles(const QList<QByteArray> &fsPaths, int row);
    bool isImporting() const;
    void deleteSelectedEntry();
    void deleteAllEntries();
    void openSkinFile();
    void showHelp();
    void openWebSite();
    void showAbout();
    void showSearchWindow();
    SearchWindow *searchWindow() const { return searchWindow_.get(); }
    // The playlist window (播放列表窗口): made on first use, shown, raised.
    void showPlaylistWindow();
    PlaylistWindow *playlistWindow() const { return playlistWindow_.get(); }
    // The songs' tags and lengths, made with the playlist window; null before.
    SongFactsStore *songFacts() const { return songFacts_; }
    // Run once on the playlist window when it is made, before it shows:
    // the program's wiring gives it song facts, covers and notifications.
    std::function<void(PlaylistWindow *)> preparePlaylistWindow;
    // The playlist's edits that can be taken back (the playlist window's).
    PlaylistEdits *playlistEdits() const { return edits_; }
    void printLyrics();
    void searchLyricsOnWeb();
    void editSelectedTrack();
    TrackEditor *trackEditor() const { return trackEditor_.get(); }
    void mailSelectedSong();
    // Names the selected song again from its tags read in `encoding`, which
    // is remembered for its file.
    void chooseEncoding(text::TagEncoding encoding);
    // The song e-mail window (a SongMailDialog), made on first use.
    QWidget *songMailDialog() const { return songMailDialog_.get(); }
    // The track editor's confirm for the entry and lyrics record it was opened
    // for; false when it is refused and the editor stays open.
    bool applyTrackEdit(const QPersistentModelIndex &entry, const TrackEdit &edit, std::optional<qint64> record);

    // Playlist events: a selection made by the user, and the double-click
    // action that starts the selected entry.
    void showSelectedLyrics();
    void startSelectedEntry();

    // Player panel.
    void play();
    void stop();
    void beginSeek();
    void finishSeek();
    // Holds the playing song where it is, or goes on from there; with no
    // song playing, plays the selected entry like play().
    void togglePause();
    // The next and the previous entry after the one playing (else the
    // selected one), in the play mode's order; in random mode "previous"
    // goes back through the songs that were played.
    void playNext();
    void playPrevious();
    // Plays the song played last (kept from the last run, or stopped in
    // this one) from where it was left.
    void resumeLastPlace();
    // 0 to 100, kept in the settings file when changed.
    void setVolume(int percent);
    int volume() const;

    // For remote control (MPRIS): whether the playing song is held, its
    // length (ms, 0 when unknown), a seek to `ms` in it (seeked() follows).
    bool isPaused() const;
    int songLength() const;
    void seekTo(int ms);
    // The window shown, restored from the tray or from a minimise, raised
    // and activated (the tray menu's 显示主窗口).
    void bringToFront();
    // A command line handed over by a later launch (absolute paths), with
    // the meanings it has at start: a list file first opens as the list;
    // songs, folders and M3U/PLS playlists are added and the first plays.
    void openArguments(const QStringList &arguments);

    // Player reports.
    void updatePositionShown();
    // Where the song now playing is, or was when it stopped; milliseconds.
    int placeNow();
    void onBuffering(int percentage);
    void onContacting();
    void onPlayerError();

signals:
    void lyricsLookupRequested(const QString &name);
    // The window's first frame has been painted: work that the first sight
    // does not need may start.
    void firstPainted();
    void closed();
    // For remote control (MPRIS): another song became the one playing; the
    // player started, paused, resumed or stopped; the volume changed; a
    // seek completed, at `ms`.
    void nowPlayingChanged();
    void playbackStateChanged();
    void volumeChanged(int percent);
    void seeked(int ms);

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildWindow();
    void buildPlayerPanel(QWidget *client);
    void buildPlaylistPanel();
    void buildStatusPanel(QWidget *client);
    void buildMenus();
    QList<CommandActions::Command> commandTable(QAction *skinMenuAction, QAction *encodingMenuAction);
    void buildTrayMenu(const CommandActions &commands);
    void buildPlaylistMenu(const CommandActions &commands);
    // The pop-up's encoding choice: its items as the selected entry has it.
    void bindEncodingMenu(const CommandActions &commands);
    void bindPlayModes(const CommandActions &commands);
    // The close's saving; false when the list could not be saved.
    bool saveOnClose();

    QString settingsPath() const;
    // False when the skin could not be loaded (the error has been shown).
    bool loadSkin(const QString &path);
    void chooseSkin(const char *folder);
    void runFirstRunSteps();
    // The start's list opened and its first entry shown; false when `path`
    // is no list (told of).
    bool openStartList(const QString &path);
    void showLyricsFor(const QString &name);
    // Whether the position is on screen: not minimised, rolled up or hidden.
    bool positionShown() const;
    void setListCaption(const QString &name);
    // The status, time and position bar of a song that no longer plays.
    void clearPlayingDisplay();
    // The play queue's reports shown in the window.
    void bindQueue();
    void showStarted(int i);
    void updateNowPlaying();
    void stopImports();
    void updateResumeAction();

    StartupContext context_;
    QString skin_;
    QString installFlag_;
    bool unattended_ = false; // ending without questions: errors go to standard error
    bool closing_ = false;    // saving at close, its error box perhaps up
    // The first entry's lyrics wait for the first paint (see startUp()).
    FirstLyrics firstLyrics_ = FirstLyrics::AtOnce;
    bool firstLyricsPending_ = false;
    bool painted_ = false;
    void lookUpFirstLyrics();
    bool shutDown_ = false;       // saved and closed: the program ends
    bool firstRunFailed_ = false; // a first-run step failed: install stays "n"

    Player *player_;
    PlaylistModel *playlist_;
    PlayQueue *queue_ = nullptr;
    ListSession *session_ = nullptr;
    ListCommands *lists_ = nullptr;
    std::unique_ptr<LyricsStore> lyrics_;
    LyricsSource *lyricsSource_ = nullptr; // the entry whose lookup the panel shows, and its lyrics
    std::unique_ptr<TrackEditor> trackEditor_;
    std::unique_ptr<SearchWindow> searchWindow_;
    PlaylistEdits *edits_ = nullptr;
    std::unique_ptr<PlaylistWindow> playlistWindow_;
    // The playlist window's columns: made with the window, saved at the close.
    SongFactsStore *songFacts_ = nullptr;
    std::unique_ptr<QWidget> songMailDialog_;
    SkinFrame *frame_ = nullptr;
    QMenuBar *menuBar_ = nullptr;
    PlayerPanel *panel_ = nullptr;
    bool volumeChanged_ = false;
    StatusBar *statusBar_ = nullptr;
    QMenu *trayMenu_ = nullptr;
    SongImportQueue *imports_ = nullptr;
    SongRenamer *renamer_ = nullptr;
    QMetaObject::Connection renameShown_; // the lyrics shown again once a rename is done
    // Shared by the renamer, the imports and the lyrics source.
    std::shared_ptr<EncodingChoices> encodings_;
    QAction *resumeAction_ = nullptr;
    PlaylistBox *playlistBox_ = nullptr;
    QSplitter *splitter_ = nullptr;
    LyricsPanel *lyricsPanel_ = nullptr;
    QMenu *playlistMenu_ = nullptr;
    QMenu *encodingMenu_ = nullptr;
};

} // namespace lumora
