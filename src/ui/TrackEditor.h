#pragma once

#include <QPersistentModelIndex>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace lumora {

class LyricsStore;
class PlaylistModel;
class PlayQueue;
class SkinFrame;

// What the track editor's confirm hands on. Untouched, the entry keeps its
// stored bytes and the lyrics record is not written.
struct TrackEdit
{
    QString name;
    QString address;
    QString lyrics; // CR LF line breaks; empty: no lyrics are written
    bool entryChanged = true;
    bool recordChanged = true;
};

// The track information editor: a playlist entry's name and address and its
// lyrics. It is a top-level window of its own (its own task-bar entry, not
// minimized with the main window), kept for the whole run and hidden when
// closed. It is bound to the entry and lyrics record it was opened for, so
// a selection changed meanwhile never receives the edit.
class TrackEditor : public QWidget
{
    Q_OBJECT

public:
    // `queue` and `playlist` tell whether the edited entry is the one playing
    // and where its song is; `store` holds the lyrics records.
    TrackEditor(PlayQueue *queue, const PlaylistModel *playlist, LyricsStore *store);

    // Writes a confirmed edit to the entry and lyrics record it was opened
    // for; false when it is refused and the editor stays open.
    std::function<bool(const QPersistentModelIndex &entry, const TrackEdit &edit, std::optional<qint64> record)>
        applyEdit;
    // The lyrics panel's text as read (with an offset set since) while the
    // panel shows the lookup of `entry`; none otherwise.
    std::function<std::optional<QString>(const QPersistentModelIndex &entry)> shownLyricsOf;

    void open(const QPersistentModelIndex &entry, const QString &name, const QString &address, const QString &lyrics,
              std::optional<qint64> record);

    // Writes the edit to the entry and lyrics record it was opened for and
    // hides the editor, or keeps it open when the edit is refused. The record
    // is read again first, so a lyrics offset set meanwhile is kept.
    void confirm();
    void cancel();

    // Puts a "[mm:ss.xx]" stamp for `positionMs` at the start of the
    // cursor's line and moves the cursor to the next line.
    void insertTimeTag(qint64 positionMs);
    static QString timeTag(qint64 positionMs);
    // The button: a stamp for where the song is while the edited entry is
    // the one playing (or held); otherwise a box says why there is none.
    void stampPlayingPlace();

private:
    // The record the confirm writes and its text, as they are by now.
    void readRecordNow(std::optional<qint64> &record, QString &lyrics) const;

    PlayQueue *queue_;
    const PlaylistModel *playlist_;
    LyricsStore *store_;
    SkinFrame *frame_;
    QLineEdit *nameEdit_;
    QLineEdit *addressEdit_;
    QPlainTextEdit *lyricsEdit_;
    QPushButton *confirmButton_;
    QPushButton *cancelButton_;
    QPushButton *timeTagButton_;
    QPersistentModelIndex entry_;
    std::optional<qint64> record_;
    // What the editor was opened with, so an untouched field writes nothing.
    QString name_;
    QString address_;
    QString lyrics_;
    QString shownLyrics_;
};

} // namespace lumora
