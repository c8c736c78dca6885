#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <list>
#include <memory>

// Songs' covers: the picture embedded in the tags, else an image beside the
// song, decoded off the user-interface thread, refused when hostile, kept in
// memory (bounded) and as PNG files below the cache folder, so that MPRIS
// and notifications can name them.
namespace lumora {

// At most this many bytes of a picture are read, from the tags or beside
// the song; a larger one is no cover.
constexpr qsizetype MaxCoverBytes = 16 * 1024 * 1024;
// Declared dimensions above these are refused before any decoding.
constexpr int MaxCoverSide = 8192;
constexpr qint64 MaxCoverPixels = 40 * 1000 * 1000;

// The picture's bytes for the song at `fsPath` (bytes on disk): embedded in
// its tags (through the "tags" module), else an image beside it named
// cover, folder, front or album with .jpg, .jpeg or .png, letter case
// ignored, a regular file of at most MaxCoverBytes. Empty for none.
QByteArray findCoverBytes(const QByteArray &fsPath);

// `bytes` as a JPEG or PNG image scaled down to at most `side` pixels a
// side; a null image when it is neither, declares dimensions above the
// bounds, is cut short or broken.
QImage decodeCover(const QByteArray &bytes, int side);

class CoverStore : public QObject
{
    Q_OBJECT

public:
    // Files go below `cacheFolder` + "covers/".
    explicit CoverStore(QString cacheFolder, QObject *parent = nullptr);
    // Waits for the cover being read (a bounded wait: one file).
    ~CoverStore() override;

    // The largest side kept (the pane's side times the screen's scale
    // factor). A new side forgets what was found at the old one.
    void setImageSide(int devicePixels);
    int imageSide() const { return side_; }
    // Finds the cover off the user-interface thread; coverFound(address)
    // follows, queued, also when it was known already.
    void request(const QString &address);
    // Looked for already.
    bool isKnown(const QString &address) const;
    // Null: none, or not looked for yet.
    QImage image(const QString &address) const;
    // The cover as a PNG in the cache folder; empty: none, not yet, or the
    // folder could not be written.
    QString file(const QString &address) const;

    // The in-memory cache's bounds and what it holds now.
    static constexpr int MaxImages = 64;
    static constexpr qint64 MaxImageBytes = 64 * 1024 * 1024;
    static constexpr int MaxFiles = 1000;
    qint64 cachedBytes() const { return bytes_; }
    int cachedCount() const { return int(lru_.size()); }

signals:
    void coverFound(const QString &address);

private:
    struct Found
    {
        QImage image;
        QString file;
    };
    struct Outcome
    {
        QString address;
        int side = 0;
        Found found;
    };

    void store(const QString &address, Found found);
    void finish(const Outcome &outcome);

    QString folder_;
    int side_ = 512;
    // Most recently used first.
    std::list<QString> lru_;
    QHash<QString, std::pair<Found, std::list<QString>::iterator>> found_;
    qint64 bytes_ = 0;
    QSet<QString> pending_;
    // What a cover being read reports to: no one once the store is gone.
    struct Link
    {
        QMutex mutex;
        CoverStore *store = nullptr;
    };
    std::shared_ptr<Link> link_;
    // Left running at the close when a cover is still being read (a share
    // that stopped answering): a pool's own destructor would wait for it.
    QThreadPool *pool_;
};

} // namespace lumora
