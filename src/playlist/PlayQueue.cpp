#include "playlist/PlayQueue.h"

#include "player/Player.h"
#include "playlist/EntryAddress.h"
#include "playlist/PlaylistModel.h"

#include <QItemSelectionModel>
#include <QRandomGenerator>

#include <algorithm>

namespace lumora {

namespace {

// "previous" in random mode goes back this far.
constexpr qsizetype PlayedKept = 1000;

} // namespace

PlayQueue::PlayQueue(PlaylistModel *list, Player *player, QItemSelectionModel *selection, QObject *parent)
    : QObject(parent), list_(list), player_(player), selection_(selection)
{
    connect(player_, &Player::stateChanged, this, &PlayQueue::onPlayerStateChange);
    connect(player_, &Player::playbackStarted, this, &PlayQueue::onPlaybackStarted);
    connect(player_, &Player::positionChanged, this, &PlayQueue::onPositionChange);
}

void PlayQueue::setMode(PlayMode mode)
{
    if (mode == mode_)
        return;
    mode_ = mode;
    emit modeChanged(mode);
}

int PlayQueue::selectedRow() const
{
    const QModelIndex current = selection_->currentIndex();
    if (!current.isValid() || !selection_->isSelected(current))
        return -1;
    return current.row();
}

void PlayQueue::selectRow(int row)
{
    selection_->setCurrentIndex(list_->index(row), QItemSelectionModel::ClearAndSelect);
    emit entrySelected(row);
}

bool PlayQueue::isPaused() const
{
    return playing_ && player_->isPaused();
}

int PlayQueue::songLength() const
{
    return playing_ ? player_->length() : 0;
}

int PlayQueue::placeNow()
{
    // Reports are sparse while the position is not shown: the player knows better.
    if (playing_)
        lastPositionMs_ = player_->position();
    return lastPositionMs_;
}

void PlayQueue::startEntry(int row)
{
    player_->setSource(playableAddress(list_->entries().addressBytes(row)));
    playing_ = false;
    pendingSeekMs_ = 0;
    lastPositionMs_ = 0;
    playedThisRun_ = true;
    list_->setCurrentEntry(row);
    const QPersistentModelIndex entry(list_->index(row));
    if (played_.isEmpty() || played_.last() != entry)
        played_.append(entry);
    if (played_.size() > PlayedKept)
        played_.removeFirst();
    emit entryStarted(row);
    emit playbackStateChanged();
}

void PlayQueue::play()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    startEntry(row);
    player_->play();
}

void PlayQueue::playEntry(int row)
{
    selectRow(row);
    startEntry(row);
    player_->play();
    emit entryChosen(row, false);
}

void PlayQueue::choose(int row, bool stepped)
{
    selectRow(row);
    startEntry(row);
    emit entryChosen(row, stepped);
}

int PlayQueue::stepRow() const
{
    return list_->currentEntry() >= 0 ? list_->currentEntry() : selectedRow();
}

int PlayQueue::playNext()
{
    const int n = list_->count();
    if (n == 0)
        return -1;
    const int current = stepRow();
    int next = current < 0 ? 0 : (current + 1) % n;
    // The user asked for another song: the pick avoids the one playing (the
    // advance at a song's end avoids its own last pick instead).
    if (mode_ == PlayMode::Random && n > 1) {
        do {
            next = static_cast<int>(QRandomGenerator::global()->bounded(n));
        } while (next == current);
    }
    choose(next, true);
    return next;
}

int PlayQueue::playPrevious()
{
    const int n = list_->count();
    if (n == 0)
        return -1;
    const int current = stepRow();
    int previous = current <= 0 ? n - 1 : current - 1;
    if (mode_ == PlayMode::Random) {
        // Back through the songs actually played; entries since deleted are passed over.
        while (!played_.isEmpty() && (!played_.last().isValid() || played_.last().row() == current))
            played_.removeLast();
        if (played_.isEmpty())
            return -1;
        previous = played_.last().row();
    }
    choose(previous, true);
    return previous;
}

