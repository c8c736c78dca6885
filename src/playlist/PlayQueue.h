#pragma once

#include "player/Player.h"

#include <QList>
#include <QObject>
#include <QPersistentModelIndex>

class QItemSelectionModel;

namespace lumora {

class PlaylistModel;

// What follows the song that ends, and what "next" and "previous" mean.
enum class PlayMode
{
    Sequential, // on down the list, from the last entry back to the first
    Random,     // any other entry, picked at random
    RepeatOne,  // the same song again, restarted within its last second
};

// The play order of one playlist: the play mode, which entry plays next and
// before, the song now playing, where 继续上次播放 goes on, and the player
// that plays them. Every view binds to it: it reads and moves the user's
// selection in `selection` and reports what happened through its signals.
class PlayQueue : public QObject
{
    Q_OBJECT

public:
    // `selection` is a selection model of `list`; all three outlive the queue.
    PlayQueue(PlaylistModel *list, Player *player, QItemSelectionModel *selection, QObject *parent = nullptr);

    PlayMode mode() const { return mode_; }
    void setMode(PlayMode mode);

    // The selected entry (the current one, while it is selected), -1 for none.
    int selectedRow() const;

    // Whether a song is playing (also while held); false from a start until
    // the player reports that it plays, and after a stop.
    bool isPlaying() const { return playing_; }
    bool isPaused() const;
    // The playing song's length in ms, 0 when unknown or nothing plays.
    int songLength() const;
    // Whether any song was started in this run.
    bool playedThisRun() const { return playedThisRun_; }
    // Where the song now playing is, or was when it stopped; milliseconds.
    int placeNow();

    // Starts entry `row` without moving the selection or asking the player to
    // play (a new source plays by itself): the double-click.
    void startEntry(int row);
    // The selected entry from its start (the play button); nothing selected,
    // nothing happens.
    void play();
    // Selects entry `row` and plays it (an import's first song, a hand-over).
    void playEntry(int row);
    // The commands "next" and "previous", from the song playing (else the
    // selected one), in the play mode's order. In random mode "next" picks
    // any entry but the one playing, and "previous" goes back through the
    // songs that were played. The row started, -1 for none.
    int playNext();
    int playPrevious();
    void stop();
    // Holds the playing song or goes on; with nothing playing, goes on at the
    // resume place, else plays the selected entry.
    void togglePause();

    // Where 继续上次播放 goes on: an entry and a place in it (ms).
    void setResumePlace(int row, int ms);
    int resumeRow() const { return resumeEntry_.isValid() ? resumeEntry_.row() : -1; }
    void resumeLastPlace();

    // A seek in the playing song, within its length; nothing while none plays.
    void seekTo(int ms);
    // A seek as it is asked for (the position bar, a lyrics line).
    void seek(int ms);
    // Whether the position is on screen; the player is told too. While it is
    // not, no position report follows a seek, so it counts as done at once.
    void setPositionShown(bool shown);

signals:
    void modeChanged(PlayMode mode);
    // The queue moved the selection to entry `row`.
    void entrySelected(int row);
    // Entry `row` was started, by any route; it is the now-playing entry.
    void entryStarted(int row);
    // The queue chose entry `row` and started it: `stepped` for a step in
    // the play order (next, previous, the advance at a song's end), false
    // for a jump (the resume place, an import's first song).
    void entryChosen(int row, bool stepped);
    // The player now plays the started song.
    void playingStarted();
    // The player stopped (end of clip, error, stop or a new source); then,
    // when a song was playing, songEnded() before any advance.
    void playerStopped();
    void songEnded();
    // The user stopped the song.
    void stopped();
    // The playing song was held (true) or goes on (false).
    void pauseToggled(bool held);
    void positionChanged(int pos, int len);
    // A seek completed, at `ms`.
    void seeked(int ms);
    // Started, held, resumed or stopped.
    void playbackStateChanged();
    void resumePlaceChanged();

private:
    void onPlayerStateChange(Player::State oldState, Player::State newState);
    void onPlaybackStarted();
    void onPositionChange(int pos, int len);
    void advance();
    void selectRow(int row);
    void choose(int row, bool stepped);
    int stepRow() const;

    PlaylistModel *list_;
    Player *player_;
    QItemSelectionModel *selection_;
    PlayMode mode_ = PlayMode::Sequential;
    bool playing_ = false;
    bool playedThisRun_ = false;
    bool positionShown_ = true; // as the player starts
    int lastPositionMs_ = 0;
    int pendingSeekMs_ = 0;          // a resumed song seeks there once it plays
    bool seekReportPending_ = false; // a seek waits for its position report
    int lastRandomPick_ = 0;         // the automatic advance's last pick
    QPersistentModelIndex resumeEntry_;
    int resumeMs_ = 0;
    // Songs started, oldest first, for "previous" in random mode.
    QList<QPersistentModelIndex> played_;
};

} // namespace lumora
