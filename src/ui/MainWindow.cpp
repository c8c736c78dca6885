#include "ui/MainWindow.h"

#include "app/DesktopIntegration.h"
#include "app/IniFile.h"
#include "lyrics/LyricsPrint.h"
#include "lyrics/LyricsSearch.h"
#include "lyrics/LyricsStore.h"
#include "playlist/ListFile.h"
#include "playlist/MpvPlayer.h"
#include "playlist/PlaylistModel.h"
#include "skin/SkinData.h"
#include "skin/SkinFrame.h"
#include "ui/CaptionPanel.h"
#include "ui/SearchWindow.h"
#include "ui/ErrorBox.h"
#include "ui/MemoLines.h"
#include "ui/SettingPrompt.h"
#include "ui/PlaylistBox.h"
#include "ui/TrackEditor.h"
#include "ui/SongMailDialog.h"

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
    {"N1", QStringLiteral("紫罗兰"), "SymbiOS"},         {"N11", QStringLiteral("粉红色的回忆"), "SymbiOS2"},
    {"N13", QStringLiteral("蓝调情人"), "mosphere"},     {"N14", QStringLiteral("现代气息"), "x-pulse"},
    {"N20", QStringLiteral("淡紫色的梦"), "winxpsteel"},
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
    , RealAudio1(player ? player : new MpvPlayer(this))
    , playlist_(new PlaylistModel(this))
    // The database is looked for in the working folder first, so a copy
    // there wins, then beside the program.
    , lyrics_(std::make_unique<LyricsStore>(QStringList{QDir::current().filePath(QStringLiteral("geci.mdb")),
                                                       context_.programFolder + QStringLiteral("geci.mdb")}))
{
    setObjectName(QStringLiteral("Form1"));
    if (!RealAudio1->parent())
        RealAudio1->setParent(this);
    buildWindow();
    buildMenus();

    connect(RealAudio1, &Player::stateChange, this, &MainWindow::RealAudio1StateChange);
    connect(RealAudio1, &Player::playStateChange, this, &MainWindow::RealAudio1PlayStateChange);
    connect(RealAudio1, &Player::positionChange, this, &MainWindow::RealAudio1PositionChange);
    connect(RealAudio1, &Player::buffering, this, &MainWindow::RealAudio1Buffering);
    connect(RealAudio1, &Player::contacting, this, &MainWindow::RealAudio1Contacting);
    connect(RealAudio1, &Player::errorMessage, this, &MainWindow::RealAudio1ErrorMessage);
}

MainWindow::~MainWindow() = default;

