#pragma once

#include <QPersistentModelIndex>
#include <QStackedWidget>

#include <optional>

class QAction;
class QActionGroup;
class QMenu;
class QPlainTextEdit;
class QTimer;

namespace lumora {

class LyricsSource;
class Player;
class PlaylistModel;
class PlayQueue;
class SyncedLyricsView;

// The lyrics panel: a read-only memo that always holds the lyrics as they
// are printed and mailed, and in its place, for timed lyrics, a view that
// follows the song while it plays. It owns both, the timer that meets the
// next timed line, the timed view's pop-up menu (offset, translations) and
// the [Lyrics] settings; it shows what `source` finds and sends an offset
// set from the menu back there.
class LyricsPanel : public QStackedWidget
{
    Q_OBJECT

public:
    // The source, the queue, the player and the list outlive the panel; the
    // translations' choice is kept in `settingsPath`.
    LyricsPanel(LyricsSource *source, PlayQueue *queue, Player *player, PlaylistModel *list,
                const QString &settingsPath, QWidget *parent = nullptr);

    void readSettings();
    // Looks up the lyrics of entry `row` (-1 for none), named `name`.
    void lookUp(int row, const QString &name);

    // The memo's text with CR LF line breaks, its lines as it wraps them,
    // and whether it is empty.
    QString currentLyrics() const;
    QStringList lyricsLines() const;
    bool isEmpty() const;
    // The lyrics as read (with an offset set since) while the panel shows
    // the lookup of `entry`; none otherwise.
    std::optional<QString> shownLyricsOf(const QPersistentModelIndex &entry) const;
    // The row whose lyrics are shown, -1 for none.
    int lyricsRow() const;

    // Timed lyrics are highlighted while their song plays; their offset
    // (ms, positive shows them earlier) is kept where they came from.
    SyncedLyricsView *syncedLyricsView() const { return syncedLyrics_; }
    bool showsSyncedLyrics() const;
    bool lyricsFollowSong() const;
    void setLyricsOffset(qint64 offsetMs);

    // Whether the song's position is on screen; the highlight's timer only
    // runs while it is.
    void setPositionShown(bool shown);
    // The highlight moved to where the song is now (after a seek, say).
    void updateHighlight();

signals:
    // The memo's text changed.
    void lyricsShown();

private:
    void buildMenu();
    // "文字编码": how the lyrics file is read, on both pop-ups; only lyrics
    // from a file can be read again.
    void buildEncodingMenu();
    void updateEncodingMenu();
    void showText(const QString &lyrics);
    void seekToLine(qint64 positionMs);

    LyricsSource *source_;
    PlayQueue *queue_;
    Player *player_;
    PlaylistModel *list_;
    QString settingsPath_;
    bool positionShown_ = false;
    QPlainTextEdit *memo_ = nullptr;
    SyncedLyricsView *syncedLyrics_ = nullptr;
    QTimer *timer_ = nullptr; // the next line or word of timed lyrics
    QAction *translationsAction_ = nullptr;
    QMenu *encodingMenu_ = nullptr;
    QActionGroup *encodings_ = nullptr; // each action's data is its TagEncoding
};

} // namespace lumora
