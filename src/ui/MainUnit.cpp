/*
 * Runs a playlist window: it builds the menus and list box, restores settings and the last list at
 * start, and saves both at close. The creator calls the constructor, connects to the signals, then
 * calls FormCreate(), which can already emit a lyrics request. Menu commands and list box events
 * act on one shared playlist model, and lbfile_ names the file that model is saved to. List file
 * errors are thrown by savelb and loadlb and reported by the guarded() call around them, which
 * also skips the rest of that command. Playing and lyrics are left to whoever listens to the
 * signals.
 */
#include "ui/MainUnit.h"

#include "app/DesktopIntegration.h"
#include "app/IniFile.h"
#include "playlist/ListFile.h"
#include "playlist/PlaylistModel.h"
#include "ui/ErrorBox.h"
#include "ui/SkinListBox.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QVBoxLayout>

namespace lumora {

namespace {

// FormCreate reads and FormCloseQuery writes under this one section name, so a change here loses
// the settings already stored.
const QString SetupSection = QStringLiteral("Setup");
const QString ListCaption = QStringLiteral("播放列表");

// The position used when the settings file has no "top" or "left" key.
constexpr int DesignedTop = 87;
constexpr int DesignedLeft = 349;
constexpr int ClientWidth = 251;
constexpr int ClientHeight = 428;

// Returns the action so that the caller can connect it in the same expression.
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

TForm1::TForm1(StartupContext context, QWidget *parent)
    : QWidget(parent), context_(std::move(context)), playlist_(new PlaylistModel(this))
{
    setObjectName(QStringLiteral("Form1"));
    buildWindow();
}

TForm1::~TForm1() = default;

// Needs playlist_ to exist already, since the list box is given it as its model here.
void TForm1::buildWindow()
{
    setWindowTitle(QStringLiteral("Lumora"));
    setFixedSize(ClientWidth, ClientHeight);

    bsSkinMainMenuBar1 = new QMenuBar(this);
    bsSkinMainMenuBar1->setObjectName(QStringLiteral("bsSkinMainMenuBar1"));
    QMenu *fileMenu = bsSkinMainMenuBar1->addMenu(QStringLiteral("&F.文件"));
    fileMenu->setObjectName(QStringLiteral("fileMenu"));
    connect(addItem(fileMenu, "Noskin1", QStringLiteral("新建列表文件")), &QAction::triggered, this,
            &TForm1::Noskin1Click);
    connect(addItem(fileMenu, "N9", QStringLiteral("打开列表文件")), &QAction::triggered, this, &TForm1::N9Click);
    connect(addItem(fileMenu, "N10", QStringLiteral("保存列表文件")), &QAction::triggered, this, &TForm1::N10Click);
    addSeparator(fileMenu, "N23");
    connect(addItem(fileMenu, "CloseItem", QStringLiteral("关闭")), &QAction::triggered, this, &TForm1::CloseItemClick);

    bsSkinListBox1 = new SkinListBox(this);
    bsSkinListBox1->setObjectName(QStringLiteral("bsSkinListBox1"));
    bsSkinListBox1->setCaption(ListCaption);
    bsSkinListBox1->setModel(playlist_);
    connect(bsSkinListBox1, &SkinListBox::listBoxClick, this, &TForm1::bsSkinListBox1ListBoxClick);
    connect(bsSkinListBox1, &SkinListBox::listBoxDblClick, this, &TForm1::bsSkinListBox1ListBoxDblClick);

    bsSkinPopupMenu1 = new QMenu(this);
    bsSkinPopupMenu1->setObjectName(QStringLiteral("bsSkinPopupMenu1"));
    connect(addItem(bsSkinPopupMenu1, "N21", QStringLiteral("新建列表文件")), &QAction::triggered, this,
            &TForm1::N21Click);
    connect(addItem(bsSkinPopupMenu1, "N4", QStringLiteral("打开列表文件")), &QAction::triggered, this,
            &TForm1::N4Click);
    connect(addItem(bsSkinPopupMenu1, "N5", QStringLiteral("保存列表文件")), &QAction::triggered, this,
            &TForm1::N5Click);
    addSeparator(bsSkinPopupMenu1, "N6");
    connect(addItem(bsSkinPopupMenu1, "delete1", QStringLiteral("删除当前曲目")), &QAction::triggered, this,
            &TForm1::delete1Click);
    connect(addItem(bsSkinPopupMenu1, "N2", QStringLiteral("删除全部曲目")), &QAction::triggered, this,
            &TForm1::N2Click);
    bsSkinListBox1->listBox()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(bsSkinListBox1->listBox(), &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // For a scrolling view Qt reports the menu position in viewport coordinates, so it is
        // mapped through the viewport and not through the list widget itself.
        bsSkinPopupMenu1->popup(bsSkinListBox1->listBox()->viewport()->mapToGlobal(at));
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bsSkinMainMenuBar1);
    // The stretch of 1 gives the list all the height that the menu bar leaves.
    layout->addWidget(bsSkinListBox1, 1);
}

// The name is appended directly, so programFolder must end with its separator: "/opt/lumora/"
// gives "/opt/lumora/lumora.ini".
QString TForm1::settingsPath() const
{
    return context_.programFolder + QStringLiteral("lumora.ini");
}

QString TForm1::iconPath() const
{
    return context_.programFolder + QStringLiteral("lumora.svg");
}

void TForm1::FormCreate()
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
    // A missing key reads as "n", which makes a start without settings a first run. The steps run
    // again at each start until a close has written "y".
    install_ = ini.readString(SetupSection, QStringLiteral("install"), QStringLiteral("n"));