void MainWindow::buildWindow()
{
    setWindowTitle(QStringLiteral("Lumora"));
    bsBusinessSkinForm1 = new SkinFrame(this, SkinFrame::SystemMenu | SkinFrame::MinimizeButton |
                                                  SkinFrame::RollUpButton | SkinFrame::TrayButton);
    bsBusinessSkinForm1->setFixedClientSize({ClientWidth, ClientHeight});
    QWidget *client = bsBusinessSkinForm1->client();

    bsSkinMainMenuBar1 = new QMenuBar(client);
    bsSkinMainMenuBar1->setObjectName(QStringLiteral("bsSkinMainMenuBar1"));
    bsSkinMainMenuBar1->setFixedHeight(MenuBarHeight);

    // Player panel: play, stop and the position bar.
    auto *controls = new QWidget;
    bsSkinButton2 = new QPushButton(QStringLiteral("＞"), controls);
    bsSkinButton2->setObjectName(QStringLiteral("bsSkinButton2"));
    bsSkinButton2->setGeometry(8, 6, 27, 23);
    bsSkinButton1 = new QPushButton(QStringLiteral("■"), controls);
    bsSkinButton1->setObjectName(QStringLiteral("bsSkinButton1"));
    bsSkinButton1->setGeometry(39, 6, 27, 23);
    bsSkinTrackBar2 = new QSlider(Qt::Horizontal, controls);
    bsSkinTrackBar2->setObjectName(QStringLiteral("bsSkinTrackBar2"));
    bsSkinTrackBar2->setGeometry(77, 8, 156, 20);
    bsSkinTrackBar2->setRange(0, 100);
    bsSkinTrackBar2->setValue(0);
    bsSkinTrackBar2->setEnabled(false);
    bsSkinTrackBar2->installEventFilter(this);
    connect(bsSkinButton2, &QPushButton::clicked, this, &MainWindow::bsSkinButton2Click);
    connect(bsSkinButton1, &QPushButton::clicked, this, &MainWindow::bsSkinButton1Click);
    QFrame *bfq = captionPanel(client, "bfq", QStringLiteral("播放器"), controls);
    bfq->setFixedHeight(PlayerPanelHeight);

    bsSkinListBox1 = new PlaylistBox;
    bsSkinListBox1->setObjectName(QStringLiteral("bsSkinListBox1"));
    bsSkinListBox1->setCaption(ListCaption);
    bsSkinListBox1->setModel(playlist_);
    connect(bsSkinListBox1, &PlaylistBox::listBoxClick, this, &MainWindow::bsSkinListBox1ListBoxClick);
    connect(bsSkinListBox1, &PlaylistBox::listBoxDblClick, this, &MainWindow::bsSkinListBox1ListBoxDblClick);

    // The lyrics panel: a read-only memo under the playlist.
    bsSkinDBMemo1 = new QPlainTextEdit;
    bsSkinDBMemo1->setObjectName(QStringLiteral("bsSkinDBMemo1"));
    bsSkinDBMemo1->setReadOnly(true);
    bsSkinDBMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFrame *gcs = captionPanel(nullptr, "gcs", QStringLiteral("歌词"), bsSkinDBMemo1);

    bsSkinSplitter1 = new QSplitter(Qt::Vertical, client);
    bsSkinSplitter1->setObjectName(QStringLiteral("bsSkinSplitter1"));
    bsSkinSplitter1->setHandleWidth(SplitterHeight);
    bsSkinSplitter1->setChildrenCollapsible(false);
    bsSkinSplitter1->addWidget(bsSkinListBox1);
    bsSkinSplitter1->addWidget(gcs);
    bsSkinListBox1->setMinimumHeight(SplitterHeight);
    gcs->setMinimumHeight(SplitterHeight);
    const int rest = ClientHeight - MenuBarHeight - PlayerPanelHeight - PlaylistHeight - SplitterHeight - StatusHeight;
    bsSkinSplitter1->setSizes({PlaylistHeight, rest});

    auto *bsSkinPanel10 = new QFrame(client);
    bsSkinPanel10->setObjectName(QStringLiteral("bsSkinPanel10"));
    bsSkinPanel10->setFixedHeight(StatusHeight);
    status = new QLabel(bsSkinPanel10);
    status->setObjectName(QStringLiteral("status"));
    status->setGeometry(4, 0, StatusWidth, StatusHeight);

    auto *layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bsSkinMainMenuBar1);
    layout->addWidget(bfq);
    layout->addWidget(bsSkinSplitter1, 1);
    layout->addWidget(bsSkinPanel10);
}

