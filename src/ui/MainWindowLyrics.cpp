// The lyrics panel: where the lyrics come from, timed lyrics following the
// song, and their offset.
#include "ui/MainWindow.h"

#include "core/Error.h"
#include "core/IniFile.h"
#include "core/Paths.h"
#include "lyrics/LyricsSource.h"
#include "lyrics/LyricsStore.h"
#include "lyrics/SyncedLyrics.h"
#include "player/Player.h"
#include "playlist/EntryAddress.h"
#include "playlist/PlayQueue.h"
#include "playlist/PlaylistModel.h"
#include "skin/SkinFrame.h"
#include "ui/ErrorBox.h"
#include "ui/SyncedLyricsView.h"

#include <QAction>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTimer>

namespace lumora {

namespace {

const QString LyricsSection = QStringLiteral("Lyrics");

} // namespace

// lyrics_ has to exist before this runs, since the lookup object made here is handed its pointer.
// readLyricsSettings() comes later, because it sets the action created here.
void MainWindow::buildLyricsPanel()
{
    // The lyrics panel: a read-only memo under the playlist, and timed
    // lyrics in a view of their own in its place. The memo always holds the
    // lines as they are printed and mailed.
    lyricsPanel_ = new QPlainTextEdit;
    lyricsPanel_->setObjectName(QStringLiteral("lyricsPanel"));
    lyricsPanel_->setAccessibleName(QStringLiteral("歌词"));
    lyricsPanel_->setReadOnly(true);
    lyricsPanel_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    syncedLyrics_ = new SyncedLyricsView;
    syncedLyrics_->setObjectName(QStringLiteral("syncedLyrics"));
    syncedLyrics_->setAccessibleName(QStringLiteral("歌词"));
    // The stack becomes the parent of both pages, and the first one added is its current page, so
    // the memo shows until timed lyrics arrive.
    lyricsStack_ = new QStackedWidget;
    lyricsStack_->addWidget(lyricsPanel_);
    lyricsStack_->addWidget(syncedLyrics_);
    connect(syncedLyrics_, &SyncedLyricsView::lineClicked, this, &MainWindow::seekToLyricsLine);

    lyricsTimer_ = new QTimer(this);
    // One shot per wait: updateLyricsHighlight() works out the next wait afresh and starts the
    // timer again itself.
    lyricsTimer_->setSingleShot(true);
    // Qt's default coarse timer may miss by 5 percent, which for a wait of 4000 ms is 200 ms,
    // enough to see.
    lyricsTimer_->setTimerType(Qt::PreciseTimer);
    connect(lyricsTimer_, &QTimer::timeout, this, &MainWindow::updateLyricsHighlight);
    lyricsSource_ = new LyricsSource(lyrics_.get(), this);
    connect(lyricsSource_, &LyricsSource::lookupStarted, this, [this] {
        lyricsPanel_->clear();
        // A message left by tooLarge for an earlier song must not stand in the empty memo of the
        // next one.
        lyricsPanel_->setPlaceholderText(QString());
        showLyricsText(QString());
    });
    connect(lyricsSource_, &LyricsSource::found, this, [this] { showLyricsText(lyricsSource_->lyrics()); });
    connect(lyricsSource_, &LyricsSource::storeFailed, this,
            [this](const QString &message) { showErrorBox(this, message); });
    // The panel stays empty for printing and mail, but says why.
    connect(lyricsSource_, &LyricsSource::tooLarge, this,
            [this](const QString &message) { lyricsPanel_->setPlaceholderText(message); });

    // The timed lyrics' pop-up menu.
    syncedLyrics_->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The menu lists the view's actions in the order they are added, so the order of these calls
    // is the order of the menu.
    auto addAction = [this](const char *name, const QString &text) {
        auto *action = new QAction(text, syncedLyrics_);
        action->setObjectName(QLatin1String(name));
        syncedLyrics_->addAction(action);
        return action;
    };
    // The step starts from the offset the view holds now, so clicks add up: 0, 500, 1000. A larger
    // offset brings the lines earlier.
    connect(addAction("lyricsEarlierAction", QStringLiteral("歌词提前 0.5 秒")), &QAction::triggered, this,
            [this] { setLyricsOffset(syncedLyrics_->lyrics().offsetMs + 500); });
    connect(addAction("lyricsLaterAction", QStringLiteral("歌词延后 0.5 秒")), &QAction::triggered, this,
            [this] { setLyricsOffset(syncedLyrics_->lyrics().offsetMs - 500); });
    connect(addAction("lyricsResetOffsetAction", QStringLiteral("恢复")), &QAction::triggered, this,
            [this] { setLyricsOffset(0); });
    auto *separator = new QAction(syncedLyrics_);
    separator->setSeparator(true);
    syncedLyrics_->addAction(separator);
    translationsAction_ = addAction("translationsAction", QStringLiteral("显示翻译"));
    translationsAction_->setCheckable(true);
    // Checked before the handler is connected, so the default does not get written to the settings
    // file.
    translationsAction_->setChecked(true);
    // The view switches before the file is written, so a failed write does not hold the switch
    // back.
    connect(translationsAction_, &QAction::toggled, this, [this](bool shown) {
        syncedLyrics_->setTranslationsShown(shown);
        guarded(this, [&] {
            IniFile(settingsPath())
                .writeString(LyricsSection, QStringLiteral("translations"),
                             shown ? QStringLiteral("y") : QStringLiteral("n"));
        });
    });
}

void MainWindow::readLyricsSettings()
{
    const IniFile ini(settingsPath());
    // Without the blocker, setChecked() would run the toggled handler and write the value just
    // read back to the file. As that handler is silent here, the view is told directly below.
    const QSignalBlocker quiet(translationsAction_);
    // Just the exact value "n" hides translations; a missing or different value shows them.
    const bool shown =
        ini.readString(LyricsSection, QStringLiteral("translations"), QStringLiteral("y")) != QStringLiteral("n");
    translationsAction_->setChecked(shown);
    syncedLyrics_->setTranslationsShown(shown);
}

SyncedLyricsView *MainWindow::syncedLyricsView() const
{
    return syncedLyrics_;
}

bool MainWindow::showsSyncedLyrics() const
{
    return lyricsStack_->currentWidget() == syncedLyrics_;
}

void MainWindow::showLyricsFor(const QString &name)
{
    firstLyricsPending_ = false; // a later lookup replaces the first one
    emit lyricsLookupRequested(name);
    // Every caller looks up the entry selected at that moment.
    const int row = selectedIndex();
    // With nothing selected row is -1, which gives an invalid index and an empty path. The
    // persistent index follows the entry when rows above it are added or removed.
    lyricsSource_->lookUp(QPersistentModelIndex(playlist_->index(row)), name,
                          row < 0 ? QByteArray() : localSongFile(playlist_->entries().addressBytes(row)));
}

std::optional<QString> MainWindow::panelLyricsOf(const QPersistentModelIndex &entry) const
{
    // No value means that the panel has nothing to say about this entry, which a caller can tell
    // apart from lyrics that are an empty text.
    if (entry != lyricsSource_->entry() || lyricsSource_->origin() == LyricsSource::Origin::None)
        return std::nullopt;
    return lyricsSource_->lyrics();
}

void MainWindow::saveLyrics(const QString &name, const QString &lyrics)
{
    lyricsSource_->save(name, lyrics);
}

// Both branches fill the memo, choose the page and then emit lyricsShown(), so a receiver finds
// the panel in its final state.
void MainWindow::showLyricsText(const QString &lyrics)
{
    lyrics::SyncedLyrics parsed = lyrics::parseLyrics(lyrics);
    if (!parsed.isSynced()) {
        // Plain lyrics as they are: stored lyrics break their lines with
        // CR LF; the memo keeps bare LF.
        QString text = lyrics;
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        lyricsPanel_->setPlainText(text);
        lyricsStack_->setCurrentWidget(lyricsPanel_);
        syncedLyrics_->setLyrics({});
        lyricsTimer_->stop();
        emit lyricsShown();
        return;
    }
    // Timed lyrics: the memo gets their clean lines for printing and mail.
    QString clean = parsed.cleanText();
    clean.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lyricsPanel_->setPlainText(clean);
    // parsed is moved from here, so its clean text has to be taken before this line.
    syncedLyrics_->setLyrics(std::move(parsed));
    lyricsStack_->setCurrentWidget(syncedLyrics_);
    // This has to follow the change of page: lyricsFollowSong() asks which page is current and
    // would otherwise clear the highlight.
    updateLyricsHighlight();
    emit lyricsShown();
}

// The persistent index turns invalid when its entry is removed from the list, and the answer is
// then -1.
int MainWindow::lyricsRow() const
{
    const QPersistentModelIndex &entry = lyricsSource_->entry();
    return entry.isValid() ? entry.row() : -1;
}

// Lyrics may belong to an entry that is selected but not playing; such lyrics are shown without a
// highlight and without seeking.
bool MainWindow::lyricsFollowSong() const
{
    const QPersistentModelIndex &entry = lyricsSource_->entry();
    return showsSyncedLyrics() && isPlaying() && entry.isValid() && entry.row() == playlist_->currentEntry();
}

void MainWindow::updateLyricsHighlight()
{
    // Stopped first, so that a call from a seek or an offset change replaces the pending wait and
    // the early return leaves no timer running.
    lyricsTimer_->stop();
    if (!lyricsFollowSong()) {
        syncedLyrics_->clearPosition();
        return;
    }
    // The result is the wait in ms until the next change, negative when there is none. The timer
    // adds 5 ms so that the change has been passed when it fires: 1200 becomes 1205. The cap of
    // one hour keeps the value within an int, and a wait cut short is simply worked out again.
    const qint64 next = syncedLyrics_->setPosition(player_->position());
    // The next line or word is met from the player's own clock; the
    // engine's readings correct it at each position report.
    if (next >= 0 && !player_->isPaused() && positionShown())
        lyricsTimer_->start(static_cast<int>(std::min<qint64>(next + 5, 60 * 60 * 1000)));
}

bool MainWindow::positionShown() const
{
    return isVisible() && !isMinimized() && !(frame_ && frame_->isRolledUp());
}

void MainWindow::seekToLyricsLine(qint64 positionMs)
{
    if (!lyricsFollowSong())
        return; // the lyrics of a song that is not playing
    queue_->seek(static_cast<int>(positionMs));
    // Moves the highlight at once instead of at the next position report.
    updateLyricsHighlight();
}

void MainWindow::setLyricsOffset(qint64 offsetMs)
{
    // The offset is saved under the entry's name, so an entry that has left the list cannot take
    // one.
    if (!showsSyncedLyrics() || !lyricsSource_->entry().isValid())
        return;
    syncedLyrics_->setOffset(offsetMs);
    updateLyricsHighlight();
    // Three outcomes: not saved shows an error, saved with a message shows a warning, saved
    // without one stays quiet.
    const LyricsSource::OffsetSaved saved =
        lyricsSource_->setOffset(playlist_->name(lyricsSource_->entry().row()), offsetMs);
    if (!saved.saved) {
        showErrorBox(this, saved.message);
        return;
    }
    if (saved.message.isEmpty())
        return;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Lumora"), saved.message, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("messageBox"));
    // A message box guesses the text format by default; plain text shows characters such as < as
    // they are.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace lumora
