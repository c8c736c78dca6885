#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QFileDialog;
class QWidget;

namespace lumora {

class ListSession;
class PlaylistModel;
class SongImportQueue;
struct SortedArguments;

// The list files' dialogs and questions for one window: new, open, save as,
// songs and folders in, the export, what to do when a save must not write
// unasked, the start's list and the command line's, and the messages about
// what was not opened or cannot be kept. The session decides; this asks the
// user and tells what happened. Its dialogs and messages are the window's
// children.
class ListCommands : public QObject
{
    Q_OBJECT

public:
    // All four outlive the object, which is a child of `window`.
    ListCommands(ListSession *session, PlaylistModel *list, SongImportQueue *imports, QWidget *window);

    // Where the list dialogs and the song dialogs start.
    void setDialogFolders(const QString &lists, const QString &songs);
    // Nobody is there to answer (the end of the session, a termination
    // signal): questions get their unattended answer, messages go to
    // standard error.
    void setUnattended(bool unattended) { unattended_ = unattended; }

    void newList();
    void openList();
    // Saves the current list and opens `path` in its place; a list that
    // cannot be read is reported and changes nothing. Another player's
    // playlist is added to the current list instead.
    void openListFile(const QString &path);
    // Saves the list under a name the user chooses; false when cancelled or failed.
    bool saveListAs();
    // Where 新建列表文件 puts a list of that name.
    QString newListPath(const QString &name) const;
    // Songs in: chosen files, a folder (with the songs below it); the list
    // out as M3U8.
    void addSongs();
    void addFolder();
    void exportList();
    // The list open dialog, which also picks a skin file: the file chosen,
    // none when cancelled.
    std::optional<QString> chooseFileToOpen();

    // The playlist written to, or appended from, a list file; both throw
    // lumora::Error (a read that fails keeps what it read).
    void saveList(const QString &path);
    void loadList(const QString &path);

    // The start's read of `path` as the list; a file that is no list is
    // refused with a message and false.
    bool openAtStart(const QString &path);
    // Saves the playlist to its list file. A read-only list with changes,
    // or a file another program changed since it was read, is never
    // written over unasked: the user chooses (unattended, the list goes to
    // a new file beside it). False when the user cancels.
    bool saveCurrentList();
    // The list saved to a new file beside its own, told of with `reason`.
    void saveListBeside(const QString &reason);

    // A command line with the meanings it has at start: a list file first
    // opens as the list; songs, folders and M3U/PLS playlists are added and
    // the first plays. What is missing or refused is told of first.
    void openArguments(const QStringList &arguments);
    // One message about the missing and refused arguments, if any.
    void reportArguments(const SortedArguments &sorted);
    // Songs added with addresses no list record holds are told of once the
    // adding is done (an import, at its end).
    void reportLongAddresses();

signals:
    // The list is now shown under `name`.
    void listNamed(const QString &name);

private:
    bool acceptListFile(const QString &path, bool &readOnly);
    bool keepListBesideChangedFile();
    bool keepReadOnlyListChanges();
    void noteLongAddresses(int first, int last);
    QFileDialog *listDialog(QFileDialog *&dialog, const char *name, int acceptMode);

    ListSession *session_;
    PlaylistModel *list_;
    SongImportQueue *imports_;
    QWidget *window_;
    bool unattended_ = false;
    // Songs added with addresses too long for a record, not yet reported.
    int longAddressesAdded_ = 0;
    bool longAddressReportQueued_ = false;
    // The list dialogs are made on first use: building them costs more than
    // the rest of the window.
    QFileDialog *openDialog_ = nullptr;
    QFileDialog *saveDialog_ = nullptr;
    QString listDialogFolder_;
    QString songDialogFolder_;
};

} // namespace lumora