void MainWindow::buildMenus()
{
    QMenu *fileMenu = bsSkinMainMenuBar1->addMenu(QStringLiteral("&F.文件"));
    fileMenu->setObjectName(QStringLiteral("fileMenu"));
    connect(addItem(fileMenu, "Noskin1", QStringLiteral("新建列表文件")), &QAction::triggered, this,
            &MainWindow::Noskin1Click);
    connect(addItem(fileMenu, "N9", QStringLiteral("打开列表文件")), &QAction::triggered, this, &MainWindow::N9Click);
    connect(addItem(fileMenu, "N10", QStringLiteral("保存列表文件")), &QAction::triggered, this, &MainWindow::N10Click);
    addSeparator(fileMenu, "N23");
    connect(addItem(fileMenu, "CloseItem", QStringLiteral("关闭")), &QAction::triggered, this, &MainWindow::CloseItemClick);

    QMenu *functionMenu = bsSkinMainMenuBar1->addMenu(QStringLiteral("&S.功能"));
    functionMenu->setObjectName(QStringLiteral("functionMenu"));
    connect(addItem(functionMenu, "NewItem", QStringLiteral("歌曲搜索")), &QAction::triggered, this,
            &MainWindow::NewItemClick);
    connect(addItem(functionMenu, "N8", QStringLiteral("歌词搜索")), &QAction::triggered, this, &MainWindow::N8Click);
    addSeparator(functionMenu, "N7");
    auto *modes = new QActionGroup(this);
    N18 = addItem(functionMenu, "N18", QStringLiteral("顺序播放"));
    N19 = addItem(functionMenu, "N19", QStringLiteral("随机播放"));
    N17 = addItem(functionMenu, "N17", QStringLiteral("单曲循环"));
    for (QAction *mode : {N18, N19, N17}) {
        mode->setCheckable(true);
        modes->addAction(mode);
    }
    N18->setChecked(true);
    connect(N18, &QAction::triggered, this, &MainWindow::N18Click);
    connect(N19, &QAction::triggered, this, &MainWindow::N19Click);
    connect(N17, &QAction::triggered, this, &MainWindow::N17Click);
    addSeparator(functionMenu, "N16");
    connect(addItem(functionMenu, "N26", QStringLiteral("歌词打印")), &QAction::triggered, this, &MainWindow::N26Click);

    // "皮肤更换" opens its submenu when pointed at; only its shortcut runs
    // its own action, the open dialog.
    QMenu *skins = functionMenu->addMenu(QStringLiteral("皮肤更换"));
    skins->setObjectName(QStringLiteral("skinMenu"));
    QAction *LoadSkinItem = skins->menuAction();
    LoadSkinItem->setObjectName(QStringLiteral("LoadSkinItem"));
    LoadSkinItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    LoadSkinItem->setShortcutContext(Qt::WindowShortcut);
    addAction(LoadSkinItem);
    connect(LoadSkinItem, &QAction::triggered, this, &MainWindow::LoadSkinItemClick);
    auto *skinGroup = new QActionGroup(this);
    for (const auto &[name, caption, folder] : SkinItems) {
        QAction *item = addItem(skins, name, caption);
        item->setCheckable(false); // radio items that nothing ever checks
        skinGroup->addAction(item);
        connect(item, &QAction::triggered, this, [this, folder = folder] { chooseSkin(folder); });
    }

    QMenu *helpMenu = bsSkinMainMenuBar1->addMenu(QStringLiteral("&H.帮助"));
    helpMenu->setObjectName(QStringLiteral("helpMenu"));
    connect(addItem(helpMenu, "AboutItem", QStringLiteral("使用说明")), &QAction::triggered, this,
            &MainWindow::AboutItemClick);
    connect(addItem(helpMenu, "N24", QStringLiteral("网站")), &QAction::triggered, this, &MainWindow::N24Click);
    connect(addItem(helpMenu, "HomeItem", QStringLiteral("关于")), &QAction::triggered, this, &MainWindow::HomeItemClick);

    bsSkinPopupMenu1 = new QMenu(this);
    bsSkinPopupMenu1->setObjectName(QStringLiteral("bsSkinPopupMenu1"));
    connect(addItem(bsSkinPopupMenu1, "N21", QStringLiteral("新建列表文件")), &QAction::triggered, this,
            &MainWindow::N21Click);
    connect(addItem(bsSkinPopupMenu1, "N4", QStringLiteral("打开列表文件")), &QAction::triggered, this,
            &MainWindow::N4Click);
    connect(addItem(bsSkinPopupMenu1, "N5", QStringLiteral("保存列表文件")), &QAction::triggered, this,
            &MainWindow::N5Click);
    addSeparator(bsSkinPopupMenu1, "N6");
    connect(addItem(bsSkinPopupMenu1, "N3", QStringLiteral("编辑曲目信息")), &QAction::triggered, this,
            &MainWindow::N3Click);
    connect(addItem(bsSkinPopupMenu1, "delete1", QStringLiteral("删除当前曲目")), &QAction::triggered, this,
            &MainWindow::delete1Click);
    connect(addItem(bsSkinPopupMenu1, "N2", QStringLiteral("删除全部曲目")), &QAction::triggered, this,
            &MainWindow::N2Click);
    addSeparator(bsSkinPopupMenu1, "N15");
    connect(addItem(bsSkinPopupMenu1, "Email1", QStringLiteral("Email送歌")), &QAction::triggered, this,
            &MainWindow::Email1Click);
    bsSkinListBox1->listBox()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(bsSkinListBox1->listBox(), &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        bsSkinPopupMenu1->popup(bsSkinListBox1->listBox()->viewport()->mapToGlobal(at));
    });
}

QString MainWindow::settingsPath() const
{
    return context_.programFolder + QStringLiteral("lumora.ini");
}

QString MainWindow::iconPath() const
{
    return context_.programFolder + QStringLiteral("lumora.svg");
}

