#pragma once

#include "playlist/PlaylistEntries.h"
#include "tags/EncodingChoices.h"
#include "tags/SongTags.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPersistentModelIndex>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>

// Songs into the playlist from files and folders: the audio files below
// them, each named from its tags.
namespace lumora {

class PlaylistModel;

// The files of `fsPaths` (file-system bytes): each file as it is (the caller
// knows what it named), each folder's audio files below it, depth first. Within a folder, files come
// before subfolders, both in name order (text::nameCollator: pinyin order,
// "2" before "10", letter case ignored); hidden folders and links to folders are not walked, and files in
// folders that are not audio (by extension) are left out. Setting `cancel`
// ends early.
QList<QByteArray> collectSongFiles(const QList<QByteArray> &fsPaths, const std::atomic<bool> *cancel = nullptr);

// A new entry's name: "artist-title" when both are known, else the title,
// else the file name without its extension; cut to a list record's 100
// bytes at a whole character.
QString songName(const SongTags &tags, const QByteArray &fsPath);

// Collects and names songs on a thread of its own and hands them over in
// batches, so that adding ten thousand files keeps the window responsive.
// Each path given is a folder (its songs), another player's playlist (its
// entries, as readPlaylistText reads them), a song or a web address; the
// order is kept. Only regular files are opened, and a file that takes more
// than a few seconds is passed over. One import at a time; stopping or
// destroying the importer lets go of it at once, never waiting for a file.
class SongImporter : public QObject
{
    Q_OBJECT

public:
    explicit SongImporter(QObject *parent = nullptr);
    ~SongImporter() override;

    bool isRunning() const { return job_ != nullptr; }
    // Starts importing `fsPaths` (files and folders); false while one runs.
    bool start(const QList<QByteArray> &fsPaths);
    // Ends the running import: nothing more of it is handed over, and
    // finished() is not emitted.
    void stop();
    // How long one file may take before it is passed over (a network share
    // that stopped answering); 10 s unless set.
    void setFileTimeLimit(std::chrono::milliseconds limit);
    // Songs whose file has an encoding chosen there are named reading their
    // tags in it; imports started from now on.
    void setEncodingChoices(std::shared_ptr<const EncodingChoices> choices);

signals:
    // Entries named so far, in order; `done` of `total` files handled.
    void songsRead(const lumora::PlaylistEntries &batch, int done, int total);
    void finished(int total);

private:
    class Job;
    void deliver(Job *from);
    void passStuckFile();

    std::shared_ptr<Job> job_;
    QTimer stuckCheck_;
    std::chrono::milliseconds fileTimeLimit_{0};
    std::shared_ptr<const EncodingChoices> choices_;
    int doneBefore_ = 0; // files handled by jobs given up on a stuck file
    int totalBefore_ = 0;
};

// Imports into one playlist, one after another: each puts its songs before
// the row it was asked for, in order. An import belongs to the list it was
// started for: stop() when another list takes the playlist's place.
class SongImportQueue : public QObject
{
    Q_OBJECT

public:
    // `list` outlives the queue.
    explicit SongImportQueue(PlaylistModel *list, QObject *parent = nullptr);

    // Queues the songs of `fsPaths` (as SongImporter::start takes them) for
    // before row `row` (clamped to the list when the import starts); with
    // `playFirst`, firstSongIn() tells of its first song.
    void enqueue(const QList<QByteArray> &fsPaths, int row, bool playFirst);
    // Whether an import runs or waits.
    bool isBusy() const;
    // As SongImporter::setEncodingChoices.
    void setEncodingChoices(std::shared_ptr<const EncodingChoices> choices);
    // Ends the running import and drops the waiting ones; what was added
    // stays. stopped() follows when there was anything to stop.
    void stop();

signals:
    // An import began.
    void started();
    // The running import's songs so far are in the list; `done` of `total`
    // files handled.
    void progress(int done, int total);
    // The first song of an import asked to play it is in, at `row`.
    void firstSongIn(int row);
    // An import ended with `total` files handled; the next one waiting
    // starts after this.
    void finished(int total);
    // stop() ended an import that had added `added` entries.
    void stopped(int added);

private:
    void startNext();
    void take(const PlaylistEntries &batch, int done, int total);

    struct Import
    {
        QList<QByteArray> paths;
        int row;
        bool playFirst;
    };
    PlaylistModel *list_;
    SongImporter *importer_;
    QList<Import> waiting_;
    int row_ = 0;            // where the running import's next batch goes
    bool playFirst_ = false; // the running import plays its first song
    int added_ = 0;          // entries the running import has added
};

// Names songs of a list again, their tags read in an encoding the user
// chose, which is remembered for each file (so an import names it the same
// way). The tags are read as an import reads them, off the window's thread
// and passing over a file that hangs.
class SongRenamer : public QObject
{
    Q_OBJECT

public:
    // `list` outlives the renamer.
    SongRenamer(PlaylistModel *list, std::shared_ptr<EncodingChoices> choices, QObject *parent = nullptr);

    // Whether row `row` names a song file that can be read again: an
    // existing local file, no web address.
    bool canRename(int row) const;
    // The encoding chosen for row `row`'s file; Auto when none was.
    TagEncoding choiceFor(int row) const;
    // Remembers `encoding` for the files of `rows` (those canRename allows)
    // and renames their entries from their tags, read in it (Auto: guessed
    // again). A renaming still running is dropped. Returns the number of
    // files to be read, and through `error` why a choice could not be saved.
    int start(const QList<int> &rows, TagEncoding encoding, QString *error = nullptr);
    void stop();
    void setFileTimeLimit(std::chrono::milliseconds limit);

signals:
    // The files have been read and the entries renamed.
    void finished();

private:
    void take(const PlaylistEntries &batch);

    PlaylistModel *list_;
    std::shared_ptr<EncodingChoices> choices_;
    SongImporter *importer_;
    // The entries to rename, followed through edits of the list, with what
    // a list record keeps for their file.
    QList<std::pair<QPersistentModelIndex, QByteArray>> pending_;
};

} // namespace lumora