    loadSkin(skin_);
    move(left, top);

    if (install_ == QStringLiteral("n"))
        runFirstRunSteps();

    playing_ = false;
    dragging_ = false;

    listDialogFolder_ = context_.programFolder;

    // value(0) yields an empty string when there are no arguments, so no size check is needed.
    const QString argument = context_.arguments.value(0);
    if (!argument.isEmpty()) {
        // The argument replaces the remembered path, so the save at close goes to this file.
        lbfile_ = argument;
        openStartList(argument);
    } else if (listFileExists(lbfile_)) {
        openStartList(lbfile_);
    }
}

void TForm1::loadSkin(const QString &path)
{
    // The skin engine is not part of the program yet; the path is kept in
    // skin_ and written back at close.
    Q_UNUSED(path);
}

void TForm1::runFirstRunSteps()
{
    // Each step has its own guarded() call, so a failure in the first is reported and the second
    // still runs.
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

// A failed load is reported inside guarded() and the method goes on, so the entries read before
// the error are still captioned, selected and used for the lyrics request.
void TForm1::openStartList(const QString &path)
{
    guarded(this, [this, &path] { loadlb(path); });
    // At start the caption shows the file name with its extension.
    bsSkinListBox1->setCaption(ListCaption + QStringLiteral(" - ") + fileNamePart(path));
    if (playlist_->count() > 0) {
        bsSkinListBox1->setItemIndex(0);
        loadgc(playlist_->name(0));
    }
}

void TForm1::loadgc(const QString &name)
{
    emit lyricsLookupRequested(name);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (!shutDown_) {
        // Set before saving because an error box runs its own event loop. A second close arriving
        // meanwhile is then accepted without saving again or emitting closed() twice.
        shutDown_ = true;
        FormCloseQuery();
        emit closed();
    }
    event->accept();
}

void TForm1::FormCloseQuery()
{
    // A failed settings write is reported, but the playlist is still saved
    // and the program still ends.
    guarded(this, [this] {
        IniFile ini(settingsPath());
        // y() and x() include the window frame just as move() does, so the values mean the same
        // point when FormCreate reads them back.
        ini.writeInteger(SetupSection, QStringLiteral("top"), y());
        ini.writeInteger(SetupSection, QStringLiteral("left"), x());
        ini.writeString(SetupSection, QStringLiteral("skin"), skin_);
        // With an empty playlist the stored path is left alone, so the next start returns to the
        // list remembered earlier.
        if (playlist_->count() > 0)
            ini.writeString(SetupSection, QStringLiteral("lbfile"), lbfile_);
        if (install_ == QStringLiteral("n"))
            ini.writeString(SetupSection, QStringLiteral("install"), QStringLiteral("y"));
    });
    guarded(this, [this] { savelb(lbfile_); });
}

void TForm1::CloseItemClick()
{
    // Goes through closeEvent, so the menu item saves exactly as closing the window does.
    close();
}

int TForm1::selectedIndex() const
{
    return bsSkinListBox1->itemIndex();
}

// The dialog is created on the first call and stored through the reference in OD or SD. Later
// calls return it at once and ignore the name and mode.
QFileDialog *TForm1::listDialog(QFileDialog *&dialog, const char *name, int acceptMode)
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
    // Applied only at creation, so FormCreate must have set the folder before a dialog is first
    // asked for.
    dialog->setDirectory(listDialogFolder_);
    return dialog;
}

void TForm1::setListCaption(const QString &name)
{
    bsSkinListBox1->setCaption(ListCaption + QStringLiteral(" - ") + name);
}

void TForm1::savelb(const QString &path)
{
    writeListFile(path, playlist_->entries());
}

// Appends to the playlist and does not clear it; a caller that wants to replace the list clears it
// first.
void TForm1::loadlb(const QString &path)
{
    // Declared outside the try block so that the handler can still reach the entries read before
    // the error.
    PlaylistEntries read;
    try {
        readListFile(path, read);
    } catch (const Error &) {
        playlist_->append(std::move(read));
        // Passes the same error on, so the caller's guarded() reports it after the partial list
        // has been added.
        throw;
    }
    playlist_->append(std::move(read));
}

void TForm1::addlb(const QString &name, const QString &address)
{
    playlist_->append(name, address);
}

void TForm1::addlbplay(const QString &name, const QString &address)
{
    addlb(name, address);
    // The new entry is the last one: after adding to four entries the count is 5 and row 4 is
    // selected. This must come before the next call, which starts whatever is selected.
    bsSkinListBox1->setItemIndex(playlist_->count() - 1);
    bsSkinListBox1ListBoxDblClick();
}

void TForm1::N21Click()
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
        // Saving comes first: if it throws, the clear is skipped and the old list and its path
        // stay in place.
        savelb(lbfile_);
        playlist_->clear();
        // Only the path changes here, "New" becoming "New.lpl"; the file is written by a later
        // save.
        lbfile_ = name + QStringLiteral(".lpl");
        setListCaption(name);
    });
}

