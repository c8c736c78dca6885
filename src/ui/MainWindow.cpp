#include "ui/MainWindow.h"

#include "core/IniFile.h"
#include "lyrics/LyricsPrint.h"
#include "lyrics/LyricsSearch.h"
#include "lyrics/LyricsStore.h"
#include "playlist/ListFile.h"
#include "playlist/MpvPlayer.h"
#include "playlist/PlaylistModel.h"
#include "skin/SkinData.h"
#include "skin/SkinFrame.h"
#include "ui/CaptionPanel.h"
#include "ui/ErrorBox.h"
#include "ui/MemoLines.h"
#include "ui/PlaylistBox.h"
#include "ui/SearchWindow.h"
#include "ui/SettingPrompt.h"
#include "ui/SongMailDialog.h"
#include "ui/TrackEditor.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSlider>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QUrl>
#include <QVBoxLayout>

namespace lumora {

namespace {

const QString SetupSection = QStringLiteral("Setup");
const QString SettingsSection = QStringLiteral("Settings");
const QString ListCaption = QStringLiteral("播放列表");

constexpr int DesignedTop = 87;
constexpr int DesignedLeft = 349;
constexpr int ClientWidth = 251;
constexpr int ClientHeight = 428;
constexpr int MenuBarHeight = 22;
constexpr int PlayerPanelHeight = 55;
constexpr int PlaylistHeight = 148;
constexpr int SplitterHeight = 5;
constexpr int StatusHeight = 20;
constexpr int StatusWidth = 129;

struct SkinItem
{
    const char *name;
    QString caption;
    const char *folder;
};
const SkinItem SkinItems[] = {
    {"symbiosSkinAction", QStringLiteral("紫罗兰"), "SymbiOS"},
    {"symbios2SkinAction", QStringLiteral("粉红色的回忆"), "SymbiOS2"},
    {"mosphereSkinAction", QStringLiteral("蓝调情人"), "mosphere"},
    {"xpulseSkinAction", QStringLiteral("现代气息"), "x-pulse"},
    {"winxpsteelSkinAction", QStringLiteral("淡紫色的梦"), "winxpsteel"},
};

QAction *addItem(QMenu *menu, const char *name, const QString &caption)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    return action;
}

void addSeparator(QMenu *menu, const char *name)
{
    menu->addSeparator()->setObjectName(QLatin1String(name));
}

} // namespace

MainWindow::MainWindow(StartupContext context, Player *player, QWidget *parent)
    : QWidget(parent)
    , context_(std::move(context))
    , player_(player ? player : new MpvPlayer(this))
    , playlist_(new PlaylistModel(this))
    // The database is looked for in the working folder first, so a copy
    // there wins, then beside the program.
    , lyrics_(std::make_unique<LyricsStore>(QStringList{QDir::current().filePath(QStringLiteral("geci.mdb")),
                                                        context_.programFolder + QStringLiteral("geci.mdb")}))
{
    setObjectName(QStringLiteral("mainWindow"));
    if (!player_->parent())
        player_->setParent(this);
    buildWindow();
    buildMenus();

    connect(player_, &Player::stateChange, this, &MainWindow::onPlayerStateChange);
    connect(player_, &Player::playStateChange, this, &MainWindow::onPlayStateChange);
    connect(player_, &Player::positionChange, this, &MainWindow::onPositionChange);
    connect(player_, &Player::buffering, this, &MainWindow::onBuffering);
    connect(player_, &Player::contacting, this, &MainWindow::onContacting);
    connect(player_, &Player::errorMessage, this, &MainWindow::onPlayerError);
}

MainWindow::~MainWindow() = default;

