#include "ui/MainWindow.h"

#include "core/Error.h"
#include "core/IniFile.h"
#include "lyrics/LyricsSource.h"
#include "lyrics/LyricsStore.h"
#include "player/MpvPlayer.h"
#include "playlist/CommandLine.h"
#include "playlist/EntryAddress.h"
#include "playlist/FileKind.h"
#include "playlist/ListFile.h"
#include "playlist/ListSession.h"
#include "playlist/PlayQueue.h"
#include "playlist/PlaylistEdits.h"
#include "playlist/PlaylistModel.h"
#include "playlist/SongFactsStore.h"
#include "playlist/SongImport.h"
#include "skin/SkinData.h"
#include "skin/SkinFrame.h"
#include "ui/ErrorBox.h"
#include "ui/ListCommands.h"
#include "ui/LyricsPanel.h"
#include "ui/PlayerPanel.h"
#include "ui/PlaylistBox.h"
#include "ui/PlaylistWindow.h"
#include "ui/SearchWindow.h"
#include "ui/SettingPrompt.h"
#include "ui/StatusBar.h"
#include "ui/TrackEditor.h"
#include "ui/Widgets.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

namespace lumora {

namespace {

const QString SetupSection = QStringLiteral("Setup");
const QString ListCaption = QStringLiteral("播放列表");

constexpr int DesignedTop = 87;
constexpr int DesignedLeft = 349;
constexpr int ClientWidth = 251;
constexpr int ClientHeight = 428;
constexpr int MenuBarHeight = 22;
constexpr int PlayerPanelHeight = PlayerPanel::Height;
constexpr int PlaylistHeight = 148;
constexpr int SplitterHeight = 5;
constexpr int StatusHeight = StatusBar::Height;

// The database is looked for in the working folder first, so a copy there
// wins, then in the user's data folder; an installed copy's empty one, when
// the user's could not be made, still lets lookups run.
QStringList lyricsDatabases(const StartupContext &context)
{
    QStringList candidates{QDir::current().filePath(QStringLiteral("geci.mdb")),
                           context.dataFolder + QStringLiteral("geci.mdb")};
    if (context.resourceFolder != context.dataFolder)
        candidates.append(context.resourceFolder + QStringLiteral("geci.mdb"));
    return candidates;
}

} // namespace

MainWindow::MainWindow(StartupContext context, Player *player, QWidget *parent)
    : QWidget(parent)
    , context_(std::move(context))
    , player_(player ? player : new MpvPlayer(this))
    , playlist_(new PlaylistModel(this))
    , lyrics_(std::make_unique<LyricsStore>(lyricsDatabases(context_)))
{
    setObjectName(QStringLiteral("mainWindow"));
    if (!player_->parent())
        player_->setParent(this);
    buildWindow();
    buildMenus();

    connect(player_, &Player::bufferingProgressed, this, &MainWindow::onBuffering);
    connect(player_, &Player::contactingServer, this, &MainWindow::onContacting);
    connect(player_, &Player::errorOccurred, this, &MainWindow::onPlayerError);
    updatePositionShown(); // not yet: the window is shown later, if at all
}

MainWindow::~MainWindow() = default;

void MainWindow::buildPlaylistPanel()
{
    playlistBox_ = new PlaylistBox;
    playlistBox_->setObjectName(QStringLiteral("playlistBox"));
    playlistBox_->setCaption(ListCaption);
    playlistBox_->setModel(playlist_);
    queue_ = new PlayQueue(playlist_, player_, playlistBox_->view()->selectionModel(), this);
    bindQueue();
    connect(playlistBox_, &PlaylistBox::entryChosen, this, &MainWindow::showSelectedLyrics);
    connect(playlistBox_, &PlaylistBox::entryActivated, this, &MainWindow::startSelectedEntry);
    connect(playlistBox_->view(), &PlaylistView::filesDropped, this, &MainWindow::addDroppedFiles);
    connect(playlistBox_, &PlaylistBox::captionDoubleClicked, this, &MainWindow::showPlaylistWindow);
    edits_ = new PlaylistEdits(playlist_, this);
    session_ = new ListSession(playlist_, context_.dataFolder, this);
    imports_ = new SongImportQueue(playlist_, this);
    // Encodings chosen for songs and lyrics files read wrong: an import
    // reads them so, the pop-up's choice renames entries by them.
    encodings_ = std::make_shared<EncodingChoices>(context_.dataFolder + QStringLiteral("encodings"));
    imports_->setEncodingChoices(encodings_);
    renamer_ = new SongRenamer(playlist_, encodings_, this);
    connect(session_, &ListSession::switching, renamer_, &SongRenamer::stop);
    connect(imports_, &SongImportQueue::started, this,
            [this] { statusBar_->setStatus(QStringLiteral("正在添加歌曲...")); });
    connect(imports_, &SongImportQueue::progress, this, [this](int done, int total) {
        statusBar_->setStatus(QStringLiteral("正在添加歌曲 %1/%2").arg(done).arg(total));
    });
    connect(imports_, &SongImportQueue::firstSongIn, queue_, &PlayQueue::playEntry);
    connect(imports_, &SongImportQueue::finished, this, [this](int total) {
        statusBar_->setStatus(QStringLiteral("已添加 %1 首歌曲").arg(total));
        lists_->reportLongAddresses();
    });
    // An import belongs to the list it was started for: what it has added
    // so far stays there, the rest is not added to the list that follows.
    connect(session_, &ListSession::switching, imports_, &SongImportQueue::stop);
    connect(imports_, &SongImportQueue::stopped, this,
            [this](int added) { statusBar_->setStatus(QStringLiteral("已添加 %1 首歌曲").arg(added)); });
    lists_ = new ListCommands(session_, playlist_, imports_, this);
    connect(lists_, &ListCommands::listNamed, this, &MainWindow::setListCaption);
}

void MainWindow::buildWindow()
{
    setWindowTitle(QStringLiteral("Lumora"));
    frame_ = new SkinFrame(this, SkinFrame::SystemMenu | SkinFrame::MinimizeButton | SkinFrame::RollUpButton |
                                     SkinFrame::TrayButton);
    frame_->setFixedClientSize({ClientWidth, ClientHeight});
    connect(frame_, &SkinFrame::rolledUpChanged, this, &MainWindow::updatePositionShown);
    QWidget *client = frame_->client();

    menuBar_ = new QMenuBar(client);
    menuBar_->setObjectName(QStringLiteral("menuBar"));
    menuBar_->setFixedHeight(MenuBarHeight);
    // The menus belong in the skinned window, also on desktops with a
    // global menu bar.
    menuBar_->setNativeMenuBar(false);

    buildPlayerPanel(client);
    buildPlaylistPanel();

    lyricsSource_ = new LyricsSource(lyrics_.get(), this);
    lyricsSource_->setEncodingChoices(encodings_);
    lyricsPanel_ = new LyricsPanel(lyricsSource_, queue_, player_, playlist_, settingsPath());
    QFrame *lyricsBox = captionPanel(nullptr, "lyricsBox", QStringLiteral("歌词"), lyricsPanel_);

    splitter_ = new QSplitter(Qt::Vertical, client);
    splitter_->setObjectName(QStringLiteral("playlistSplitter"));
    splitter_->setHandleWidth(SplitterHeight);
    splitter_->setChildrenCollapsible(false);
    splitter_->addWidget(playlistBox_);
    splitter_->addWidget(lyricsBox);
    playlistBox_->setMinimumHeight(SplitterHeight);
    lyricsBox->setMinimumHeight(SplitterHeight);
    const int rest = ClientHeight - MenuBarHeight - PlayerPanelHeight - PlaylistHeight - SplitterHeight - StatusHeight;
    splitter_->setSizes({PlaylistHeight, rest});

    buildStatusPanel(client);

    auto *layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(menuBar_);
    layout->addWidget(panel_);
    layout->addWidget(splitter_, 1);
    layout->addWidget(statusBar_);
}

void MainWindow::buildPlayerPanel(QWidget *client)
{
    panel_ = new PlayerPanel([this] { return player_->length(); }, client);
    connect(panel_, &PlayerPanel::playRequested, this, &MainWindow::play);
    connect(panel_, &PlayerPanel::stopRequested, this, &MainWindow::stop);
    connect(panel_, &PlayerPanel::previousRequested, this, &MainWindow::playPrevious);
    connect(panel_, &PlayerPanel::pauseRequested, this, &MainWindow::togglePause);
    connect(panel_, &PlayerPanel::nextRequested, this, &MainWindow::playNext);
    connect(panel_, &PlayerPanel::seekRequested, this, [this](int ms) { queue_->seek(ms); });
    connect(panel_, &PlayerPanel::volumeChanged, this, [this](int value) {
        player_->setVolume(value);
        volumeChanged_ = true;
        emit volumeChanged(value);
    });
}

void MainWindow::buildStatusPanel(QWidget *client)
{
    statusBar_ = new StatusBar(ClientWidth, client);
    connect(panel_, &PlayerPanel::timeChanged, statusBar_, &StatusBar::showTime);
}

QString MainWindow::settingsPath() const
{
    return context_.settingsFolder + QStringLiteral("lumora.ini");
}

void MainWindow::openArguments(const QStringList &arguments)
{
    bringToFront();
    lists_->openArguments(arguments);
}

void MainWindow::bringToFront()
{
    if (frame_->isInTray())
        frame_->restoreFromTray();
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::startUp(FirstLyrics firstLyrics)
{
    firstLyrics_ = firstLyrics;
    const IniFile ini(settingsPath());
    const int top = ini.readInteger(SetupSection, QStringLiteral("top"), DesignedTop);
    const int left = ini.readInteger(SetupSection, QStringLiteral("left"), DesignedLeft);
    const QString defaultSkin = context_.resourceFolder + QStringLiteral("symbios/skin.ini");
    // An empty path is no path: it falls back to the default like a missing key.
    skin_ = ini.readString(SetupSection, QStringLiteral("skin"), QString());
    if (skin_.isEmpty())
        skin_ = defaultSkin;
    QString listFile = ini.readString(SetupSection, QStringLiteral("lbfile"), QString());
    if (listFile.isEmpty())
        listFile = context_.dataFolder + QStringLiteral("my.lpl");
    session_->setFile(listFile, false);
    installFlag_ = ini.readString(SetupSection, QStringLiteral("install"), QStringLiteral("n"));
    panel_->showVolume(ini.readInteger(SetupSection, QStringLiteral("volume"), 100));
    if (player_->volume() != panel_->volume())
        player_->setVolume(panel_->volume()); // before any song plays
    volumeChanged_ = false;

    // Without a skin the window has no usable menu bar: a remembered skin
    // that cannot be loaded is reported, and the default one dresses this
    // run. `skin` keeps the remembered path for the next start to try.
    if (!loadSkin(skin_) && skin_ != defaultSkin) {
        try {
            applySkin(loadSkinFile(defaultSkin));
        } catch (const Error &) {
            // Already reported once: the remembered skin failed first.
        }
    }
    move(left, top);
    lyricsPanel_->readSettings();

    if (installFlag_ == QStringLiteral("n"))
        runFirstRunSteps();

    lists_->setDialogFolders(context_.dataFolder, QDir::homePath());

    // Songs, folders and other players' playlists on the command line are
    // added to the list, and the first of them plays; a list file named
    // first opens as the list. Neither kind is ever written.
    const SortedArguments sorted = sortArguments(context_.arguments);
    lists_->reportArguments(sorted);
    const bool opened = !sorted.listFile.isEmpty() && openStartList(sorted.listFile);
    if (!opened && listFileExists(listFile)) {
        if (openStartList(listFile)) {
            // The place kept at the last close belongs to the list it was
            // played in, which need not be the one remembered now.
            const int last = ini.readInteger(SetupSection, QStringLiteral("lastindex"), -1);
            const QString lastList = ini.readString(SetupSection, QStringLiteral("lastlist"), QString());
            if (last >= 0 && last < playlist_->count() && lastList == listFile)
                queue_->setResumePlace(last, std::max(0, ini.readInteger(SetupSection, QStringLiteral("lastpos"), 0)));
        } else {
            session_->setFile(listFile, true); // a remembered file that is no list is never written
        }
    }
    if (!sorted.songs.isEmpty())
        importSongs(sorted.songs, playlist_->count(), true);
    // The playlist window opens again if it was open when the program ended.
    if (PlaylistWindow::wasOpen(settingsPath()))
        showPlaylistWindow();
}

bool MainWindow::isImporting() const
{
    return imports_->isBusy();
}

void MainWindow::importSongs(const QList<QByteArray> &fsPaths, int row, bool playFirst)
{
    imports_->enqueue(fsPaths, row, playFirst);
}

void MainWindow::stopImports()
{
    imports_->stop();
}

void MainWindow::addDroppedFiles(const QList<QByteArray> &fsPaths, int row)
{
    QList<QByteArray> songs;
    for (const QByteArray &path : fsPaths) {
        switch (fileKind(QFile::decodeName(path))) {
        case FileKind::Audio:
        case FileKind::Folder:
        case FileKind::PlaylistText:
            songs << path;
            break;
        default:
            break; // not a song: left out
        }
    }
    if (!songs.isEmpty())
        importSongs(songs, row, false);
}

void MainWindow::updateResumeAction()
{
    const int row = queue_->resumeRow();
    resumeAction_->setEnabled(row >= 0);
    resumeAction_->setText(row >= 0 ? QStringLiteral("继续上次播放 - ") + playlist_->name(row)
                                    : QStringLiteral("继续上次播放"));
}

void MainWindow::resumeLastPlace()
{
    queue_->resumeLastPlace();
}

bool MainWindow::loadSkin(const QString &path)
{
    return attempt(this, false, [&path] { applySkin(loadSkinFile(path)); });
}

void MainWindow::runFirstRunSteps()
{
    for (const std::function<void()> &step : std::as_const(firstRunSteps)) {
        if (!attempt(this, false, step))
            firstRunFailed_ = true;
    }
}

bool MainWindow::openStartList(const QString &path)
{
    if (!lists_->openAtStart(path))
        return false;
    if (playlist_->count() > 0) {
        playlistBox_->setSelectedRow(0);
        if (firstLyrics_ == FirstLyrics::AfterFirstPaint) {
            firstLyricsPending_ = true;
            // A window that is never painted (started to the tray, say)
            // still gets its lyrics.
            QTimer::singleShot(1000, this, &MainWindow::lookUpFirstLyrics);
            return true;
        }
        showLyricsFor(playlist_->name(0));
    }
    return true;
}

bool MainWindow::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // An update request paints the window and hands the frame to the display.
    if (event->type() == QEvent::UpdateRequest) {
        if (firstLyricsPending_)
            QTimer::singleShot(0, this, &MainWindow::lookUpFirstLyrics);
        if (!painted_) {
            painted_ = true;
            QTimer::singleShot(0, this, &MainWindow::firstPainted);
        }
    }
    return handled;
}

void MainWindow::lookUpFirstLyrics()
{
    if (!firstLyricsPending_)
        return;
    firstLyricsPending_ = false;
    if (selectedIndex() >= 0)
        showLyricsFor(playlist_->name(selectedIndex()));
}

void MainWindow::showLyricsFor(const QString &name)
{
    firstLyricsPending_ = false; // a later lookup replaces the first one
    emit lyricsLookupRequested(name);
    // Every caller looks up the entry selected at that moment.
    lyricsPanel_->lookUp(selectedIndex(), name);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (shutDown_) {
        event->accept();
        return;
    }
    // A close asked for while the close's own error box is up waits for it.
    if (closing_) {
        event->ignore();
        return;
    }
    closing_ = true;
    const bool saved = saveOnClose();
    closing_ = false;
    if (shutDown_) {
        // The session ended or a signal came while the close's error box was up.
        event->accept();
        return;
    }
    if (!saved) {
        // The list could not be saved: the window stays open so the user
        // can save it elsewhere, and the next close tries again.
        event->ignore();
        return;
    }
    shutDown_ = true;
    emit closed();
    event->accept();
}

bool MainWindow::saveOnClose()
{
    // A failed settings write is reported, but the playlist is still saved
    // and the program still ends.
    const bool settingsWritten = attempt(this, unattended_, [this] {
        QList<std::pair<QString, QString>> setup{{QStringLiteral("top"), QString::number(y())},
                                                 {QStringLiteral("left"), QString::number(x())},
                                                 {QStringLiteral("skin"), skin_}};
        // Done only when every first-run step was: a failed one runs again
        // at the next start.
        if (installFlag_ == QStringLiteral("n") && !firstRunFailed_)
            setup.append({QStringLiteral("install"), QStringLiteral("y")});
        if (volumeChanged_)
            setup.append({QStringLiteral("volume"), QString::number(panel_->volume())});
        IniFile(settingsPath()).writeStrings(SetupSection, setup);
    });
    bool kept = true;
    bool saved = attempt(this, unattended_, [this, &kept] { kept = lists_->saveCurrentList(); }) && kept;
    if (!saved && unattended_ && playlist_->count() > 0) {
        // Nobody can choose another place now: the list goes to a new file
        // beside its own or in the data folder rather than being lost.
        const QString from = session_->file();
        saved = attempt(this, true, [this, &from] { lists_->saveListBeside(from + QStringLiteral(" 无法保存。")); });
    }
    if (!saved) {
        if (!unattended_)
            return false;
    } else if (settingsWritten) {
        // Where the list was saved, with the song played last and where it
        // was, for 继续上次播放 in this list next time.
        // (The engine is asked where the song is only when it is kept.)
        auto list = session_->settingsToKeep(std::nullopt);
        if (!list.isEmpty() && queue_->playedThisRun() && playlist_->currentEntry() >= 0)
            list = session_->settingsToKeep(ListSession::PlayedPlace{playlist_->currentEntry(), placeNow()});
        if (!list.isEmpty())
            attempt(this, unattended_, [this, &list] { IniFile(settingsPath()).writeStrings(SetupSection, list); });
    }
    // Downloads finish while the search window is open or hidden: their
    // rows are kept at the end of the run, not only when it is closed.
    if (searchWindow_)
        searchWindow_->saveDownloadList(unattended_);
    // Never opened in this run: what the last run kept stays.
    if (playlistWindow_)
        playlistWindow_->writeSettings(playlistWindow_->isVisible());
    // Only a cache: one that cannot be written is read again next time.
    if (songFacts_) {
        songFacts_->stop();
        songFacts_->save();
    }
    return true;
}

void MainWindow::endWithoutQuestions()
{
    if (shutDown_)
        return;
    unattended_ = true;
    lists_->setUnattended(true);
    saveOnClose();
    shutDown_ = true;
    emit closed();
}

int MainWindow::selectedIndex() const
{
    return playlistBox_->selectedRow();
}

void MainWindow::setListCaption(const QString &name)
{
    // A list that will not be written back says so where it is named.
    playlistBox_->setCaption(ListCaption + QStringLiteral(" - ") + name +
                             (session_->isReadOnly() ? QStringLiteral("（只读）") : QString()));
}

const QString &MainWindow::listFile() const
{
    return session_->file();
}

void MainWindow::addEntry(const QString &name, const QString &address)
{
    playlist_->append(name, address);
}

void MainWindow::addAndPlay(const QString &name, const QString &address)
{
    addEntry(name, address);
    playlistBox_->setSelectedRow(playlist_->count() - 1);
    startSelectedEntry();
}

void MainWindow::addEntry(const QByteArray &name, const QByteArray &address)
{
    PlaylistEntries entry;
    entry.appendBytes(name, address);
    playlist_->append(std::move(entry));
}

void MainWindow::addAndPlay(const QByteArray &name, const QByteArray &address)
{
    addEntry(name, address);
    playlistBox_->setSelectedRow(playlist_->count() - 1);
    startSelectedEntry();
}

void MainWindow::showSelectedLyrics()
{
    const int i = selectedIndex();
    if (i >= 0)
        showLyricsFor(playlist_->name(i));
}

void MainWindow::startSelectedEntry()
{
    const int i = selectedIndex();
    if (i < 0)
        return; // nothing selected: nothing to start
    queue_->startEntry(i);
}

void MainWindow::bindQueue()
{
    // The queue moves the selection; the list shows where it went.
    connect(queue_, &PlayQueue::entrySelected, playlistBox_, &PlaylistBox::setSelectedRow);
    connect(queue_, &PlayQueue::entryStarted, this, &MainWindow::showStarted);
    connect(queue_, &PlayQueue::entryChosen, this, [this](int row, bool stepped) {
        if (stepped)
            statusBar_->setStatus(QString());
        showLyricsFor(playlist_->name(row));
    });
    connect(queue_, &PlayQueue::playingStarted, this, [this] {
        statusBar_->setStatus(QStringLiteral("播放中..."));
        panel_->enableSeeking();
    });
    connect(queue_, &PlayQueue::songEnded, this, [this] {
        statusBar_->clearTime();
        panel_->showPaused(false);
    });
    connect(queue_, &PlayQueue::stopped, this, [this] {
        panel_->showPaused(false);
        clearPlayingDisplay();
    });
    connect(queue_, &PlayQueue::pauseToggled, this, [this](bool held) {
        panel_->showPaused(held);
        statusBar_->setStatus(held ? QStringLiteral("已暂停") : QStringLiteral("播放中..."));
    });
    connect(queue_, &PlayQueue::positionChanged, this, [this](int pos, int len) {
        panel_->showPosition(pos, len);
    });
    connect(queue_, &PlayQueue::seeked, this, &MainWindow::seeked);
    connect(queue_, &PlayQueue::playbackStateChanged, this, &MainWindow::playbackStateChanged);
    connect(queue_, &PlayQueue::resumePlaceChanged, this, &MainWindow::updateResumeAction);
}

void MainWindow::showStarted(int i)
{
    panel_->showPaused(false);
    updateNowPlaying();
    // A song started by any route shows its own lyrics: the routes that look
    // them up themselves do so right after this, and then nothing is left.
    QTimer::singleShot(0, this, [this, entry = QPersistentModelIndex(playlist_->index(i))] {
        if (entry.isValid() && entry != lyricsSource_->entry() && entry.row() == selectedIndex() &&
            entry.row() == playlist_->currentEntry())
            showLyricsFor(playlist_->name(entry.row()));
    });
}

void MainWindow::play()
{
    queue_->play();
}

void MainWindow::updateNowPlaying()
{
    const int i = playlist_->currentEntry();
    frame_->setTrayToolTip(i >= 0 ? playlist_->name(i) + QStringLiteral(" - Lumora") : QString());
    emit nowPlayingChanged();
}

void MainWindow::togglePause()
{
    queue_->togglePause();
}

void MainWindow::playNext()
{
    queue_->playNext();
}

void MainWindow::playPrevious()
{
    queue_->playPrevious();
}

bool MainWindow::isPlaying() const
{
    return queue_->isPlaying();
}

void MainWindow::setVolume(int percent)
{
    panel_->setVolume(percent);
}

int MainWindow::volume() const
{
    return panel_->volume();
}

void MainWindow::updatePositionShown()
{
    // The engine is left alone while the window is minimised, rolled up or
    // in the tray: nothing of the position is on screen then.
    if (frame_ && queue_)
        queue_->setPositionShown(positionShown());
    if (lyricsPanel_)
        lyricsPanel_->setPositionShown(positionShown());
}

bool MainWindow::positionShown() const
{
    return isVisible() && !isMinimized() && !(frame_ && frame_->isRolledUp());
}

void MainWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange)
        updatePositionShown();
    QWidget::changeEvent(event);
}