void MainWindow::FormCreate()
{
    const IniFile ini(settingsPath());
    const int top = ini.readInteger(SetupSection, QStringLiteral("top"), DesignedTop);
    const int left = ini.readInteger(SetupSection, QStringLiteral("left"), DesignedLeft);
    // An empty path is no path: it falls back to the default like a missing key.
    skin_ = ini.readString(SetupSection, QStringLiteral("skin"), QString());
    if (skin_.isEmpty())
        skin_ = context_.programFolder + QStringLiteral("symbios/skin.ini");
    lbfile_ = ini.readString(SetupSection, QStringLiteral("lbfile"), QString());
    if (lbfile_.isEmpty())
        lbfile_ = context_.programFolder + QStringLiteral("my.lpl");
    install_ = ini.readString(SetupSection, QStringLiteral("install"), QStringLiteral("n"));

    loadSkin(skin_);
    move(left, top);

    if (install_ == QStringLiteral("n"))
        runFirstRunSteps();

    playing_ = false;
    dragging_ = false;

    listDialogFolder_ = context_.programFolder;

    const QString argument = context_.arguments.value(0);
    if (!argument.isEmpty()) {
        lbfile_ = argument;
        openStartList(argument);
    } else if (listFileExists(lbfile_)) {
        openStartList(lbfile_);
    }
}

void MainWindow::loadSkin(const QString &path)
{
    guarded(this, [&path] { applySkin(loadSkinFile(path)); });
}

void MainWindow::runFirstRunSteps()
{
    guarded(this, [this] { makelink(context_.programPath, context_.programFolder, iconPath()); });
#ifdef Q_OS_WIN
    const QString icon = context_.programPath + QStringLiteral(",1");
#else
    const QString icon = iconPath();
#endif
    guarded(this, [this, &icon] {
        regtype(QStringLiteral(".lpl"), QStringLiteral("lumorafile"), QStringLiteral("Lumora列表文件"), icon,
                context_.programPath);
    });
}

void MainWindow::openStartList(const QString &path)
{
    guarded(this, [this, &path] { loadlb(path); });
    // At start the caption shows the file name with its extension.
    bsSkinListBox1->setCaption(ListCaption + QStringLiteral(" - ") + fileNamePart(path));
    if (playlist_->count() > 0) {
        bsSkinListBox1->setItemIndex(0);
        loadgc(playlist_->name(0));
    }
}

void MainWindow::loadgc(const QString &name)
{
    emit lyricsLookupRequested(name);
    // Every caller looks up the entry selected at that moment.
    lyricsEntry_ = QPersistentModelIndex(playlist_->index(selectedIndex()));
    bsSkinDBMemo1->clear();
    guarded(this, [&] { showLyrics(lyrics_->lookup(name)); });
}

void MainWindow::savegc(const QString &name, const QString &lyrics)
{
    lyrics_->save(name, lyrics);
    showLyrics(lyrics);
}

void MainWindow::showLyrics(const QString &lyrics)
{
    // Stored lyrics break their lines with CR LF; the memo keeps bare LF.
    QString text = lyrics;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    bsSkinDBMemo1->setPlainText(text);
}

QString MainWindow::currentLyrics() const
{
    return bsSkinDBMemo1->toPlainText().replace(u'\n', QStringLiteral("\r\n"));
}

QStringList MainWindow::lyricsLines() const
{
    return displayedLines(bsSkinDBMemo1);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!shutDown_) {
        shutDown_ = true;
        FormCloseQuery();
        emit closed();
    }
    event->accept();
}

void MainWindow::FormCloseQuery()
{
    // A failed settings write is reported, but the playlist is still saved
    // and the program still ends.
    guarded(this, [this] {
        IniFile ini(settingsPath());
        ini.writeInteger(SetupSection, QStringLiteral("top"), y());
        ini.writeInteger(SetupSection, QStringLiteral("left"), x());
        ini.writeString(SetupSection, QStringLiteral("skin"), skin_);
        if (playlist_->count() > 0)
            ini.writeString(SetupSection, QStringLiteral("lbfile"), lbfile_);
        if (install_ == QStringLiteral("n"))
            ini.writeString(SetupSection, QStringLiteral("install"), QStringLiteral("y"));
    });
    guarded(this, [this] { savelb(lbfile_); });
    // Downloads finish while the search window is open or hidden: their
    // rows are kept at the end of the run, not only when it is closed.
    if (childForm_)
        childForm_->FormCloseQuery();
}

void MainWindow::CloseItemClick()
{
    close();
}

int MainWindow::selectedIndex() const
{
    return bsSkinListBox1->itemIndex();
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
    bsSkinListBox1->setCaption(ListCaption + QStringLiteral(" - ") + name);
}

void MainWindow::savelb(const QString &path)
{
    writeListFile(path, playlist_->entries());
}

void MainWindow::loadlb(const QString &path)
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

void MainWindow::addlb(const QString &name, const QString &address)
{
    playlist_->append(name, address);
}