void MainWindow::buildWindow()
{
    setWindowTitle(QStringLiteral("Lumora"));
    frame_ = new SkinFrame(this, SkinFrame::SystemMenu | SkinFrame::MinimizeButton | SkinFrame::RollUpButton |
                                     SkinFrame::TrayButton);
    frame_->setFixedClientSize({ClientWidth, ClientHeight});
    QWidget *client = frame_->client();

    menuBar_ = new QMenuBar(client);
    menuBar_->setObjectName(QStringLiteral("menuBar"));
    menuBar_->setFixedHeight(MenuBarHeight);

    // Player panel: play, stop and the position bar.
    auto *controls = new QWidget;
    playButton_ = new QPushButton(QStringLiteral("＞"), controls);
    playButton_->setObjectName(QStringLiteral("playButton"));
    playButton_->setGeometry(8, 6, 27, 23);
    stopButton_ = new QPushButton(QStringLiteral("■"), controls);
    stopButton_->setObjectName(QStringLiteral("stopButton"));
    stopButton_->setGeometry(39, 6, 27, 23);
    positionBar_ = new QSlider(Qt::Horizontal, controls);
    positionBar_->setObjectName(QStringLiteral("positionBar"));
    positionBar_->setGeometry(77, 8, 156, 20);
    positionBar_->setRange(0, 100);
    positionBar_->setValue(0);
    positionBar_->setEnabled(false);
    positionBar_->installEventFilter(this);
    connect(playButton_, &QPushButton::clicked, this, &MainWindow::play);
    connect(stopButton_, &QPushButton::clicked, this, &MainWindow::stop);
    QFrame *playerPanel = captionPanel(client, "playerPanel", QStringLiteral("播放器"), controls);
    playerPanel->setFixedHeight(PlayerPanelHeight);

    playlistBox_ = new PlaylistBox;
    playlistBox_->setObjectName(QStringLiteral("playlistBox"));
    playlistBox_->setCaption(ListCaption);
    playlistBox_->setModel(playlist_);
    connect(playlistBox_, &PlaylistBox::entryChosen, this, &MainWindow::showSelectedLyrics);
    connect(playlistBox_, &PlaylistBox::entryActivated, this, &MainWindow::startSelectedEntry);

    // The lyrics panel: a read-only memo under the playlist.
    lyricsPanel_ = new QPlainTextEdit;
    lyricsPanel_->setObjectName(QStringLiteral("lyricsPanel"));
    lyricsPanel_->setReadOnly(true);
    lyricsPanel_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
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

    auto *statusPanel = new QFrame(client);
    statusPanel->setObjectName(QStringLiteral("statusPanel"));
    statusPanel->setFixedHeight(StatusHeight);
    statusLabel_ = new QLabel(statusPanel);
    statusLabel_->setObjectName(QStringLiteral("statusLabel"));
    statusLabel_->setGeometry(4, 0, StatusWidth, StatusHeight);

    auto *layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(menuBar_);
    layout->addWidget(playerPanel);
    layout->addWidget(splitter_, 1);
    layout->addWidget(statusPanel);
}

