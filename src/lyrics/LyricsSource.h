#pragma once

#include "text/TagEncoding.h"

#include <QByteArray>
#include <QObject>
#include <QPersistentModelIndex>
#include <QString>

#include <memory>

namespace lumora {

class BackgroundJob;
class EncodingChoices;
class LyricsStore;

// Where the lyrics of one playlist entry come from, and where a change to
// their offset goes back. The lyrics store comes first; a local song without
// a record may have an .lrc file beside it, else lyrics in its tags. The
// store answers at once; the file and the tags may wait on a slow disk, so
// they are read off this thread, and a read for a lookup that has since been
// replaced is dropped.
class LyricsSource : public QObject
{
    Q_OBJECT

public:
    // Where the lyrics came from, so that their offset goes back there.
    enum class Origin
    {
        None,  // nothing found (yet)
        Store, // a record of the lyrics store
        File,  // the .lrc file beside the song
        Tags,  // the song's own tags
    };

    // `store` outlives the source.
    explicit LyricsSource(LyricsStore *store, QObject *parent = nullptr);
    ~LyricsSource() override;

    // The encodings chosen for lyrics files read wrong: a lookup reads a
    // file in its remembered one. Without them every file is read by the
    // automatic rule.
    void setEncodingChoices(std::shared_ptr<EncodingChoices> choices);

    // Looks up the lyrics of `entry`, named `name`, whose song is the local
    // file `songFile` (its bytes on disk; empty for a web address or none).
    // lookupStarted() is emitted first; a record in the store is found before
    // this returns (found()), otherwise the file and the tags are read, and
    // found() follows unless another lookup has started meanwhile.
    void lookUp(const QPersistentModelIndex &entry, const QString &name, const QByteArray &songFile);
    // Whether a read of the file or the tags is still to be reported.
    bool isReading() const;

    // The entry of the last lookup, what was found for it and where.
    const QPersistentModelIndex &entry() const { return entry_; }
    Origin origin() const { return origin_; }
    // The lyrics as stored or read, with an offset set since; empty for none.
    const QString &lyrics() const { return lyrics_; }
    // The lyrics file they were read from, its bytes on disk (File only).
    const QByteArray &filePath() const { return filePath_; }

    // The encoding the lyrics file is read in: Auto unless one was chosen.
    text::TagEncoding fileEncoding() const;
    // Remembers `encoding` for the lyrics file (File only; Auto forgets it)
    // and looks the lyrics up again, so they are read in it. Returns why the
    // choice could not be saved, empty when it was; it holds for this run
    // either way.
    QString chooseFileEncoding(text::TagEncoding encoding);

    // Saves `lyrics` as the store's record of `name` and makes them the
    // ones found (found() follows). Throws lumora::Error, and then nothing
    // changes.
    void save(const QString &name, const QString &lyrics);

    // The offset (ms, positive shows them earlier) written where the lyrics
    // came from: into their file, else (from the store, the tags, or a file
    // that cannot be written) into the store's record of `name`, which the
    // next lookup finds first.
    struct OffsetSaved
    {
        bool saved = false; // false: nothing was written
        // What the user is told: why nothing was written, or, when the
        // offset went to the store for want of the file, why the file was
        // not written. Empty when all went as asked.
        QString message;
    };
    OffsetSaved setOffset(const QString &name, qint64 offsetMs);

signals:
    // A lookup began: nothing is found for it yet.
    void lookupStarted();
    // Lyrics were found for the last lookup (or saved): see lyrics().
    void found();
    // The store could not be read; the file and the tags are still tried.
    void storeFailed(const QString &message);
    // Nothing was found, but a lyrics file is there, too large to be read:
    // what the user is told in the lyrics' place.
    void tooLarge(const QString &message);

private:
    struct Read;

    LyricsStore *store_;
    BackgroundJob *job_;
    QPersistentModelIndex entry_;
    Origin origin_ = Origin::None;
    QString lyrics_;
    QByteArray filePath_;
    std::shared_ptr<EncodingChoices> choices_;
    QString name_; // of the last lookup, to look it up again
    QByteArray songFile_;
    quint64 lookups_ = 0; // a read for an older lookup is dropped
};

} // namespace lumora