void MainWindow::addlbplay(const QString &name, const QString &address)
{
    addlb(name, address);
    bsSkinListBox1->setItemIndex(playlist_->count() - 1);
    bsSkinListBox1ListBoxDblClick();
}

void MainWindow::N21Click()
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
        savelb(lbfile_);
        playlist_->clear();
        lbfile_ = name + QStringLiteral(".lpl");
        setListCaption(name);
    });
}

void MainWindow::N4Click()
{
    QFileDialog *od = listDialog(OD, "OD", QFileDialog::AcceptOpen);
    if (od->exec() != QDialog::Accepted)
        return;
    const QString path = od->selectedFiles().value(0);
    guarded(this, [this, &path] {
        savelb(lbfile_);
        playlist_->clear();
        loadlb(path);
        lbfile_ = path;
        setListCaption(listTitle(lbfile_));
    });
}

void MainWindow::N5Click()
{
    QFileDialog *sd = listDialog(SD, "SD", QFileDialog::AcceptSave);
    if (sd->exec() != QDialog::Accepted)
        return;
    const QString path = sd->selectedFiles().value(0);
    guarded(this, [this, &path] {
        savelb(path);
        lbfile_ = path;
        setListCaption(listTitle(lbfile_));
    });
}

void MainWindow::delete1Click()
{
    const int i = selectedIndex();
    if (i < 0)
        return;
    playlist_->removeAt(i);
    bsSkinListBox1->setItemIndex(i < playlist_->count() ? i : -1);
}

void MainWindow::N2Click()
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("确认"), QStringLiteral("是否真的要全部删除?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("confirmBox"));
    if (box.exec() == QMessageBox::Yes)
        playlist_->clear();
}

void MainWindow::bsSkinListBox1ListBoxClick()
{
    const int i = selectedIndex();
    if (i >= 0)
        loadgc(playlist_->name(i));
}

void MainWindow::bsSkinListBox1ListBoxDblClick()
{
    const int i = selectedIndex();
    if (i < 0)
        return; // nothing selected: nothing to start
    RealAudio1->setSource(playlist_->address(i));
    playing_ = false;
}

void MainWindow::bsSkinButton2Click()
{
    const int i = selectedIndex();
    if (i < 0)
        return;
    RealAudio1->setSource(playlist_->address(i));
    playing_ = false;
    RealAudio1->play();
}

void MainWindow::bsSkinButton1Click()
{
    RealAudio1->stop();
    playing_ = false;
    setStatus(QString());
    bsSkinTrackBar2->setValue(0);
    bsSkinTrackBar2->setEnabled(false);
}

void MainWindow::bsSkinTrackBar2MouseDown()
{
    dragging_ = true;
}