void MainWindow::buildMenus()
{
    QMenu *fileMenu = menuBar_->addMenu(QStringLiteral("&F.文件"));
    fileMenu->setObjectName(QStringLiteral("fileMenu"));
    connect(addItem(fileMenu, "newListAction", QStringLiteral("新建列表文件")), &QAction::triggered, this,
            &MainWindow::newList);
    connect(addItem(fileMenu, "openListAction", QStringLiteral("打开列表文件")), &QAction::triggered, this,
            &MainWindow::openList);
    connect(addItem(fileMenu, "saveListAction", QStringLiteral("保存列表文件")), &QAction::triggered, this,
            &MainWindow::saveListAs);
    addSeparator(fileMenu, "closeSeparator");
    connect(addItem(fileMenu, "closeAction", QStringLiteral("关闭")), &QAction::triggered, this, &MainWindow::close);

    QMenu *functionMenu = menuBar_->addMenu(QStringLiteral("&S.功能"));
    functionMenu->setObjectName(QStringLiteral("functionMenu"));
    connect(addItem(functionMenu, "searchSongsAction", QStringLiteral("歌曲搜索")), &QAction::triggered, this,
            &MainWindow::showSearchWindow);
    connect(addItem(functionMenu, "searchLyricsAction", QStringLiteral("歌词搜索")), &QAction::triggered, this,
            &MainWindow::searchLyricsOnWeb);
    addSeparator(functionMenu, "modesSeparator");
    auto *modes = new QActionGroup(this);
    sequentialAction_ = addItem(functionMenu, "sequentialAction", QStringLiteral("顺序播放"));
    randomAction_ = addItem(functionMenu, "randomAction", QStringLiteral("随机播放"));
    repeatOneAction_ = addItem(functionMenu, "repeatOneAction", QStringLiteral("单曲循环"));
    for (QAction *mode : {sequentialAction_, randomAction_, repeatOneAction_}) {
        mode->setCheckable(true);
        modes->addAction(mode);
        // Choosing the mode already checked keeps it checked.
        connect(mode, &QAction::triggered, mode, [mode] { mode->setChecked(true); });
    }
    sequentialAction_->setChecked(true);
    addSeparator(functionMenu, "printSeparator");
    connect(addItem(functionMenu, "printLyricsAction", QStringLiteral("歌词打印")), &QAction::triggered, this,
            &MainWindow::printLyrics);

    // "皮肤更换" opens its submenu when pointed at; only its shortcut runs
    // its own action, the open dialog.
    QMenu *skins = functionMenu->addMenu(QStringLiteral("皮肤更换"));
    skins->setObjectName(QStringLiteral("skinMenu"));
    QAction *openSkinAction = skins->menuAction();
    openSkinAction->setObjectName(QStringLiteral("openSkinAction"));
    openSkinAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    openSkinAction->setShortcutContext(Qt::WindowShortcut);
    addAction(openSkinAction);
    connect(openSkinAction, &QAction::triggered, this, &MainWindow::openSkinFile);
    auto *skinGroup = new QActionGroup(this);
    for (const auto &[name, caption, folder] : SkinItems) {
        QAction *item = addItem(skins, name, caption);
        item->setCheckable(false); // radio items that nothing ever checks
        skinGroup->addAction(item);
        connect(item, &QAction::triggered, this, [this, folder = folder] { chooseSkin(folder); });
    }

    QMenu *helpMenu = menuBar_->addMenu(QStringLiteral("&H.帮助"));
    helpMenu->setObjectName(QStringLiteral("helpMenu"));
    connect(addItem(helpMenu, "helpAction", QStringLiteral("使用说明")), &QAction::triggered, this,
            &MainWindow::showHelp);
    connect(addItem(helpMenu, "webSiteAction", QStringLiteral("网站")), &QAction::triggered, this,
            &MainWindow::openWebSite);
    connect(addItem(helpMenu, "aboutAction", QStringLiteral("关于")), &QAction::triggered, this,
            &MainWindow::showAbout);

    playlistMenu_ = new QMenu(this);
    playlistMenu_->setObjectName(QStringLiteral("playlistMenu"));
    connect(addItem(playlistMenu_, "popupNewListAction", QStringLiteral("新建列表文件")), &QAction::triggered, this,
            &MainWindow::newList);
    connect(addItem(playlistMenu_, "popupOpenListAction", QStringLiteral("打开列表文件")), &QAction::triggered, this,
            &MainWindow::openList);
    connect(addItem(playlistMenu_, "popupSaveListAction", QStringLiteral("保存列表文件")), &QAction::triggered, this,
            &MainWindow::saveListAs);
    addSeparator(playlistMenu_, "editSeparator");
    connect(addItem(playlistMenu_, "editTrackAction", QStringLiteral("编辑曲目信息")), &QAction::triggered, this,
            &MainWindow::editSelectedTrack);
    connect(addItem(playlistMenu_, "deleteEntryAction", QStringLiteral("删除当前曲目")), &QAction::triggered, this,
            &MainWindow::deleteSelectedEntry);
    connect(addItem(playlistMenu_, "deleteAllAction", QStringLiteral("删除全部曲目")), &QAction::triggered, this,
            &MainWindow::deleteAllEntries);
    addSeparator(playlistMenu_, "mailSeparator");
    connect(addItem(playlistMenu_, "mailSongAction", QStringLiteral("Email送歌")), &QAction::triggered, this,
            &MainWindow::mailSelectedSong);
    playlistBox_->view()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(playlistBox_->view(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { playlistMenu_->popup(playlistBox_->view()->viewport()->mapToGlobal(at)); });
}

QString MainWindow::settingsPath() const
{
    return context_.programFolder + QStringLiteral("lumora.ini");
}

void MainWindow::startUp()
{
    const IniFile ini(settingsPath());
    const int top = ini.readInteger(SetupSection, QStringLiteral("top"), DesignedTop);
    const int left = ini.readInteger(SetupSection, QStringLiteral("left"), DesignedLeft);
    // An empty path is no path: it falls back to the default like a missing key.
    skin_ = ini.readString(SetupSection, QStringLiteral("skin"), QString());
    if (skin_.isEmpty())
        skin_ = context_.programFolder + QStringLiteral("symbios/skin.ini");
    listFile_ = ini.readString(SetupSection, QStringLiteral("lbfile"), QString());
    if (listFile_.isEmpty())
        listFile_ = context_.programFolder + QStringLiteral("my.lpl");
    installFlag_ = ini.readString(SetupSection, QStringLiteral("install"), QStringLiteral("n"));

    loadSkin(skin_);
    move(left, top);

    if (installFlag_ == QStringLiteral("n"))
        runFirstRunSteps();

    playing_ = false;
    dragging_ = false;

    listDialogFolder_ = context_.programFolder;

    const QString argument = context_.arguments.value(0);
    if (!argument.isEmpty()) {
        listFile_ = argument;
        openStartList(argument);
    } else if (listFileExists(listFile_)) {
        openStartList(listFile_);
    }
}

void MainWindow::loadSkin(const QString &path)
{
    guarded(this, [&path] { applySkin(loadSkinFile(path)); });
}

void MainWindow::runFirstRunSteps()
{
    for (const std::function<void()> &step : std::as_const(firstRunSteps))
        guarded(this, step);
}

void MainWindow::openStartList(const QString &path)
{
    guarded(this, [this, &path] { loadList(path); });
    // At start the caption shows the file name with its extension.
    playlistBox_->setCaption(ListCaption + QStringLiteral(" - ") + fileNamePart(path));
    if (playlist_->count() > 0) {
        playlistBox_->setSelectedRow(0);
        showLyricsFor(playlist_->name(0));
    }
}

void MainWindow::showLyricsFor(const QString &name)
{
    emit lyricsLookupRequested(name);
    // Every caller looks up the entry selected at that moment.
    lyricsEntry_ = QPersistentModelIndex(playlist_->index(selectedIndex()));
    lyricsPanel_->clear();
    guarded(this, [&] { showLyrics(lyrics_->lookup(name)); });
}

void MainWindow::saveLyrics(const QString &name, const QString &lyrics)
{
    lyrics_->save(name, lyrics);
    showLyrics(lyrics);
}

void MainWindow::showLyrics(const QString &lyrics)
{
    // Stored lyrics break their lines with CR LF; the memo keeps bare LF.
    QString text = lyrics;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lyricsPanel_->setPlainText(text);
}

QString MainWindow::currentLyrics() const
{
    return lyricsPanel_->toPlainText().replace(u'\n', QStringLiteral("\r\n"));
}

QStringList MainWindow::lyricsLines() const
{
    return displayedLines(lyricsPanel_);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!shutDown_) {
        shutDown_ = true;
        saveOnClose();
        emit closed();
    }
    event->accept();
}

