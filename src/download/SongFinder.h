#pragma once

#include <QObject>
#include <QString>
#include <QByteArray>
#include <QList>

#include <atomic>
#include <memory>

// The local song finder: every "*.mp3" and "*.rm" file below a folder.
namespace lumora {

// The finder's masks, letter case ignored.
bool isMp3Name(QStringView name);
bool isRmName(QStringView name);

// The song name of a found file: the file name (after the last separator)
// up to its first ".", as bytes of the path.
QByteArray foundSongName(const QByteArray &path);

// Paths are the file system's bytes, which need not be UTF-8 (a GBK-named
// file from an older archive): decoded, they could no longer be opened.
struct FoundSongs
{
    QList<QByteArray> mp3; // every "*.mp3" file, in walk order
    QList<QByteArray> rm;  // every "*.rm" file, in walk order

    // All MP3 files before all RM files, as two walks of the tree would list them.
    QList<QByteArray> all() const { return mp3 + rm; }
};

// Walks the tree below `folder` once, depth first:
// a folder's matching files in directory order, then each of its subfolders
// in directory order, whole. Hidden files are found; hidden folders (names
// starting with ".") are not walked, and neither are links to folders, so a
// loop of links cannot trap the walk. A folder that cannot be listed adds
// nothing. Each path is `folder` (with a "/" added if it has none at its
// end) + the names below it joined with "/".
// Setting `cancel` ends the walk early with what was found so far.
FoundSongs findSongs(const QString &folder, const std::atomic<bool> *cancel = nullptr);

// Runs findSongs on a thread of its own; the outcome arrives as one queued
// finished() on the finder's thread. One walk at a time.
class SongFinder : public QObject
{
    Q_OBJECT

public:
    explicit SongFinder(QObject *parent = nullptr);
    // Stops a running walk and waits for it; nothing is reported.
    ~SongFinder() override;

    bool isRunning() const { return walk_ != nullptr; }
    // Starts walking `folder`; false (and nothing happens) while a walk runs.
    bool start(const QString &folder);

signals:
    // The files found: all MP3 paths, then all RM paths.
    void finished(const QList<QByteArray> &paths);

private:
    class Walk;
    void deliver();

    std::unique_ptr<Walk> walk_;
};

} // namespace lumora