void MainWindow::bsSkinTrackBar2MouseUp()
{
    RealAudio1->seek(static_cast<int>(RealAudio1->length() / 100.0 * bsSkinTrackBar2->value()));
    dragging_ = false;
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == bsSkinTrackBar2 && bsSkinTrackBar2->isEnabled()) {
        if (event->type() == QEvent::MouseButtonPress) {
            bsSkinTrackBar2MouseDown();
            // A press on the groove puts the bar there, not a page further.
            auto *press = static_cast<QMouseEvent *>(event);
            QStyleOptionSlider option;
            option.initFrom(bsSkinTrackBar2);
            option.orientation = Qt::Horizontal;
            option.minimum = bsSkinTrackBar2->minimum();
            option.maximum = bsSkinTrackBar2->maximum();
            option.sliderPosition = bsSkinTrackBar2->value();
            const QRect handle = bsSkinTrackBar2->style()->subControlRect(QStyle::CC_Slider, &option,
                                                                          QStyle::SC_SliderHandle, bsSkinTrackBar2);
            if (!handle.contains(press->position().toPoint())) {
                const int span = bsSkinTrackBar2->width() - handle.width();
                const int x = qRound(press->position().x()) - handle.width() / 2;
                bsSkinTrackBar2->setValue(QStyle::sliderValueFromPosition(0, 100, x, span));
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            bsSkinTrackBar2MouseUp();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::RealAudio1PlayStateChange(int newState)
{
    if (newState != Player::Playing)
        return;
    playing_ = true;
    setStatus(QStringLiteral("播放中..."));
    bsSkinTrackBar2->setEnabled(true);
}

void MainWindow::RealAudio1StateChange(int oldState, int newState)
{
    Q_UNUSED(oldState);
    if (newState != Player::Stopped || !playing_)
        return;
    const int n = playlist_->count();
    if (N18->isChecked()) {
        if (n == 0)
            return; // the list was emptied while the song played
        const int i = selectedIndex();
        bsSkinListBox1->setItemIndex(i < n - 1 ? i + 1 : 0);
    } else if (N19->isChecked()) {
        // With fewer than two entries no pick can differ from the last one:
        // the only entry plays again, an empty list plays nothing.
        if (n == 0)
            return;
        int r = 0;
        if (n > 1) {
            do {
                r = static_cast<int>(QRandomGenerator::global()->bounded(n));
            } while (r == lastpick_);
        }
        bsSkinListBox1->setItemIndex(r);
        lastpick_ = r;
    } else {
        return;
    }
    bsSkinListBox1ListBoxDblClick();
    setStatus(QString());
    loadgc(playlist_->name(selectedIndex()));
}

void MainWindow::RealAudio1PositionChange(int pos, int len)
{
    // Single repeat starts the clip again within its last second; a clip of
    // unknown length is left to play out.
    if (N17->isChecked() && len > 0 && pos >= len - 1000)
        RealAudio1->seek(0);
    if (len != 0 && !dragging_)
        bsSkinTrackBar2->setValue(static_cast<int>(static_cast<double>(pos) / len * 100));
}

void MainWindow::RealAudio1Buffering(int flags, int percentage)
{
    Q_UNUSED(flags);
    setStatus(QStringLiteral("正在缓冲") + QString::number(percentage) + u'%');
}

void MainWindow::RealAudio1Contacting()
{
    setStatus(QStringLiteral("正在连接..."));
}

void MainWindow::RealAudio1ErrorMessage()
{
    setStatus(QString());
}

QString MainWindow::statusText() const
{
    return status->text();
}

void MainWindow::setStatus(const QString &text)
{
    status->setText(text);
}

void MainWindow::N18Click()
{
    N18->setChecked(true);
}

void MainWindow::N19Click()
{
    N19->setChecked(true);
}

void MainWindow::N17Click()
{
    N17->setChecked(true);
}

void MainWindow::chooseSkin(const char *folder)
{
    skin_ = context_.programFolder + QLatin1String(folder) + QStringLiteral("/skin.ini");
    loadSkin(skin_);
}

void MainWindow::LoadSkinItemClick()
{
    // A skin picked this way lasts for the run; the remembered one stays.
    QFileDialog *od = listDialog(OD, "OD", QFileDialog::AcceptOpen);
    if (od->exec() != QDialog::Accepted)
        return;
    loadSkin(od->selectedFiles().value(0));
}

void MainWindow::AboutItemClick()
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

void MainWindow::N24Click()
{
    const QString site = askSetting(QStringLiteral("ProductSiteLink"), QStringLiteral("网站地址:"));
    if (!site.isEmpty())
        QDesktopServices::openUrl(QUrl::fromUserInput(site));
}

void MainWindow::HomeItemClick()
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

void MainWindow::NewItemClick()
{
    if (!childForm_) {
        childForm_ = std::make_unique<SearchWindow>(this);
        childForm_->FormCreate();
    }
    childForm_->show();
    childForm_->raise();
    childForm_->activateWindow();
}

void MainWindow::N26Click()
{
    if (bsSkinDBMemo1->document()->isEmpty()) {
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

void MainWindow::N8Click()
{
    const int i = selectedIndex();
    if (i < 0)
        return;
    const QString name = playlist_->name(i);
    const QString site = askSetting(QStringLiteral("LyricsSearchSite"), QStringLiteral("歌词搜索网站地址:"));
    if (!site.isEmpty())
        QDesktopServices::openUrl(lyricsSearchUrl(site, name));
}

void MainWindow::N3Click()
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
    if (!xinxiForm_)
        xinxiForm_ = std::make_unique<TrackEditor>(this);
    xinxiForm_->open(entry, playlist_->name(i), playlist_->address(i), lyrics, record);
}

void MainWindow::Email1Click()
{
    const int i = selectedIndex();
    if (i < 0)
        return;
    if (!form2_) {
        form2_ = std::make_unique<SongMailDialog>(settingsPath());
        form2_->setWindowIcon(windowIcon());
    }
    form2_->open(playlist_->name(i), playlist_->address(i), currentLyrics());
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
            savegc(name, lyrics);
        else
            lyrics_->saveRecord(record, name, lyrics); // another song is on the panel: leave it
        saved = true;
    });
    return saved;
}

} // namespace lumora