void MainWindow::showEvent(QShowEvent *event)
{
    updatePositionShown();
    QWidget::showEvent(event);
}

void MainWindow::hideEvent(QHideEvent *event)
{
    updatePositionShown();
    QWidget::hideEvent(event);
}

int MainWindow::placeNow()
{
    return queue_->placeNow();
}

void MainWindow::stop()
{
    queue_->stop();
}

bool MainWindow::isPaused() const
{
    return queue_->isPaused();
}

int MainWindow::songLength() const
{
    return queue_->songLength();
}

void MainWindow::seekTo(int ms)
{
    if (!queue_->isPlaying())
        return;
    queue_->seekTo(ms);
    lyricsPanel_->updateHighlight();
}

void MainWindow::beginSeek()
{
    panel_->beginSeek();
}

void MainWindow::finishSeek()
{
    panel_->finishSeek();
}

void MainWindow::onBuffering(int percentage)
{
    statusBar_->setStatus(QStringLiteral("正在缓冲") + QString::number(percentage) + u'%');
}

void MainWindow::onContacting()
{
    statusBar_->setStatus(QStringLiteral("正在连接..."));
}

void MainWindow::onPlayerError()
{
    // Nothing plays now: the time and bar of the song before go, as on a stop.
    clearPlayingDisplay();
}

void MainWindow::clearPlayingDisplay()
{
    statusBar_->clearTime();
    statusBar_->setStatus(QString());
    panel_->clearPosition();
}

QString MainWindow::statusText() const
{
    return statusBar_->status();
}

QString MainWindow::askSetting(const QString &key, const QString &prompt)
{
    return askSettingValue(this, settingsPath(), key, prompt);
}

} // namespace lumora
