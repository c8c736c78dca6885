// The lyrics panel: where the lyrics come from, timed lyrics following the
// song, and their offset.
#include "ui/MainWindow.h"

#include "core/BackgroundJob.h"
#include "core/Error.h"
#include "core/IniFile.h"
#include "core/Paths.h"
#include "lyrics/LyricsFiles.h"
#include "lyrics/LyricsStore.h"
#include "lyrics/SyncedLyrics.h"
#include "playlist/EntryAddress.h"
#include "playlist/PlayQueue.h"
#include "playlist/Player.h"
#include "playlist/PlaylistModel.h"
#include "playlist/SongImport.h"
#include "skin/SkinFrame.h"
#include "text/ByteAddress.h"
#include "ui/ErrorBox.h"
#include "ui/SyncedLyricsView.h"

#include <QAction>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>

#include <sys/stat.h>

namespace lumora {

namespace {

const QString LyricsSection = QStringLiteral("Lyrics");

// The bytes on disk of the local file an entry's address names (a path or
// a file:// address alike, as the engine would be given it), or empty for a
// web address.
QByteArray localSongPath(QByteArrayView recordAddress)
{
    const QString playable = playableAddress(recordAddress);
    if (playable.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) {
        const QUrl url(playable);
        if (!url.isLocalFile())
            return {};
        // Percent-encoded bytes, which need not be UTF-8, stay those bytes.
        const QByteArray fsPath = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        struct stat st;
        return ::stat(fsPath.constData(), &st) == 0 ? fsPath : fileSystemPath(text::fileNameText(fsPath));
    }
    if (playable.contains(QStringLiteral("://")))
        return {};
    return fileSystemPath(playable);
}

} // namespace

struct MainWindow::FoundLyrics
{
    LyricsOrigin origin = LyricsOrigin::None;
    QString text;
    QByteArray path;       // the lyrics file
    bool tooLarge = false; // a lyrics file was found but not read
};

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
    lyricsStack_ = new QStackedWidget;
    lyricsStack_->addWidget(lyricsPanel_);
    lyricsStack_->addWidget(syncedLyrics_);
    connect(syncedLyrics_, &SyncedLyricsView::lineClicked, this, &MainWindow::seekToLyricsLine);

    lyricsTimer_ = new QTimer(this);
    lyricsTimer_->setSingleShot(true);
    lyricsTimer_->setTimerType(Qt::PreciseTimer);
    connect(lyricsTimer_, &QTimer::timeout, this, &MainWindow::updateLyricsHighlight);
    lyricsJob_ = new BackgroundJob(this);

    // The timed lyrics' pop-up menu.
    syncedLyrics_->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto addAction = [this](const char *name, const QString &text) {
        auto *action = new QAction(text, syncedLyrics_);
        action->setObjectName(QLatin1String(name));
        syncedLyrics_->addAction(action);
        return action;
    };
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
    translationsAction_->setChecked(true);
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
    const QSignalBlocker quiet(translationsAction_);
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
    lyricsEntry_ = QPersistentModelIndex(playlist_->index(row));
    ++lyricsLookup_;
    lyricsJob_->cancel();
    lyricsOrigin_ = LyricsOrigin::None;
    lyricsFilePath_.clear();
    lyricsPanel_->clear();
    lyricsPanel_->setPlaceholderText(QString());
    panelLyrics_.clear();
    showLyricsText(QString());
    bool stored = false;
    guarded(this, [&] {
        const QString lyrics = lyrics_->lookup(name);
        if (!lyrics.isEmpty()) {
            lyricsOrigin_ = LyricsOrigin::Store;
            showLyrics(lyrics);
            stored = true;
        }
    });
    if (stored || row < 0)
        return;
    // Not in the store: a local song may have lyrics beside it or in its
    // tags. Reading them may wait on a slow disk, so it runs off this thread.
    const QByteArray song = localSongPath(playlist_->entries().addressBytes(row));
    if (song.isEmpty())
        return;
    const quint64 lookup = lyricsLookup_;
    lyricsJob_->start(
        [song] {
            FoundLyrics found;
            if (const std::optional<QByteArray> path = lyrics::findLyricsFile(song)) {
                lyrics::LyricsFileFault fault = lyrics::LyricsFileFault::None;
                if (const std::optional<lyrics::LyricsFile> file = lyrics::readLyricsFile(*path, &fault)) {
                    found = {LyricsOrigin::File, file->text, file->fsPath};
                    return found;
                }
                if (fault == lyrics::LyricsFileFault::TooLarge) {
                    found.path = *path;
                    found.tooLarge = true;
                }
            }
            const QString embedded = readEmbeddedLyrics(song);
            if (!embedded.isEmpty())
                found = {LyricsOrigin::Tags, embedded, {}};
            return found;
        },
        [this, lookup](const FoundLyrics &found) {
            if (lookup != lyricsLookup_)
                return;
            if (found.origin == LyricsOrigin::None || found.text.isEmpty()) {
                // The panel stays empty for printing and mail, but says why.
                if (found.tooLarge)
                    lyricsPanel_->setPlaceholderText(lyrics::tooLargeMessage(found.path));
                return;
            }
            lyricsOrigin_ = found.origin;
            lyricsFilePath_ = found.path;
            showLyrics(found.text);
        });
}

