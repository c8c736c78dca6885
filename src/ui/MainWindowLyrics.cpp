// The lyrics panel: where the lyrics come from, timed lyrics following the
// song, and their offset.
#include "ui/MainWindow.h"

#include "core/Error.h"
#include "core/FileWrite.h"
#include "core/IniFile.h"
#include "lyrics/LyricsFiles.h"
#include "lyrics/LyricsStore.h"
#include "lyrics/SyncedLyrics.h"
#include "playlist/Player.h"
#include "playlist/PlaylistModel.h"
#include "playlist/SongImport.h"
#include "skin/SkinFrame.h"
#include "ui/ErrorBox.h"
#include "ui/SearchTables.h"
#include "ui/SyncedLyricsView.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>

namespace lumora {

namespace {

const QString LyricsSection = QStringLiteral("Lyrics");

// The local file an entry's address names (a path or a file:// address
// alike), or empty for a web address.
QString localSongPath(const QString &address)
{
    if (address.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) {
        const QUrl url(address);
        return url.isLocalFile() ? url.toLocalFile() : QString();
    }
    if (address.contains(QStringLiteral("://")))
        return {};
    return address;
}

} // namespace

struct MainWindow::FoundLyrics
{
    LyricsOrigin origin = LyricsOrigin::None;
    QString text;
    QString path; // the lyrics file
};

void MainWindow::buildLyricsPanel()
{
    // The lyrics panel: a read-only memo under the playlist, and timed
    // lyrics in a view of their own in its place. The memo always holds the
    // lines as they are printed and mailed.
    lyricsPanel_ = new QPlainTextEdit;
    lyricsPanel_->setObjectName(QStringLiteral("lyricsPanel"));
    lyricsPanel_->setReadOnly(true);
    lyricsPanel_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    syncedLyrics_ = new SyncedLyricsView;
    syncedLyrics_->setObjectName(QStringLiteral("syncedLyrics"));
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
    const QString song = localSongPath(playlist_->address(row));
    if (song.isEmpty())
        return;
    const quint64 lookup = lyricsLookup_;
    lyricsJob_->start(
        [song] {
            FoundLyrics found;
            if (const std::optional<QString> path = lyrics::findLyricsFile(song)) {
                if (const std::optional<lyrics::LyricsFile> file = lyrics::readLyricsFile(*path)) {
                    found = {LyricsOrigin::File, file->text, file->path};
                    return found;
                }
            }
            const QString embedded = readEmbeddedLyrics(QFile::encodeName(song));
            if (!embedded.isEmpty())
                found = {LyricsOrigin::Tags, embedded, {}};
            return found;
        },
        [this, lookup](const FoundLyrics &found) {
            if (lookup != lyricsLookup_ || found.origin == LyricsOrigin::None || found.text.isEmpty())
                return;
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
    return showsSyncedLyrics() && playing_ && lyricsEntry_.isValid() && lyricsEntry_.row() == playlist_->currentEntry();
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
    seekPlayer(static_cast<int>(positionMs));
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
    QFile in(lyricsFilePath_);
    if (!in.open(QIODevice::ReadOnly))
        return lyricsFilePath_ + QStringLiteral(": ") + in.errorString();
    const QByteArray bytes = in.readAll();
    in.close();
    // A file the user made read-only stays as it is, though its folder
    // would let it be replaced.
    if (!QFileInfo(lyricsFilePath_).isWritable())
        return lyricsFilePath_ + QStringLiteral(": Permission denied");
    QSaveFile out(lyricsFilePath_);
    if (!openToReplace(out) || !writeFully(out, lyrics::withOffset(bytes, offsetMs)) || !out.commit())
        return lyricsFilePath_ + QStringLiteral(": ") + out.errorString();
    panelLyrics_ = lyrics::withOffset(panelLyrics_, offsetMs);
    return {};
}

} // namespace lumora