void MainWindow::saveOnClose()
{
    // A failed settings write is reported, but the playlist is still saved
    // and the program still ends.
    guarded(this, [this] {
        IniFile ini(settingsPath());
        ini.writeInteger(SetupSection, QStringLiteral("top"), y());
        ini.writeInteger(SetupSection, QStringLiteral("left"), x());
        ini.writeString(SetupSection, QStringLiteral("skin"), skin_);
        if (playlist_->count() > 0)
            ini.writeString(SetupSection, QStringLiteral("lbfile"), listFile_);
        if (installFlag_ == QStringLiteral("n"))
            ini.writeString(SetupSection, QStringLiteral("install"), QStringLiteral("y"));
    });
    guarded(this, [this] { saveList(listFile_); });
    // Downloads finish while the search window is open or hidden: their
    // rows are kept at the end of the run, not only when it is closed.
    if (searchWindow_)
        searchWindow_->saveDownloadList();
}

int MainWindow::selectedIndex() const
{
    return playlistBox_->selectedRow();
}

QFileDialog *MainWindow::listDialog(QFileDialog *&dialog, const char *name, int acceptMode)
{
    if (dialog)
        return dialog;
    const auto mode = static_cast<QFileDialog::AcceptMode>(acceptMode);
    dialog = new QFileDialog(this);
    dialog->setObjectName(QLatin1String(name));
    dialog->setAcceptMode(mode);
    dialog->setNameFilter(QStringLiteral("*.lpl"));
    dialog->setDefaultSuffix(QStringLiteral("lpl"));
    if (mode == QFileDialog::AcceptOpen) {
        // A typed name that does not exist yet opens as an empty list.
        dialog->setFileMode(QFileDialog::AnyFile);
    } else {
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
    }
    dialog->setDirectory(listDialogFolder_);
    return dialog;
}

