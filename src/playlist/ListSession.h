#pragma once

#include "playlist/ListFile.h"
#include "playlist/PlaylistEntries.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace lumora {

class Error;
class PlaylistModel;

// What a file named as a list is: a list to open (perhaps one whose records
// do not look like this program's, shown but never written), or something
// else, refused with a message.
struct ListFileCheck
{
    bool accepted = true;
    bool readOnly = false;
    QString refusal; // the message for a refused file
};
ListFileCheck checkListFile(const QString &path);

// The list file behind one playlist: which file is current, whether it may
// be written, whether the list or the file changed since they last matched,
// and the switches to another file. It never asks: where the user must
// choose, it says so and the caller asks, then calls the answer's function.
// Writing functions throw lumora::Error and leave the session as it was.
class ListSession : public QObject
{
    Q_OBJECT

public:
    // `list` outlives the session; `dataFolder` ends in "/" and is where a
    // list goes that cannot be written beside its own file.
    ListSession(PlaylistModel *list, QString dataFolder, QObject *parent = nullptr);

    const QString &file() const { return file_; }
    // A file that is no list this program wrote: saved only under a name the
    // user gives, and not remembered.
    bool isReadOnly() const { return readOnly_; }
    bool hasChanges() const { return changed_; }

    // The current file without reading it (the remembered one, at start).
    void setFile(const QString &path, bool readOnly);
    // The start's read: the list as far as `path` could be read. One that
    // could not be read whole is never written (the close would replace or
    // delete the user's file), and counts as unread while `reportFailure`
    // tells of it. False when the read failed.
    bool openAtStart(const QString &path, bool readOnly, const std::function<void(const Error &)> &reportFailure);

    // A list file read whole, not yet current.
    struct ReadList
    {
        QString path;
        bool readOnly = false;
        PlaylistEntries entries;
        FileStamp stamp; // the file as it was read
    };
    // Reads `path` without changing anything; throws lumora::Error.
    static ReadList read(const QString &path, bool readOnly);
    // Makes a list read earlier current: switching() first, then the
    // playlist is replaced. Call it only once the current list is saved.
    void switchTo(ReadList &&list);
    // An empty list named `name`; its file is not written until it is saved.
    void switchToNew(const QString &name);
    // Where a new list of that name goes: a bare name in the working folder,
    // unless that cannot be written, then in the data folder.
    QString newListPath(const QString &name) const;

    // What save() found.
    enum class SaveResult
    {
        Done,            // written, or nothing needed writing
        ReadOnlyChanged, // a read-only list was changed: save it elsewhere or let the changes go
        ChangedOnDisk,   // another program wrote the file since it was read: overwrite or save beside
    };
    // Saves the list to its file, unless it must not be written unasked.
    // An empty list leaves a file changed on disk alone.
    SaveResult save();
    // The answers: write the current file anyway; write a new file beside it
    // (`<base>-yyyyMMdd-HHmmss.lpl`, else in the data folder) and make it
    // current, returning its path; write the file the user named and make
    // it current.
    void overwrite();
    QString saveBeside();
    void saveAs(const QString &path);

    // The song played last and where: kept with the list it was played in.
    struct PlayedPlace
    {
        int entry;
        int ms;
    };
    // The settings the close keeps (lbfile, and lastindex, lastpos and
    // lastlist for `place`): none unless the list was saved by the last save
    // and its answer, is writable and not empty, since a list name that
    // could not be written would be refused at the next start.
    QList<std::pair<QString, QString>> settingsToKeep(std::optional<PlayedPlace> place) const;

signals:
    // Another list is about to replace the playlist.
    void switching();

private:
    void write(const QString &path);
    void adopt(const QString &path, bool readOnly);
    void noteOnDisk();

    PlaylistModel *list_;
    QString dataFolder_;
    QString file_;
    bool readOnly_ = false;
    FileStamp stamp_;
    bool changed_ = false;
    bool saved_ = false; // the last save, with its answer, left the list in its file
};

} // namespace lumora