void TForm1::N4Click()
{
    QFileDialog *od = listDialog(OD, "OD", QFileDialog::AcceptOpen);
    if (od->exec() != QDialog::Accepted)
        return;
    const QString path = od->selectedFiles().value(0);
    guarded(this, [this, &path] {
        // The current list is saved before it is cleared, so reopening the file that is already
        // open reads back the latest entries.
        savelb(lbfile_);
        playlist_->clear();
        loadlb(path);
        lbfile_ = path;
        setListCaption(listTitle(lbfile_));
    });
}

void TForm1::N5Click()
{
    QFileDialog *sd = listDialog(SD, "SD", QFileDialog::AcceptSave);
    if (sd->exec() != QDialog::Accepted)
        return;
    const QString path = sd->selectedFiles().value(0);
    guarded(this, [this, &path] {
        savelb(path);
        // Reached only when the save succeeded, so after a failure later saves still go to the
        // previous file.
        lbfile_ = path;
        setListCaption(listTitle(lbfile_));
    });
}

void TForm1::delete1Click()
{
    const int i = selectedIndex();
    if (i < 0)
        return;
    playlist_->removeAt(i);
    // Keeps the selection on the same row, now holding the following entry. With five entries,
    // deleting row 2 selects row 2 again, while deleting row 4 leaves a count of 4 and clears the
    // selection.
    bsSkinListBox1->setItemIndex(i < playlist_->count() ? i : -1);
}

void TForm1::N2Click()
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("确认"), QStringLiteral("是否真的要全部删除?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("confirmBox"));
    // Empties the model only; lbfile_ is kept and the file on disk stays as it is until the next
    // save.
    if (box.exec() == QMessageBox::Yes)
        playlist_->clear();
}

void TForm1::bsSkinListBox1ListBoxClick()
{
    const int i = selectedIndex();
    if (i >= 0)
        loadgc(playlist_->name(i));
}

// Also called directly by addlbplay, so it relies on the current selection and not on a mouse
// event. With nothing selected it emits nothing.
void TForm1::bsSkinListBox1ListBoxDblClick()
{
    // Starting the entry is the player's job; the window only names it.
    const int i = selectedIndex();
    if (i >= 0)
        emit playRequested(playlist_->address(i));
}

} // namespace lumora