void MainWindow::setListCaption(const QString &name)
{
    playlistBox_->setCaption(ListCaption + QStringLiteral(" - ") + name);
}

void MainWindow::saveList(const QString &path)
{
    writeListFile(path, playlist_->entries());
}

void MainWindow::loadList(const QString &path)
{
    PlaylistEntries read;
    try {
        readListFile(path, read);
    } catch (const Error &) {
        playlist_->append(std::move(read));
        throw;
    }
    playlist_->append(std::move(read));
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

void MainWindow::newList()
{
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("newListDialog"));
    dialog.setWindowTitle(QStringLiteral("新列表名称"));
    dialog.setLabelText(QStringLiteral("新建"));
    dialog.setTextValue(QStringLiteral("New"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString name = dialog.textValue();
    guarded(this, [this, &name] {
        saveList(listFile_);
        playlist_->clear();
        listFile_ = name + QStringLiteral(".lpl");
        setListCaption(name);
    });
}

void MainWindow::openList()
{
    QFileDialog *od = listDialog(openDialog_, "openDialog", QFileDialog::AcceptOpen);
    if (od->exec() != QDialog::Accepted)
        return;
    const QString path = od->selectedFiles().value(0);
    guarded(this, [this, &path] {
        saveList(listFile_);
        playlist_->clear();
        loadList(path);
        listFile_ = path;
        setListCaption(listTitle(listFile_));
    });
}

void MainWindow::saveListAs()
{
    QFileDialog *sd = listDialog(saveDialog_, "saveDialog", QFileDialog::AcceptSave);
    if (sd->exec() != QDialog::Accepted)
        return;
    const QString path = sd->selectedFiles().value(0);
    guarded(this, [this, &path] {
        saveList(path);
        listFile_ = path;
        setListCaption(listTitle(listFile_));
    });
}

void MainWindow::deleteSelectedEntry()
{
    const int i = selectedIndex();
    if (i < 0)
        return;
    playlist_->removeAt(i);
    playlistBox_->setSelectedRow(i < playlist_->count() ? i : -1);
}

void MainWindow::deleteAllEntries()
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("确认"), QStringLiteral("是否真的要全部删除?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("confirmBox"));
    if (box.exec() == QMessageBox::Yes)
        playlist_->clear();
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
    player_->setSource(playlist_->address(i));
    playing_ = false;
}

void MainWindow::play()
{
    const int i = selectedIndex();
    if (i < 0)
        return;
    player_->setSource(playlist_->address(i));
    playing_ = false;
    player_->play();
}

void MainWindow::stop()
{
    player_->stop();
    playing_ = false;
    setStatus(QString());
    positionBar_->setValue(0);
    positionBar_->setEnabled(false);
}

void MainWindow::beginSeek()
{
    dragging_ = true;
}

void MainWindow::finishSeek()
{
    player_->seek(static_cast<int>(player_->length() / 100.0 * positionBar_->value()));
    dragging_ = false;
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == positionBar_ && positionBar_->isEnabled()) {
        if (event->type() == QEvent::MouseButtonPress) {
            beginSeek();
            // A press on the groove puts the bar there, not a page further.
            auto *press = static_cast<QMouseEvent *>(event);
            QStyleOptionSlider option;
            option.initFrom(positionBar_);
            option.orientation = Qt::Horizontal;
            option.minimum = positionBar_->minimum();
            option.maximum = positionBar_->maximum();
            option.sliderPosition = positionBar_->value();
            const QRect handle = positionBar_->style()->subControlRect(QStyle::CC_Slider, &option,
                                                                       QStyle::SC_SliderHandle, positionBar_);
            if (!handle.contains(press->position().toPoint())) {
                const int span = positionBar_->width() - handle.width();
                const int x = qRound(press->position().x()) - handle.width() / 2;
                positionBar_->setValue(QStyle::sliderValueFromPosition(0, 100, x, span));
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            finishSeek();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::onPlayStateChange(int newState)
{
    if (newState != Player::Playing)
        return;
    playing_ = true;
    setStatus(QStringLiteral("播放中..."));
    positionBar_->setEnabled(true);
}

void MainWindow::onPlayerStateChange(int oldState, int newState)
{
    Q_UNUSED(oldState);
    if (newState != Player::Stopped || !playing_)
        return;
    const int n = playlist_->count();
    if (sequentialAction_->isChecked()) {
        if (n == 0)
            return; // the list was emptied while the song played
        const int i = selectedIndex();
        playlistBox_->setSelectedRow(i < n - 1 ? i + 1 : 0);
    } else if (randomAction_->isChecked()) {
        // With fewer than two entries no pick can differ from the last one:
        // the only entry plays again, an empty list plays nothing.
        if (n == 0)
            return;
        int r = 0;
        if (n > 1) {
            do {
                r = static_cast<int>(QRandomGenerator::global()->bounded(n));
            } while (r == lastRandomPick_);
        }
        playlistBox_->setSelectedRow(r);
        lastRandomPick_ = r;
    } else {
        return;
    }
    startSelectedEntry();
    setStatus(QString());
    showLyricsFor(playlist_->name(selectedIndex()));
}

void MainWindow::onPositionChange(int pos, int len)
{
    // Single repeat starts the clip again within its last second; a clip of
    // unknown length is left to play out.
    if (repeatOneAction_->isChecked() && len > 0 && pos >= len - 1000)
        player_->seek(0);
    if (len != 0 && !dragging_)
        positionBar_->setValue(static_cast<int>(static_cast<double>(pos) / len * 100));
}

void MainWindow::onBuffering(int flags, int percentage)
{
    Q_UNUSED(flags);
    setStatus(QStringLiteral("正在缓冲") + QString::number(percentage) + u'%');
}

void MainWindow::onContacting()
{
    setStatus(QStringLiteral("正在连接..."));
}

void MainWindow::onPlayerError()
{
    setStatus(QString());
}

QString MainWindow::statusText() const
{
    return statusLabel_->text();
}

void MainWindow::setStatus(const QString &text)
{
    statusLabel_->setText(text);
}

void MainWindow::chooseSkin(const char *folder)
{
    skin_ = context_.programFolder + QLatin1String(folder) + QStringLiteral("/skin.ini");
    loadSkin(skin_);
}

void MainWindow::openSkinFile()
{
    // A skin picked this way lasts for the run; the remembered one stays.
    QFileDialog *od = listDialog(openDialog_, "openDialog", QFileDialog::AcceptOpen);
    if (od->exec() != QDialog::Accepted)
        return;
    loadSkin(od->selectedFiles().value(0));
}

void MainWindow::showHelp()
{
    // The working folder first, then the program's own copy.
    QString help = QFileInfo(QStringLiteral("help.htm")).absoluteFilePath();
    if (!QFileInfo(help).isFile())
        help = context_.programFolder + QStringLiteral("help.htm");
    QDesktopServices::openUrl(QUrl::fromLocalFile(help));
}

QString MainWindow::askSetting(const QString &key, const QString &prompt)
{
    return askSettingValue(this, settingsPath(), key, prompt);
}

void MainWindow::openWebSite()
{
    const QString site = askSetting(QStringLiteral("ProductSiteLink"), QStringLiteral("网站地址:"));
    if (!site.isEmpty())
        QDesktopServices::openUrl(QUrl::fromUserInput(site));
}

void MainWindow::showAbout()
{
    const QString credits =
        IniFile(settingsPath()).readString(SettingsSection, QStringLiteral("AboutCredits"), QString());
    QMessageBox box(this);
    box.setObjectName(QStringLiteral("aboutBox"));
    box.setWindowTitle(QStringLiteral("关于 Lumora"));
    box.setIconPixmap(windowIcon().pixmap(48, 48));
    box.setText(QStringLiteral("Lumora 1.0"));
    box.setInformativeText(credits.split(QStringLiteral("\\n")).join(u'\n'));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

void MainWindow::showSearchWindow()
{
    if (!searchWindow_) {
        searchWindow_ = std::make_unique<SearchWindow>(this);
        searchWindow_->loadDownloadList();
    }
    searchWindow_->show();
    searchWindow_->raise();
    searchWindow_->activateWindow();
}

void MainWindow::printLyrics()
{
    if (lyricsPanel_->document()->isEmpty()) {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Lumora"), QStringLiteral("歌词栏里无内容"),
                        QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("messageBox"));
        box.exec();
        return;
    }
    const int i = selectedIndex();
    if (i < 0)
        return;
    guarded(this, [&] {
        const QString name = playlist_->name(i);
        const QStringList lines = lyricsLines();
        if (printLyricsTo)
            printLyricsTo(name, lines);
        else
            printLyricsOnDefaultPrinter(name, lines);
    });
}

void MainWindow::searchLyricsOnWeb()
{
    const int i = selectedIndex();
    if (i < 0)
        return;
    const QString name = playlist_->name(i);
    const QString site = askSetting(QStringLiteral("LyricsSearchSite"), QStringLiteral("歌词搜索网站地址:"));
    if (!site.isEmpty())
        QDesktopServices::openUrl(lyricsSearchUrl(site, name));
}

void MainWindow::editSelectedTrack()
{
    const int i = selectedIndex();
    if (i < 0)
        return;
    const QPersistentModelIndex entry(playlist_->index(i));
    QString lyrics;
    std::optional<qint64> record;
    if (entry == lyricsEntry_) {
        lyrics = currentLyrics();
        record = lyrics_->currentRecord();
    } else {
        // The panel shows another entry's lyrics (this one was selected by
        // the program, without a lookup): the editor gets this entry's own.
        guarded(this, [&] {
            const auto found = lyrics_->find(playlist_->name(i));
            if (found) {
                record = found->first;
                lyrics = found->second;
            }
        });
    }
    if (!trackEditor_)
        trackEditor_ = std::make_unique<TrackEditor>(this);
    trackEditor_->open(entry, playlist_->name(i), playlist_->address(i), lyrics, record);
}

void MainWindow::mailSelectedSong()
{
    const int i = selectedIndex();
    if (i < 0)
        return;
    if (!songMailDialog_) {
        songMailDialog_ = std::make_unique<SongMailDialog>(settingsPath());
        songMailDialog_->setWindowIcon(windowIcon());
    }
    songMailDialog_->open(playlist_->name(i), playlist_->address(i), currentLyrics());
}

bool MainWindow::applyTrackEdit(const QPersistentModelIndex &entry, const QString &name, const QString &address,
                                const QString &lyrics, std::optional<qint64> record)
{
    if (!entry.isValid()) {
        showErrorBox(this, QStringLiteral("这首歌已不在播放列表中"));
        return false;
    }
    const int row = entry.row();
    playlist_->setEntry(row, name, address);
    if (lyrics.isEmpty())
        return true;
    bool saved = false;
    guarded(this, [&] {
        if (entry == lyricsEntry_ && row == selectedIndex() && record == lyrics_->currentRecord())
            saveLyrics(name, lyrics);
        else
            lyrics_->saveRecord(record, name, lyrics); // another song is on the panel: leave it
        saved = true;
    });
    return saved;
}

} // namespace lumora