void PlayQueue::stop()
{
    // Stopped here, this is where 继续上次播放 goes on.
    if (playing_ && list_->currentEntry() >= 0)
        setResumePlace(list_->currentEntry(), placeNow());
    player_->stop();
    playing_ = false;
    emit stopped();
    emit playbackStateChanged();
}

void PlayQueue::togglePause()
{
    if (!playing_) {
        if (resumeEntry_.isValid())
            resumeLastPlace();
        else
            play();
        return;
    }
    const bool hold = !player_->isPaused();
    player_->setPaused(hold);
    emit pauseToggled(hold);
    emit playbackStateChanged();
}

void PlayQueue::setResumePlace(int row, int ms)
{
    resumeEntry_ = row >= 0 ? QPersistentModelIndex(list_->index(row)) : QPersistentModelIndex();
    resumeMs_ = ms;
    emit resumePlaceChanged();
}

void PlayQueue::resumeLastPlace()
{
    if (!resumeEntry_.isValid())
        return;
    const int row = resumeEntry_.row();
    selectRow(row);
    startEntry(row);
    player_->play();
    pendingSeekMs_ = resumeMs_; // once it plays
    emit entryChosen(row, false);
}

void PlayQueue::seekTo(int ms)
{
    if (!playing_)
        return;
    seek(std::clamp(ms, 0, std::max(player_->length(), 0)));
}

void PlayQueue::seek(int ms)
{
    player_->seek(ms);
    // The position report after a seek comes while the position is shown;
    // otherwise the seek is taken as done at once.
    if (positionShown_) {
        seekReportPending_ = true;
    } else {
        lastPositionMs_ = ms;
        emit seeked(ms);
    }
}

void PlayQueue::setPositionShown(bool shown)
{
    positionShown_ = shown;
    player_->setPositionShown(shown);
}

void PlayQueue::onPlaybackStarted()
{
    playing_ = true;
    if (pendingSeekMs_ > 0)
        player_->seek(pendingSeekMs_);
    pendingSeekMs_ = 0;
    emit playingStarted();
    emit playbackStateChanged();
}

void PlayQueue::onPlayerStateChange(Player::State oldState, Player::State newState)
{
    Q_UNUSED(oldState);
    if (newState != Player::State::Stopped)
        return;
    emit playerStopped();
    emit playbackStateChanged();
    // Only a song that played ends: a stop by the user or a source replaced
    // before it played does not advance.
    if (!playing_)
        return;
    emit songEnded();
    advance();
}

void PlayQueue::advance()
{
    const int n = list_->count();
    if (n == 0)
        return; // the list was emptied while the song played
    int next = 0;
    switch (mode_) {
    case PlayMode::Sequential: {
        // From the selected entry, not the one that ended: a user who chose
        // another entry while a song played goes on below that one.
        const int i = selectedRow();
        next = i < n - 1 ? i + 1 : 0;
        break;
    }
    case PlayMode::Random:
        // Any entry but the last pick of this advance (0 before the first),
        // not necessarily the song that ended. With fewer than two entries no
        // pick can differ: the only entry plays again.
        if (n > 1) {
            do {
                next = static_cast<int>(QRandomGenerator::global()->bounded(n));
            } while (next == lastRandomPick_);
        }
        lastRandomPick_ = next;
        break;
    case PlayMode::RepeatOne:
        // The clip restarts before its end; one that ends all the same (of
        // unknown length, or cut short) stays stopped.
        return;
    }
    choose(next, true);
}

void PlayQueue::onPositionChange(int pos, int len)
{
    // Single repeat starts the clip again within its last second, which the
    // player reports whether or not the position is shown; a clip of unknown
    // length is left to play out.
    if (mode_ == PlayMode::RepeatOne && len > 0 && pos >= len - 1000)
        seek(0);
    lastPositionMs_ = pos;
    emit positionChanged(pos, len);
    if (seekReportPending_) {
        seekReportPending_ = false;
        emit seeked(pos);
    }
}

} // namespace lumora
