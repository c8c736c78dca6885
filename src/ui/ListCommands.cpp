/*
 * Runs the dialogs and questions around the playlist's list file and hands the work itself to the
 * session, the model and the import queue. Opening another list follows one path: the file is
 * checked and read, saveCurrentList() deals with the old list, then the session switches and
 * listNamed is emitted; a refusal, a cancel or an Error before the switch leaves the old list
 * current. Picked songs, folders and other players' playlists go through the import queue, and
 * rows inserted into the model are checked for addresses too long for a list file. The unattended_
 * flag replaces the save questions with fixed answers.
 */
#include "ui/ListCommands.h"

#include "core/Error.h"
#include "core/FileWrite.h"
#include "core/Paths.h"
#include "playlist/CommandLine.h"
#include "playlist/FileKind.h"
#include "playlist/ListFile.h"
#include "playlist/ListSession.h"
#include "playlist/PlaylistModel.h"
#include "playlist/PlaylistText.h"
#include "playlist/SongImport.h"
#include "ui/ErrorBox.h"

#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>

#include <cstdio>
#include <utility>

namespace lumora {

ListCommands::ListCommands(ListSession *session, PlaylistModel *list, SongImportQueue *imports, QWidget *window)
    : QObject(window), session_(session), list_(list), imports_(imports), window_(window)
{
    // Every way in (imports, the command line, drops, the other windows'
    // hand-overs) is an insertion into the model.
    connect(list_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { noteLongAddresses(first, last); });
}

void ListCommands::setDialogFolders(const QString &lists, const QString &songs)
{
    // A list dialog takes its folder when it is first built, so this has to run before the first
    // showing to have an effect there. The song dialogs are built anew each time and read their
    // folder at each showing.
    listDialogFolder_ = lists;
    songDialogFolder_ = songs;
}

// Builds the dialog on the first call and stores it through the reference to the member pointer,
// so later calls return the same object with its state kept. The mode travels as an int because
// the header only forward-declares QFileDialog and cannot name its nested enum.
QFileDialog *ListCommands::listDialog(QFileDialog *&dialog, const char *name, int acceptMode)
{
    if (dialog)
        return dialog;
    const auto mode = static_cast<QFileDialog::AcceptMode>(acceptMode);
    dialog = new QFileDialog(window_);
    dialog->setObjectName(QLatin1String(name));
    dialog->setAcceptMode(mode);
    dialog->setNameFilter(QStringLiteral("*.lpl"));
    dialog->setDefaultSuffix(QStringLiteral("lpl"));
    if (mode == QFileDialog::AcceptOpen) {
        // Other players' lists are opened too (added to the current list),
        // and any file can be picked (a skin's skin.ini).
        dialog->setNameFilters({QStringLiteral("*.lpl"), QStringLiteral("其他播放器的列表 (*.m3u *.m3u8 *.pls)"),
                                QStringLiteral("所有文件 (*)")});
        // A typed name that does not exist yet opens as an empty list.
        dialog->setFileMode(QFileDialog::AnyFile);
    } else {
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
    }
    dialog->setDirectory(listDialogFolder_);
    return dialog;
}

std::optional<QString> ListCommands::chooseFileToOpen()
{
    QFileDialog *od = listDialog(openDialog_, "openDialog", QFileDialog::AcceptOpen);
    // Each showing starts on list files, whatever filter was picked last.
    od->selectNameFilter(od->nameFilters().constFirst());
    if (od->exec() != QDialog::Accepted)
        return std::nullopt;
    // value(0) gives an empty string rather than failing if the selection is empty, so the result
    // can hold an empty path.
    return od->selectedFiles().value(0);
}

void ListCommands::newList()
{
    QInputDialog dialog(window_);
    dialog.setObjectName(QStringLiteral("newListDialog"));
    dialog.setWindowTitle(QStringLiteral("新列表名称"));
    dialog.setLabelText(QStringLiteral("新建"));
    dialog.setTextValue(QStringLiteral("New"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString name = dialog.textValue();
    // Saving comes first because the switch replaces the list. When the user cancels the save, or
    // it throws, neither the switch nor listNamed happens.
    guarded(window_, [this, &name] {
        if (!saveCurrentList())
            return;
        session_->switchToNew(name);
        emit listNamed(name);
    });
}

QString ListCommands::newListPath(const QString &name) const
{
    return session_->newListPath(name);
}

void ListCommands::openList()
{
    if (const std::optional<QString> path = chooseFileToOpen())
        openListFile(*path);
}

void ListCommands::openListFile(const QString &path)
{
    // Another player's playlist is added to the current list, never written.
    if (fileKind(path) == FileKind::PlaylistText) {
        // The position is the current row count, so the entries go in at the end. The last
        // argument is false here and true only for songs from a command line, where the first one
        // is to play.
        imports_->enqueue({fileSystemPath(path)}, list_->count(), false);
        return;
    }
    bool readOnly = false;
    // Besides deciding whether to go on, this fills readOnly, which the read below needs.
    if (!acceptListFile(path, readOnly))
        return;
    guarded(window_, [this, &path, readOnly] {
        // The new list is read before anything changes, so one that cannot
        // be read leaves the current list current and its file whole.
        ListSession::ReadList list = ListSession::read(path, readOnly);
        if (!saveCurrentList())
            return;
        // The list was read before the save, so this only hands it over. The path's title is
        // announced after the switch, when the list is really the current one.
        session_->switchTo(std::move(list));
        emit listNamed(listTitle(path));
    });
}

void ListCommands::addSongs()
{
    QFileDialog dialog(window_);
    dialog.setObjectName(QStringLiteral("addSongsDialog"));
    dialog.setWindowTitle(QStringLiteral("添加歌曲"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters({QStringLiteral("音频文件 (*.mp3 *.mp2 *.rm *.rmvb *.ra *.wma *.ogg *.oga *.opus *.flac "
                                          "*.m4a *.aac *.wav *.ape *.mpc *.wv *.aif *.aiff *.mid *.amr)"),
                           QStringLiteral("所有文件 (*)")});
    dialog.setDirectory(songDialogFolder_);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Remembered only after an accepted dialog, so a cancelled one leaves the starting folder as
    // it was. addFolder() shares this member, and the next dialog of either kind starts here.
    songDialogFolder_ = dialog.directory().absolutePath();
    QList<QByteArray> paths;
    // Paths go to the queue as the bytes the file system uses, not as display text, because that
    // is how the file is opened again.
    for (const QString &file : dialog.selectedFiles())
        paths << QFile::encodeName(file);
    imports_->enqueue(paths, list_->count(), false);
}

void ListCommands::addFolder()
{
    QFileDialog dialog(window_);
    dialog.setObjectName(QStringLiteral("addFolderDialog"));
    dialog.setWindowTitle(QStringLiteral("添加文件夹"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setDirectory(songDialogFolder_);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString folder = dialog.selectedFiles().value(0);
    // The chosen folder itself becomes the next starting place, not its parent.
    songDialogFolder_ = folder;
    imports_->enqueue({QFile::encodeName(folder)}, list_->count(), false);
}

void ListCommands::exportList()
{
    QFileDialog dialog(window_);
    dialog.setObjectName(QStringLiteral("exportDialog"));
    dialog.setWindowTitle(QStringLiteral("导出列表"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("M3U8 (*.m3u8)"));
    dialog.setDefaultSuffix(QStringLiteral("m3u8"));
    dialog.setDirectory(listDialogFolder_);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString path = dialog.selectedFiles().value(0);
    guarded(window_, [this, &path] {
        // The conditions run left to right and stop at the first failure, so commit() is reached
        // only after a complete write. Without a commit, QSaveFile discards what was written when
        // it is destroyed. The errorString() in the message belongs to whichever step failed.
        QSaveFile file(path);
        if (!openToReplace(file) || !writeFully(file, writeM3u8(list_->entries())) || !file.commit())
            throw Error(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + file.errorString());
    });
}

bool ListCommands::saveListAs()
{
    QFileDialog *sd = listDialog(saveDialog_, "saveDialog", QFileDialog::AcceptSave);
    if (sd->exec() != QDialog::Accepted)
        return false;
    const QString path = sd->selectedFiles().value(0);
    // An Error from saveAs() is shown and becomes false, so a caller needs no handler of its own.
    // listNamed is emitted only after a successful save.
    return attempt(window_, false, [this, &path] {
        session_->saveAs(path);
        emit listNamed(listTitle(path));
    });
}

void ListCommands::saveList(const QString &path)
{
    writeListFile(path, list_->entries());
}

void ListCommands::loadList(const QString &path)
{
    PlaylistEntries read;
    // readListFile() fills the entries through the reference, so those read before a failure are
    // still there. Both ways out append them, and the failing one then passes the Error on to the
    // caller.
    try {
        readListFile(path, read);
    } catch (const Error &) {
        list_->append(std::move(read));
        throw;
    }
    list_->append(std::move(read));
}

bool ListCommands::acceptListFile(const QString &path, bool &readOnly)
{
    const ListFileCheck check = checkListFile(path);
    // Set before the verdict is looked at, so the caller's flag is written for a refused file too.
    readOnly = check.readOnly;
    if (check.accepted)
        return true;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Lumora"), check.refusal, QMessageBox::Ok, window_);
    box.setObjectName(QStringLiteral("notAListBox"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return false;
}

bool ListCommands::openAtStart(const QString &path)
{
    bool readOnly = false;
    if (!acceptListFile(path, readOnly))
        return false;
    // Read errors arrive through the callback instead of as an exception, so a file that passed
    // the check gives true even if an error was reported while reading it.
    session_->openAtStart(path, readOnly, [this](const Error &e) { reportError(window_, e.message(), false); });
    // At start the caption shows the file name with its extension.
    emit listNamed(fileNamePart(path));
    return true;
}

// True means the caller may go on and replace the list, not that it was written: answering No for
// a read-only list also gives true. An Error from the session passes through, which is why
// newList() and openListFile() call this inside guarded().
bool ListCommands::saveCurrentList()
{
    switch (session_->save()) {
    case ListSession::SaveResult::Done:
        return true;
    case ListSession::SaveResult::ReadOnlyChanged:
        return keepReadOnlyListChanges();
    case ListSession::SaveResult::ChangedOnDisk:
        return keepListBesideChangedFile();
    }
    return false;
}

void ListCommands::saveListBeside(const QString &reason)
{
    // The save comes first because the message and the new caption both need the path it returns.
    const QString saved = session_->saveBeside();
    emit listNamed(listTitle(saved));
    const QString text = reason + QStringLiteral("\n当前列表已另存为:\n") + saved;
    if (unattended_) {
        // Line breaks become spaces so that the report stays on one line of standard error.
        std::fprintf(stderr, "lumora: %s\n", qPrintable(QString(text).replace(u'\n', u' ')));
        return;
    }
    QMessageBox box(QMessageBox::Information, QStringLiteral("Lumora"), text, QMessageBox::Ok, window_);
    box.setObjectName(QStringLiteral("savedBesideBox"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool ListCommands::keepListBesideChangedFile()
{
    // Taken before anything is saved, so the message names the file that was found changed.
    const QString changed = session_->file();
    if (unattended_) {
        saveListBeside(changed + QStringLiteral(" 在读入后已被其他程序修改。"));
        return true;
    }
    QMessageBox box(
        QMessageBox::Question, QStringLiteral("Lumora"),
        changed + QStringLiteral("\n列表文件在读入后已被其他程序修改。\n覆盖它，还是把当前列表另存为新的列表文件？"),
        QMessageBox::NoButton, window_);
    box.setObjectName(QStringLiteral("listChangedBox"));
    box.setTextFormat(Qt::PlainText);
    QAbstractButton *overwrite = box.addButton(QStringLiteral("覆盖"), QMessageBox::DestructiveRole);
    QPushButton *beside = box.addButton(QStringLiteral("另存"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    // Enter picks the choice that leaves the changed file alone; overwriting takes a deliberate
    // click.
    box.setDefaultButton(beside);
    box.exec();
    // Buttons added with their own text have no standard button value to test, so the answer is
    // compared by pointer. Cancel, Escape and closing the box match neither button and end in
    // false.
    if (box.clickedButton() == overwrite) {
        session_->overwrite();
        return true;
    }
    if (box.clickedButton() != beside)
        return false;
    saveListBeside(changed);
    return true;
}

bool ListCommands::keepReadOnlyListChanges()
{
    if (unattended_) {
        saveListBeside(session_->file() + QStringLiteral(" 是只读的列表。"));
        return true;
    }
    QMessageBox box(QMessageBox::Question, QStringLiteral("Lumora"),
                    session_->file() +
                        QStringLiteral("\n这个列表是只读的，改动不会存回原文件。\n是否把它另存为新的列表文件？"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, window_);
    box.setObjectName(QStringLiteral("readOnlyListBox"));
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Yes);
    const int answer = box.exec();
    if (answer == QMessageBox::No)
        return true; // the user lets the changes go
    // Yes alone is not enough: if the user then cancels the save dialog, or the save fails, the
    // result is false and the caller keeps the current list.
    return answer == QMessageBox::Yes && saveListAs();
}

void ListCommands::openArguments(const QStringList &arguments)
{
    const SortedArguments sorted = sortArguments(arguments);
    reportArguments(sorted);
    // The list opens before the songs are queued, so count() below is that of the new list and the
    // songs follow its entries. If the list is refused or its opening cancelled, the songs are
    // still added to the current one.
    if (!sorted.listFile.isEmpty())
        openListFile(sorted.listFile);
    if (!sorted.songs.isEmpty())
        imports_->enqueue(sorted.songs, list_->count(), true);
}

void ListCommands::reportArguments(const SortedArguments &sorted)
{
    const QStringList parts = argumentProblems(sorted);
    if (parts.isEmpty())
        return;
    if (unattended_) {
        qWarning("%s", qPrintable(parts.join(u'\n')));
        return;
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Lumora"), parts.join(QStringLiteral("\n\n")), QMessageBox::Ok,
                    window_);
    box.setObjectName(QStringLiteral("argumentsBox"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void ListCommands::noteLongAddresses(int first, int last)
{
    const PlaylistEntries &entries = list_->entries();
    // Both ends are inclusive, as rowsInserted gives them: first 4 and last 6 checks three
    // entries.
    for (int i = first; i <= last; ++i)
        if (!listRecordHolds(entries.addressBytes(i)))
            ++longAddressesAdded_;
    if (longAddressesAdded_ == 0 || longAddressReportQueued_)
        return;
    // After the command that added them, which may go on to play one.
    longAddressReportQueued_ = true;
    // A zero timer fires once control is back in the event loop. The queued flag lets several
    // insertions before that share one report: two insertions with 2 and 3 long addresses give a
    // single message about 5.
    QTimer::singleShot(0, this, [this] {
        longAddressReportQueued_ = false;
        reportLongAddresses();
    });
}

void ListCommands::reportLongAddresses()
{
    // While an import runs the count is kept, not cleared, so a later call can report the total at
    // once.
    if (longAddressesAdded_ == 0 || imports_->isBusy())
        return;
    // exchange() puts the count in the text and sets it to 0 before the box opens. The box runs
    // its own event loop, so songs inserted meanwhile start a new count instead of being lost or
    // told of twice.
    const QString text = QStringLiteral("%1 首歌曲的地址超过 255 字节，列表文件存不下，保存列表时会略去它们；"
                                        "用“导出列表...”存为 M3U8 可以保留。")
                             .arg(std::exchange(longAddressesAdded_, 0));
    if (unattended_) {
        std::fprintf(stderr, "lumora: %s\n", qPrintable(text));
        return;
    }
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Lumora"), text, QMessageBox::Ok, window_);
    box.setObjectName(QStringLiteral("longAddressBox"));
    box.exec();
}

} // namespace lumora