std::optional<QString> MainWindow::panelLyricsOf(const QPersistentModelIndex &entry) const
{
    if (entry != lyricsEntry_ || lyricsOrigin_ == LyricsOrigin::None)
        return std::nullopt;
    return panelLyrics_;
}

void MainWindow::saveLyrics(const QString &name, const QString &lyrics)
{
    lyrics_->save(name, lyrics);
    lyricsOrigin_ = LyricsOrigin::Store;
    lyricsFilePath_.clear();
    showLyrics(lyrics);
}

void MainWindow::showLyrics(const QString &lyrics)
{
    panelLyrics_ = lyrics; // as stored or read, for the editor and the offset
    showLyricsText(lyrics);
}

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
    syncedLyrics_->setLyrics(std::move(parsed));
    lyricsStack_->setCurrentWidget(syncedLyrics_);
    updateLyricsHighlight();
    emit lyricsShown();
}

int MainWindow::lyricsRow() const
{
    return lyricsEntry_.isValid() ? lyricsEntry_.row() : -1;
}

bool MainWindow::lyricsFollowSong() const
{
    return showsSyncedLyrics() && isPlaying() && lyricsEntry_.isValid() &&
           lyricsEntry_.row() == playlist_->currentEntry();
}

void MainWindow::updateLyricsHighlight()
{
    lyricsTimer_->stop();
    if (!lyricsFollowSong()) {
        syncedLyrics_->clearPosition();
        return;
    }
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
    updateLyricsHighlight();
}

void MainWindow::setLyricsOffset(qint64 offsetMs)
{
    if (!showsSyncedLyrics() || !lyricsEntry_.isValid())
        return;
    syncedLyrics_->setOffset(offsetMs);
    updateLyricsHighlight();
    const QString name = playlist_->name(lyricsEntry_.row());
    QString fileFailure;
    if (lyricsOrigin_ == LyricsOrigin::File) {
        fileFailure = writeLyricsFileOffset(offsetMs);
        if (fileFailure.isEmpty())
            return;
    }
    // Lyrics from the store keep the offset in their record; lyrics from a
    // song's tags or an unwritable file get a record of their own, which the
    // next lookup finds first. The message that says so comes only once the
    // record is written.
    try {
        const QString lyrics = lyrics::withOffset(panelLyrics_, offsetMs);
        lyrics_->save(name, lyrics);
        panelLyrics_ = lyrics;
        lyricsOrigin_ = LyricsOrigin::Store;
        lyricsFilePath_.clear();
    } catch (const Error &e) {
        showErrorBox(this, fileFailure.isEmpty() ? e.message() : fileFailure + u'\n' + e.message());
        return;
    }
    if (fileFailure.isEmpty())
        return;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Lumora"),
                    QStringLiteral("歌词文件无法写入，歌词偏移已存入歌词库:\n%1").arg(fileFailure), QMessageBox::Ok,
                    this);
    box.setObjectName(QStringLiteral("messageBox"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString MainWindow::writeLyricsFileOffset(qint64 offsetMs)
{
    try {
        lyrics::rewriteLyricsFile(lyricsFilePath_,
                                  [offsetMs](const QByteArray &bytes) { return lyrics::withOffset(bytes, offsetMs); });
    } catch (const Error &e) {
        return e.message();
    }
    panelLyrics_ = lyrics::withOffset(panelLyrics_, offsetMs);
    return {};
}

} // namespace lumora
