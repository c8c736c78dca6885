// The main window's menus and the commands they run: list files, skins,
// help, the search window, lyrics printing and web search, the track editor
// and the song e-mail.
#include "ui/MainWindow.h"

#include "core/Error.h"
#include "core/IniFile.h"
#include "core/Modules.h"
#include "lyrics/LyricsPrint.h"
#include "lyrics/LyricsSearch.h"
#include "lyrics/LyricsSource.h"
#include "lyrics/LyricsStore.h"
#include "playlist/PlayQueue.h"
#include "playlist/PlaylistModel.h"
#include "playlist/SongFactsStore.h"
#include "playlist/SongImport.h"
#include "skin/SkinFrame.h"
#include "ui/CommandActions.h"
#include "ui/ErrorBox.h"
#include "ui/ListCommands.h"
#include "ui/LyricsPanel.h"
#include "ui/PlaylistBox.h"
#include "ui/PlaylistWindow.h"
#include "ui/SearchWindow.h"
#include "ui/SongMail.h"
#include "ui/StatusBar.h"
#include "ui/TrackEditor.h"
#include "ui/Widgets.h"

#include <QActionGroup>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>
#include <QUrl>

namespace lumora {

namespace {

// Has to match the section name in the settings file: with any other spelling showAbout() would
// get its empty default and show no credits.
const QString SettingsSection = QStringLiteral("Settings");

using Item = CommandActions::Item;

} // namespace

// Runs after the menu bar, playlist, queue, frame and playlist box exist, since it uses them all.
// Inside, the order is fixed too: the submenus come first because the command table needs their
// menuAction(), and placing and binding follow because they look commands up by name.
void MainWindow::buildMenus()
{
    QMenu *fileMenu = menuBar_->addMenu(QStringLiteral("&F.文件"));
    fileMenu->setObjectName(QStringLiteral("fileMenu"));
    QMenu *functionMenu = menuBar_->addMenu(QStringLiteral("&S.功能"));
    functionMenu->setObjectName(QStringLiteral("functionMenu"));
    QMenu *helpMenu = menuBar_->addMenu(QStringLiteral("&H.帮助"));
    helpMenu->setObjectName(QStringLiteral("helpMenu"));
    // "皮肤更换" opens its submenu when pointed at; only its shortcut runs
    // its own action, the open dialog.
    auto *skinMenu = new QMenu(functionMenu);
    skinMenu->setObjectName(QStringLiteral("skinMenu"));
    // Kept as a member, unlike the skin submenu, because it is filled later, in
    // bindEncodingMenu(), and not here.
    encodingMenu_ = new QMenu(this);
    encodingMenu_->setObjectName(QStringLiteral("encodingMenu"));

    // Lives only while the menus are built. The handlers connected below copy the QAction pointers
    // they need and hold no reference to this object, which is gone once buildMenus() returns.
    const CommandActions commands(this, commandTable(skinMenu->menuAction(), encodingMenu_->menuAction()));

    // Beyond the specified items: songs and folders in and the list out as
    // M3U8 in the file menu, transport and volume in the function menu.
    commands.place(fileMenu, {"newListAction", "openListAction", "saveListAction", "addSongsAction", "addFolderAction",
                              "exportListAction", Item::separator("windowSeparator"), "playlistWindowAction",
                              Item::separator("closeSeparator"), "closeAction"});
    // The same names appear again in the tray menu: resume, pause, previous and next are one
    // action each, so disabling one greys it out in both places.
    commands.place(functionMenu,
                   {"searchSongsAction", "searchLyricsAction", Item::separator("modesSeparator"), "sequentialAction",
                    "randomAction", "repeatOneAction", Item::separator("printSeparator"), "printLyricsAction",
                    "openSkinAction", Item::separator("transportSeparator"), "resumeAction", "pauseAction",
                    "previousAction", "nextAction", "volumeUpAction", "volumeDownAction"});
    bindPlayModes(commands);
    commands.place(skinMenu, {"symbiosSkinAction", "symbios2SkinAction", "mosphereSkinAction", "xpulseSkinAction",
                              "winxpsteelSkinAction"});
    auto *skinGroup = new QActionGroup(this); // radio items that nothing ever checks
    // Goes through what place() has just put in the menu, so it must follow that call; a skin
    // added to the list above joins the group without a change here.
    for (QAction *skin : skinMenu->actions())
        skinGroup->addAction(skin);
    // Kept so that the item can still be reached after the command table is gone. The table makes
    // it Disabled, so "resume" starts out grey in the function menu and in the tray.
    resumeAction_ = commands.action("resumeAction");
    // Removing rows or replacing the whole list can take away the song to be resumed, while adding
    // rows cannot. Both signals arrive after the model has changed, so the slot sees the new list.
    connect(playlist_, &QAbstractItemModel::rowsRemoved, this, &MainWindow::updateResumeAction);
    connect(playlist_, &QAbstractItemModel::modelReset, this, &MainWindow::updateResumeAction);

    commands.place(helpMenu, {"helpAction", "webSiteAction", "aboutAction"});

    buildTrayMenu(commands);
    buildPlaylistMenu(commands);
}

// Every command of the window, each made once; the menus below only say
// where each goes.
QList<CommandActions::Command> MainWindow::commandTable(QAction *skinMenuAction, QAction *encodingMenuAction)
{
    using enum CommandActions::Flag;
    // Each row gives name, label, handler, shortcut, flags and submenu action, with trailing parts
    // left out. The names are the keys used by place() and action(), so a rename here must be
    // repeated there. The three play modes have no handler because bindPlayModes() connects them,
    // and encodingMenuAction has none because it only opens its submenu. The volume handlers read
    // volume() when they are triggered, so each step starts from the current level: 50 goes to 55
    // or 45.
    return {
        {"newListAction", QStringLiteral("新建列表文件"), [this] { lists_->newList(); }},
        {"openListAction", QStringLiteral("打开列表文件"), [this] { lists_->openList(); }},
        {"saveListAction", QStringLiteral("保存列表文件"), [this] { lists_->saveListAs(); }},
        {"addSongsAction", QStringLiteral("添加歌曲..."), [this] { lists_->addSongs(); }},
        {"addFolderAction", QStringLiteral("添加文件夹..."), [this] { lists_->addFolder(); }},
        {"exportListAction", QStringLiteral("导出列表..."), [this] { lists_->exportList(); }},
        {"playlistWindowAction", QStringLiteral("播放列表窗口"), [this] { showPlaylistWindow(); },
         QKeySequence(Qt::CTRL | Qt::Key_L), WindowWide},
        {"closeAction", QStringLiteral("关闭"), [this] { close(); }},
        {"searchSongsAction", QStringLiteral("歌曲搜索"), [this] { showSearchWindow(); }},
        {"searchLyricsAction", QStringLiteral("歌词搜索"), [this] { searchLyricsOnWeb(); }},
        {"sequentialAction", QStringLiteral("顺序播放"), {}, {}, Checkable},
        {"randomAction", QStringLiteral("随机播放"), {}, {}, Checkable},
        {"repeatOneAction", QStringLiteral("单曲循环"), {}, {}, Checkable},
        {"printLyricsAction", QStringLiteral("歌词打印"), [this] { printLyrics(); }},
        {"openSkinAction", QStringLiteral("皮肤更换"), [this] { openSkinFile(); }, QKeySequence(Qt::CTRL | Qt::Key_O),
         WindowWide, skinMenuAction},
        {"symbiosSkinAction", QStringLiteral("紫罗兰"), [this] { chooseSkin("SymbiOS"); }},
        {"symbios2SkinAction", QStringLiteral("粉红色的回忆"), [this] { chooseSkin("SymbiOS2"); }},
        {"mosphereSkinAction", QStringLiteral("蓝调情人"), [this] { chooseSkin("mosphere"); }},
        {"xpulseSkinAction", QStringLiteral("现代气息"), [this] { chooseSkin("x-pulse"); }},
        {"winxpsteelSkinAction", QStringLiteral("淡紫色的梦"), [this] { chooseSkin("winxpsteel"); }},
        {"resumeAction", QStringLiteral("继续上次播放"), [this] { resumeLastPlace(); }, {}, Disabled},
        {"pauseAction", QStringLiteral("播放/暂停"), [this] { togglePause(); }, Qt::Key_Space, WindowWide},
        {"previousAction", QStringLiteral("上一首"), [this] { playPrevious(); }, QKeySequence(Qt::CTRL | Qt::Key_Left),
         WindowWide},
        {"nextAction", QStringLiteral("下一首"), [this] { playNext(); }, QKeySequence(Qt::CTRL | Qt::Key_Right),
         WindowWide},
        {"volumeUpAction", QStringLiteral("增大音量"), [this] { setVolume(volume() + 5); },
         QKeySequence(Qt::CTRL | Qt::Key_Up), WindowWide},
        {"volumeDownAction", QStringLiteral("减小音量"), [this] { setVolume(volume() - 5); },
         QKeySequence(Qt::CTRL | Qt::Key_Down), WindowWide},
        {"showWindowAction", QStringLiteral("显示主窗口"), [this] { bringToFront(); }},
        {"quitAction", QStringLiteral("退出"), [this] { close(); }},
        {"helpAction", QStringLiteral("使用说明"), [this] { showHelp(); }},
        {"webSiteAction", QStringLiteral("网站"), [this] { openWebSite(); }},
        {"aboutAction", QStringLiteral("关于"), [this] { showAbout(); }},
        {"editTrackAction", QStringLiteral("编辑曲目信息"), [this] { editSelectedTrack(); }},
        {"deleteEntryAction", QStringLiteral("删除当前曲目"), [this] { deleteSelectedEntry(); }},
        {"deleteAllAction", QStringLiteral("删除全部曲目"), [this] { deleteAllEntries(); }},
        {"mailSongAction", QStringLiteral("Email送歌"), [this] { mailSelectedSong(); }},
        {"encodingMenuAction", QStringLiteral("文字编码"), {}, {}, 0, encodingMenuAction},
        {"autoEncodingAction", QStringLiteral("自动"), [this] { chooseEncoding(TagEncoding::Auto); }, {}, Checkable},
        {"gbkEncodingAction", QStringLiteral("GBK"), [this] { chooseEncoding(TagEncoding::Gbk); }, {}, Checkable},
        {"big5EncodingAction", QStringLiteral("Big5"), [this] { chooseEncoding(TagEncoding::Big5); }, {}, Checkable},
        {"latin1EncodingAction",
         QStringLiteral("西欧 (Latin-1)"),
         [this] { chooseEncoding(TagEncoding::Latin1); },
         {},
         Checkable},
        {"utf8EncodingAction", QStringLiteral("UTF-8"), [this] { chooseEncoding(TagEncoding::Utf8); }, {}, Checkable},
    };
}

void MainWindow::buildTrayMenu(const CommandActions &commands)
{
    // The tray icon's menu: the same transport, the window and the end.
    trayMenu_ = new QMenu(this);
    trayMenu_->setObjectName(QStringLiteral("trayMenu"));
    // quitAction runs close() just as the file menu's closeAction does, so leaving from the tray
    // passes through closeEvent() as well; only the label differs.
    commands.place(trayMenu_, {"resumeAction", "pauseAction", "previousAction", "nextAction",
                               Item::separator("traySeparator"), "showWindowAction", "quitAction"});
    frame_->setTrayMenu(trayMenu_);
}

void MainWindow::buildPlaylistMenu(const CommandActions &commands)
{
    // The pop-up's list commands are the file menu's own.
    playlistMenu_ = new QMenu(this);
    playlistMenu_->setObjectName(QStringLiteral("playlistMenu"));
    commands.place(playlistMenu_,
                   {"newListAction", "openListAction", "saveListAction", Item::separator("editSeparator"),
                    "editTrackAction", "deleteEntryAction", "deleteAllAction", Item::separator("mailSeparator"),
                    "mailSongAction", Item::separator("encodingSeparator"), "encodingMenuAction"});
    // Must come after playlistMenu_ is made, because it connects to that menu's aboutToShow
    // signal.
    bindEncodingMenu(commands);
    // With this policy the view emits customContextMenuRequested instead of handling the right
    // click itself; without it the connection below would never fire.
    playlistBox_->view()->setContextMenuPolicy(Qt::CustomContextMenu);
    // The point is relative to the viewport, not to the view with its frame, hence the mapping
    // through viewport(). popup() returns at once, and on the way emits aboutToShow, which brings
    // the encoding items up to date.
    connect(playlistBox_->view(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { playlistMenu_->popup(playlistBox_->view()->viewport()->mapToGlobal(at)); });
}

void MainWindow::bindEncodingMenu(const CommandActions &commands)
{
    // Pairs each action name with the encoding its check mark stands for. The handlers in
    // commandTable() name the same encodings, so both lists must change together.
    const std::pair<const char *, TagEncoding> items[] = {{"autoEncodingAction", TagEncoding::Auto},
                                                          {"gbkEncodingAction", TagEncoding::Gbk},
                                                          {"big5EncodingAction", TagEncoding::Big5},
                                                          {"latin1EncodingAction", TagEncoding::Latin1},
                                                          {"utf8EncodingAction", TagEncoding::Utf8}};
    commands.place(encodingMenu_, {"autoEncodingAction", "gbkEncodingAction", "big5EncodingAction",
                                   "latin1EncodingAction", "utf8EncodingAction"});
    // Exclusive by default, so at most one encoding is checked at a time.
    auto *group = new QActionGroup(this);
    QList<std::pair<QAction *, TagEncoding>> actions;
    for (const auto &[name, encoding] : items) {
        group->addAction(commands.action(name));
        actions.append({commands.action(name), encoding});
    }
    // Only a song file on disk has tags to read again: for a web address or
    // a file that is gone the choice is greyed out.
    QAction *menuAction = commands.action("encodingMenuAction");
    // Worked out afresh at each opening, because the selection, the file on disk and the
    // remembered choice may all have changed since the last one. With nothing selected the row is
    // -1, and both renamer calls receive it as it is.
    connect(playlistMenu_, &QMenu::aboutToShow, this, [this, menuAction, actions] {
        const int row = selectedIndex();
        menuAction->setEnabled(renamer_->canRename(row));
        const TagEncoding chosen = renamer_->choiceFor(row);
        for (const auto &[action, encoding] : actions)
            action->setChecked(encoding == chosen);
    });
}

void MainWindow::chooseEncoding(TagEncoding encoding)
{
    const int row = selectedIndex();
    QString error;
    // Zero means that no rename was begun. Returning here leaves the wait of an earlier rename
    // connected, so its lyrics are still shown again when it finishes.
    if (renamer_->start({row}, encoding, &error) == 0)
        return;
    // The lyrics in the same tags are read as chosen too: shown again once
    // the entry has its new name, while it is still the one selected.
    // A rename stopped by this one never finishes: its wait goes with it.
    if (songFacts_)
        songFacts_->refresh(playlist_->address(row));
    // The rename ends later, when the list may have changed. A persistent index follows its entry:
    // if the song was at row 5 and row 2 is removed, it reports row 4, and it turns invalid when
    // the song itself is removed. A plain number would point at another song.
    const QPersistentModelIndex entry(playlist_->index(row));
    // The handler cannot tell which rename has finished, so a wait left over from an earlier
    // choice would run on this one's signal. On the first call the connection is still empty and
    // disconnecting it does nothing.
    disconnect(renameShown_);
    renameShown_ = connect(
        renamer_, &SongRenamer::finished, this,
        [this, entry] {
            if (entry.isValid() && entry.row() == selectedIndex())
                showSelectedLyrics();
        },
        Qt::SingleShotConnection);
    // Reached only when the rename did start, so this tells of the choice not being remembered;
    // the song is still being renamed for now.
    if (!error.isEmpty())
        statusBar_->setStatus(QStringLiteral("文字编码的选择未能保存：") + error);
}

// Ties menu and queue together both ways: a checked item sets the queue's mode, and the queue's
// modeChanged checks the item. This cannot go round for ever. If remote control sets Random,
// randomAction becomes checked and calls setMode(Random); should that report the mode again,
// checking an item already checked emits nothing.
void MainWindow::bindPlayModes(const CommandActions &commands)
{
    const std::pair<QAction *, PlayMode> modeActions[] = {
        {commands.action("sequentialAction"), PlayMode::Sequential},
        {commands.action("randomAction"), PlayMode::Random},
        {commands.action("repeatOneAction"), PlayMode::RepeatOne},
    };
    auto *modes = new QActionGroup(this);
    for (const auto &[action, mode] : modeActions) {
        modes->addAction(action);
        // Choosing the mode already checked keeps it checked.
        connect(action, &QAction::triggered, action, [action] { action->setChecked(true); });
        // Listens to toggled and not to triggered, so a check made by code reaches the queue too.
        // Going from Sequential to Random toggles both items; the one switched off is ignored, and
        // only Random is set.
        connect(action, &QAction::toggled, queue_, [this, mode = mode](bool on) {
            if (on)
                queue_->setMode(mode);
        });
    }
    // A mode set elsewhere (remote control) shows in the menu.
    connect(queue_, &PlayQueue::modeChanged, this, [modeActions](PlayMode mode) {
        // Walks the handler's own copy of modeActions, since the local array is gone by the time
        // the signal comes. Checking the match unchecks the previous mode through the exclusive
        // group.
        for (const auto &[action, actionMode] : modeActions)
            if (actionMode == mode)
                action->setChecked(true);
    });
    // Comes last so that the connections above are in place: this check also sets the queue to
    // Sequential, and menu and queue start out agreeing. A mode restored from elsewhere must
    // therefore be set after this call.
    modeActions[0].first->setChecked(true);
}

void MainWindow::deleteSelectedEntry()
{
    const int i = selectedIndex();
    if (i < 0)
        return;
    playlist_->removeAt(i);
    // After the removal the same row number belongs to the next song. Of five songs, deleting row
    // 2 selects the one that was at row 3; deleting row 4 leaves a count of 4, so 4 < 4 fails and
    // nothing is selected.
    playlistBox_->setSelectedRow(i < playlist_->count() ? i : -1);
}

void MainWindow::deleteAllEntries()
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("确认"), QStringLiteral("是否真的要全部删除?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("confirmBox"));
    // Only Yes clears the list. Escape or closing the box counts as No, the one button with a
    // refusing role.
    if (box.exec() == QMessageBox::Yes)
        playlist_->clear();
}

void MainWindow::chooseSkin(const char *folder)
{
    // Joined without a separator, so resourceFolder must end in a slash: "mosphere" gives that
    // folder followed by mosphere/skin.ini. Setting skin_ is what sets this apart from
    // openSkinFile(), which only loads.
    skin_ = context_.resourceFolder + QLatin1String(folder) + QStringLiteral("/skin.ini");
    loadSkin(skin_);
}

void MainWindow::openSkinFile()
{
    // A skin picked this way lasts for the run; the remembered one stays.
    if (const std::optional<QString> path = lists_->chooseFileToOpen())
        loadSkin(*path);
}

void MainWindow::showHelp()
{
    // The working folder first, then the program's own copy.
    QString help = QFileInfo(QStringLiteral("help.htm")).absoluteFilePath();
    // isFile() is also false for a folder of that name, so such a folder does not hide the
    // program's own copy.
    if (!QFileInfo(help).isFile())
        help = context_.resourceFolder + QStringLiteral("help.htm");
    // fromLocalFile() keeps characters such as # and % as part of the path; parsed as a plain URL,
    // a # would cut the path short.
    QDesktopServices::openUrl(QUrl::fromLocalFile(help));
}

void MainWindow::openWebSite()
{
    const QString site = askSetting(QStringLiteral("ProductSiteLink"), QStringLiteral("网站地址:"));
    // Empty means that the user gave no address, and nothing is opened. fromUserInput() accepts an
    // address typed without its scheme.
    if (!site.isEmpty())
        QDesktopServices::openUrl(QUrl::fromUserInput(site));
}

void MainWindow::showAbout()
{
    // Read from the file each time the box opens; without the key the credits are empty and only
    // the name and version show.
    const QString credits =
        IniFile(settingsPath()).readString(SettingsSection, QStringLiteral("AboutCredits"), QString());
    QMessageBox box(this);
    box.setObjectName(QStringLiteral("aboutBox"));
    box.setWindowTitle(QStringLiteral("关于 Lumora"));
    box.setIconPixmap(windowIcon().pixmap(48, 48));
    box.setText(QStringLiteral("Lumora 1.0"));
    // A value in the settings file takes one line, so a backslash followed by the letter n marks a
    // break there. Each such pair becomes a real line feed.
    box.setInformativeText(credits.split(QStringLiteral("\\n")).join(u'\n'));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

void MainWindow::showSearchWindow()
{
    if (!searchWindow_) {
        // Made once and then kept, so later calls only bring it forward. The window gets
        // askSetting() as a callback and so can ask for a missing setting without knowing the main
        // window.
        searchWindow_ = std::make_unique<SearchWindow>(
            playlist_, context_.dataFolder,
            [this](const QString &key, const QString &prompt) { return askSetting(key, prompt); });
        searchWindow_->setWindowIcon(windowIcon());
        // addAndPlay() has a text and a byte form, so the overload must be named. The byte form
        // stores the search result's bytes as they are, without a conversion through QString.
        connect(searchWindow_.get(), &SearchWindow::playRequested, this,
                qOverload<const QByteArray &, const QByteArray &>(&MainWindow::addAndPlay));
        searchWindow_->loadDownloadList();
    }
    searchWindow_->show();
    searchWindow_->raise();
    searchWindow_->activateWindow();
}

void MainWindow::showPlaylistWindow()
{
    if (!playlistWindow_) {
        playlistWindow_ = std::make_unique<PlaylistWindow>(playlist_, queue_, edits_, settingsPath());
        playlistWindow_->setWindowIcon(windowIcon());
        playlistWindow_->readSettings();
        // Titles, lengths and the rest are read in the background, the rows
        // on screen first, and kept for the next run in the cache folder.
        songFacts_ = new SongFactsStore(context_.cacheFolder + QStringLiteral("songfacts"), encodings_, this);
        // The callbacks hold the store's pointer and can do so for the window's whole life: the
        // store is a child of this widget, and children are deleted after the members,
        // playlistWindow_ among them.
        SongFactsStore *facts = songFacts_;
        playlistWindow_->setFacts([facts](const QString &address) { return facts->facts(address); },
                                  [facts](const QStringList &addresses, bool first) {
                                      if (first)
                                          facts->requestFirst(addresses);
                                      else
                                          facts->requestLater(addresses);
                                  });
        connect(facts, &SongFactsStore::factsKnown, playlistWindow_.get(), &PlaylistWindow::factsKnown);
        // Calling an empty std::function would throw, hence the test. It runs with the facts
        // already connected and before show(), so what it adds is there at the first sight.
        if (preparePlaylistWindow)
            preparePlaylistWindow(playlistWindow_.get());
    }
    playlistWindow_->show();
    playlistWindow_->raise();
    playlistWindow_->activateWindow();
}

void MainWindow::printLyrics()
{
    if (lyricsPanel_->isEmpty()) {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Lumora"), QStringLiteral("歌词栏里无内容"),
                        QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("messageBox"));
        box.exec();
        return;
    }
    // The panel can hold lyrics while no entry is selected; there is then no song name to print
    // them under.
    const int i = selectedIndex();
    if (i < 0)
        return;
    guarded(this, [&] {
        const QString name = playlist_->name(i);
        const QStringList lines = lyricsPanel_->lyricsLines();
        // A replacement takes over completely: the print module is not even looked up when one is
        // set.
        if (printLyricsTo)
            printLyricsTo(name, lines);
        else
            module<LyricsPrintModule>().printOnDefaultPrinter(name, lines);
    });
}

void MainWindow::searchLyricsOnWeb()
{
    const int i = selectedIndex();
    if (i < 0)
        return;
    // Copied before askSetting(), which may put a question to the user. The list can change while
    // that is open, and row i might then be another song.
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
    // The editor stays open while the list goes on changing, so it gets an index that follows the
    // entry. The same index comes back to applyTrackEdit() on confirm.
    const QPersistentModelIndex entry(playlist_->index(i));
    QString lyrics;
    std::optional<qint64> record;
    if (entry == lyricsSource_->entry()) {
        lyrics = lyricsSource_->lyrics(); // as stored: the panel shows it with LF breaks and plain spaces
        record = lyrics_->currentRecord();
    } else {
        // The panel shows another entry's lyrics (this one was selected by
        // the program, without a lookup): the editor gets this entry's own.
        guarded(this, [&] {
            // When nothing is found or the lookup fails, lyrics stays empty and record unset, and
            // the editor opens all the same, so the name and address can still be edited.
            const auto found = lyrics_->find(playlist_->name(i));
            if (found) {
                record = found->first;
                lyrics = found->second;
            }
        });
    }
    if (!trackEditor_) {
        trackEditor_ = std::make_unique<TrackEditor>(queue_, playlist_, lyrics_.get());
        trackEditor_->setWindowIcon(windowIcon());
        // The editor is reused for other songs, so this handler takes the entry and record as
        // arguments. Capturing the locals of this call would tie each later edit to the first
        // song.
        trackEditor_->applyEdit = [this](const QPersistentModelIndex &edited, const TrackEdit &edit,
                                         std::optional<qint64> editedRecord) {
            return applyTrackEdit(edited, edit, editedRecord);
        };
        trackEditor_->shownLyricsOf = [this](const QPersistentModelIndex &edited) {
            return lyricsPanel_->shownLyricsOf(edited);
        };
    }
    // The record travels through the editor and back to applyTrackEdit(), so the lyrics are saved
    // to the record they were read from even if the panel has moved on to another song.
    trackEditor_->open(entry, playlist_->name(i), playlist_->address(i), lyrics, record);
}

void MainWindow::mailSelectedSong()
{
    const int i = selectedIndex();
    if (i < 0)
        return;
    guarded(this, [&] {
        const auto &mail = module<SongMailModule>();
        // Tested inside guarded(): if create() throws, songMailDialog_ stays empty and the next
        // call tries again. This class knows the dialog only as a QWidget, so filling and opening
        // it goes through the module.
        if (!songMailDialog_) {
            songMailDialog_.reset(mail.create(settingsPath()));
            songMailDialog_->setWindowIcon(windowIcon());
        }
        mail.open(songMailDialog_.get(), playlist_->name(i), playlist_->address(i), lyricsPanel_->currentLyrics());
    });
}

bool MainWindow::applyTrackEdit(const QPersistentModelIndex &entry, const TrackEdit &edit, std::optional<qint64> record)
{
    // The song may have been deleted while its editor was open. Returning false keeps the editor
    // up, so the typed text is not lost.
    if (!entry.isValid()) {
        showErrorBox(this, QStringLiteral("这首歌已不在播放列表中"));
        return false;
    }
    // Taken now and not when the editor was opened, since rows may have moved in between.
    const int row = entry.row();
    if (edit.entryChanged)
        playlist_->setEntry(row, edit.name, edit.address);
    // Nothing to store counts as success and lets the editor close. An empty text is not written,
    // so clearing the lyrics field leaves the stored record as it was.
    if (edit.lyrics.isEmpty() || !edit.recordChanged)
        return true;
    bool saved = false;
    guarded(this, [&] {
        // Saving through the source is right only while the panel still shows this very record. If
        // the editor was opened for row 3 and row 5 has since been selected, the row test fails
        // and the text goes straight to the store under its own record.
        if (entry == lyricsSource_->entry() && row == selectedIndex() && record == lyrics_->currentRecord())
            lyricsSource_->save(edit.name, edit.lyrics);
        else
            lyrics_->saveRecord(record, edit.name, edit.lyrics); // another song is on the panel: leave it
        // The last step inside guarded(), so a save that throws never gets here; saved stays false
        // and the editor remains open.
        saved = true;
    });
    return saved;
}

} // namespace lumora
