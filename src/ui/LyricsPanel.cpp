/*
 * Shows the lyrics the source finds on one of two pages, a plain text memo or a synced view whose
 * highlight follows the song. Text from the source goes through showText(), which picks the page
 * and fills the memo in both cases, so printing and mail can read it from there. The highlight is
 * driven by updateHighlight(), which the queue's signals, a seek, an offset change and its own
 * single-shot timer all call. Offset and encoding choices go back to the source to be stored,
 * while the translation switch is written to the settings file here.
 */
#include "ui/LyricsPanel.h"

#include "core/IniFile.h"
#include "lyrics/LyricsSource.h"
#include "lyrics/SyncedLyrics.h"
#include "player/Player.h"
#include "playlist/EntryAddress.h"
#include "playlist/PlayQueue.h"
#include "playlist/PlaylistModel.h"
#include "text/TagEncoding.h"
#include "ui/ErrorBox.h"
#include "ui/MemoLines.h"
#include "ui/SyncedLyricsView.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>

#include <algorithm>

namespace lumora {

namespace {

const QString LyricsSection = QStringLiteral("Lyrics");

} // namespace

LyricsPanel::LyricsPanel(LyricsSource *source, PlayQueue *queue, Player *player, PlaylistModel *list,
                         const QString &settingsPath, QWidget *parent)
    : QStackedWidget(parent), source_(source), queue_(queue), player_(player), list_(list), settingsPath_(settingsPath)
{
    memo_ = new QPlainTextEdit;
    memo_->setObjectName(QStringLiteral("lyricsPanel"));
    memo_->setAccessibleName(QStringLiteral("歌词"));
    memo_->setReadOnly(true);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    syncedLyrics_ = new SyncedLyricsView;
    syncedLyrics_->setObjectName(QStringLiteral("syncedLyrics"));
    syncedLyrics_->setAccessibleName(QStringLiteral("歌词"));
    addWidget(memo_);
    addWidget(syncedLyrics_);
    connect(syncedLyrics_, &SyncedLyricsView::lineClicked, this, &LyricsPanel::seekToLine);

    timer_ = new QTimer(this);
    // Each firing calls updateHighlight(), which works out the next wait and starts the timer
    // again; a fixed interval would not match the uneven gaps between lines.
    timer_->setSingleShot(true);
    // Qt's default coarse timers may be off by about 5 percent, which on a 10 second gap is half a
    // second, enough to see the highlight lag behind the voice.
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &LyricsPanel::updateHighlight);

    connect(source_, &LyricsSource::lookupStarted, this, [this] {
        memo_->clear();
        // Drops the notice a previous song's oversized lyrics may have left, which would otherwise
        // show in the empty memo.
        memo_->setPlaceholderText(QString());
        showText(QString());
        updateEncodingMenu();
    });
    connect(source_, &LyricsSource::found, this, [this] {
        showText(source_->lyrics());
        updateEncodingMenu();
    });
    connect(source_, &LyricsSource::storeFailed, this,
            [this](const QString &message) { showErrorBox(window(), message); });
    // The memo stays empty for printing and mail, but says why.
    connect(source_, &LyricsSource::tooLarge, this,
            [this](const QString &message) { memo_->setPlaceholderText(message); });

    connect(queue_, &PlayQueue::playingStarted, this, &LyricsPanel::updateHighlight);
    connect(queue_, &PlayQueue::pauseToggled, this, &LyricsPanel::updateHighlight);
    connect(queue_, &PlayQueue::positionChanged, this, &LyricsPanel::updateHighlight);
    connect(queue_, &PlayQueue::playerStopped, this, [this] {
        timer_->stop();
        syncedLyrics_->clearPosition();
    });

    // The order sets the order in the synced view's pop-up: offsets and translations first, the
    // encoding submenu last.
    buildMenu();
    buildEncodingMenu();
}

void LyricsPanel::buildMenu()
{
    // With this policy the view's own action list is the pop-up, so adding an action to the widget
    // is all it takes to show it.
    syncedLyrics_->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto addAction = [this](const char *name, const QString &text) {
        auto *action = new QAction(text, syncedLyrics_);
        action->setObjectName(QLatin1String(name));
        syncedLyrics_->addAction(action);
        return action;
    };
    // A larger offset brings the lines earlier. From 0, one step earlier gives 500 and one step
    // later gives -500; the steps start from the offset the view holds now, so they add up.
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
    // Checked before toggled is connected, so building the menu does not write the settings file.
    translationsAction_->setChecked(true);
    connect(translationsAction_, &QAction::toggled, this, [this](bool shown) {
        syncedLyrics_->setTranslationsShown(shown);
        // The view has already changed at this point, so a failed write is reported but the choice
        // still holds for this run.
        guarded(window(), [&] {
            IniFile(settingsPath_)
                .writeString(LyricsSection, QStringLiteral("translations"),
                             shown ? QStringLiteral("y") : QStringLiteral("n"));
        });
    });
}

void LyricsPanel::buildEncodingMenu()
{
    using text::TagEncoding;
    encodingMenu_ = new QMenu(QStringLiteral("文字编码"), this);
    encodingMenu_->setObjectName(QStringLiteral("lyricsEncodingMenu"));
    encodingMenu_->menuAction()->setObjectName(QStringLiteral("lyricsEncodingMenuAction"));
    encodings_ = new QActionGroup(this);
    const std::pair<const char *, TagEncoding> items[] = {{"lyricsAutoEncodingAction", TagEncoding::Auto},
                                                          {"lyricsGbkEncodingAction", TagEncoding::Gbk},
                                                          {"lyricsBig5EncodingAction", TagEncoding::Big5},
                                                          {"lyricsLatin1EncodingAction", TagEncoding::Latin1},
                                                          {"lyricsUtf8EncodingAction", TagEncoding::Utf8}};
    // Matched to the items above by index: an encoding added to one array needs its label at the
    // same place in the other.
    const QString texts[] = {QStringLiteral("自动"), QStringLiteral("GBK"), QStringLiteral("Big5"),
                             QStringLiteral("西欧 (Latin-1)"), QStringLiteral("UTF-8")};
    for (int i = 0; i < int(std::size(items)); ++i) {
        QAction *action = encodingMenu_->addAction(texts[i]);
        action->setObjectName(QLatin1String(items[i].first));
        action->setCheckable(true);
        action->setData(int(items[i].second));
        encodings_->addAction(action);
        // The encoding is captured by value because the items array is gone once this function
        // returns.
        connect(action, &QAction::triggered, this, [this, encoding = items[i].second] {
            // The result is an error text, empty when the choice was stored.
            const QString failure = source_->chooseFileEncoding(encoding);
            if (!failure.isEmpty())
                showErrorBox(window(), QStringLiteral("文字编码的选择未能保存：") + failure);
        });
    }
    auto *separator = new QAction(syncedLyrics_);
    separator->setSeparator(true);
    syncedLyrics_->addAction(separator);
    // The same action object also goes into the memo's pop-up, so enabling it or moving the check
    // mark serves both pages.
    syncedLyrics_->addAction(encodingMenu_->menuAction());
    // The memo keeps its own pop-up (copy, select all) with the choice below.
    memo_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(memo_, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu *menu = memo_->createStandardContextMenu(at);
        menu->setObjectName(QStringLiteral("lyricsMemoMenu"));
        // A new menu is made at each request and popup() returns at once, so the menu has to
        // delete itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addSeparator();
        menu->addAction(encodingMenu_->menuAction());
        menu->popup(memo_->viewport()->mapToGlobal(at));
    });
    updateEncodingMenu();
}

void LyricsPanel::updateEncodingMenu()
{
    // The choice applies to lyrics read from a file; for lyrics of another origin the submenu is
    // greyed out.
    encodingMenu_->menuAction()->setEnabled(source_->origin() == LyricsSource::Origin::File);
    const int chosen = int(source_->fileEncoding());
    // Setting the check mark does not emit triggered, which the actions are connected to, so this
    // refresh never starts a new encoding choice.
    for (QAction *action : encodings_->actions())
        action->setChecked(action->data().toInt() == chosen);
}

void LyricsPanel::readSettings()
{
    const IniFile ini(settingsPath_);
    // The toggled handler would write the value just read back to the file. With the signal
    // blocked it does not run, so the view has to be told separately below.
    const QSignalBlocker quiet(translationsAction_);
    // Only "n" hides the translations; a missing key or another value shows them.
    const bool shown =
        ini.readString(LyricsSection, QStringLiteral("translations"), QStringLiteral("y")) != QStringLiteral("n");
    translationsAction_->setChecked(shown);
    syncedLyrics_->setTranslationsShown(shown);
}

void LyricsPanel::lookUp(int row, const QString &name)
{
    // A negative row gives an invalid index and an empty file name, and the row test keeps
    // addressBytes() from being asked for an entry that does not exist.
    source_->lookUp(QPersistentModelIndex(list_->index(row)), name,
                    row < 0 ? QByteArray() : localSongFile(list_->entries().addressBytes(row)));
}

QString LyricsPanel::currentLyrics() const
{
    // The memo separates lines with a bare LF; the callers get CR LF, the form stored lyrics use.
    return memo_->toPlainText().replace(u'\n', QStringLiteral("\r\n"));
}

QStringList LyricsPanel::lyricsLines() const
{
    return displayedLines(memo_);
}

bool LyricsPanel::isEmpty() const
{
    return memo_->document()->isEmpty();
}

std::optional<QString> LyricsPanel::shownLyricsOf(const QPersistentModelIndex &entry) const
{
    // No value means the panel has nothing to say about that entry, because it is another one or
    // no lyrics were found. Otherwise the source's own text is returned, with the time tags the
    // memo leaves out.
    if (entry != source_->entry() || source_->origin() == LyricsSource::Origin::None)
        return std::nullopt;
    return source_->lyrics();
}

int LyricsPanel::lyricsRow() const
{
    const QPersistentModelIndex &entry = source_->entry();
    // The persistent index follows its entry when rows are moved or inserted, and becomes invalid
    // when the entry is removed, which gives -1.
    return entry.isValid() ? entry.row() : -1;
}

bool LyricsPanel::showsSyncedLyrics() const
{
    return currentWidget() == syncedLyrics_;
}

bool LyricsPanel::lyricsFollowSong() const
{
    const QPersistentModelIndex &entry = source_->entry();
    // The lyrics may belong to an entry other than the playing one, so the rows are compared as
    // well; without that, one song's clock would move another song's lines.
    return showsSyncedLyrics() && queue_->isPlaying() && entry.isValid() && entry.row() == list_->currentEntry();
}

void LyricsPanel::showText(const QString &lyrics)
{
    // The parameter hides the namespace of the same name, but a name before :: is looked up only
    // among namespaces and types, so both uses work here.
    lyrics::SyncedLyrics parsed = lyrics::parseLyrics(lyrics);
    if (!parsed.isSynced()) {
        // Plain lyrics as they are: stored lyrics break their lines with
        // CR LF; the memo keeps bare LF.
        QString text = lyrics;
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        memo_->setPlainText(text);
        setCurrentWidget(memo_);
        // Empties the hidden view so that no lines or offset of the previous song stay in it.
        syncedLyrics_->setLyrics({});
        timer_->stop();
        emit lyricsShown();
        return;
    }
    // Timed lyrics: the memo gets their clean lines for printing and mail.
    QString clean = parsed.cleanText();
    clean.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    memo_->setPlainText(clean);
    // Moves the parsed lyrics away, so the clean text has to be taken before this line.
    syncedLyrics_->setLyrics(std::move(parsed));
    setCurrentWidget(syncedLyrics_);
    // Has to follow the page change: lyricsFollowSong() looks at the current page and would
    // otherwise clear the highlight.
    updateHighlight();
    emit lyricsShown();
}

void LyricsPanel::setPositionShown(bool shown)
{
    // While the position is hidden the timer is not restarted, which saves wake-ups; the update
    // here catches up when it is shown again.
    positionShown_ = shown;
    updateHighlight();
}

void LyricsPanel::updateHighlight()
{
    timer_->stop();
    if (!lyricsFollowSong()) {
        syncedLyrics_->clearPosition();
        return;
    }
    // Marks the line for this position and returns the milliseconds to the next change, negative
    // when none is left. The 5 ms added below make the timer fire just past the change instead of
    // just before it: a wait of 1200 becomes 1205. The cap of one hour, 3600000, keeps the value
    // within an int; firing early does no harm, as the wait is then worked out again.
    const qint64 next = syncedLyrics_->setPosition(player_->position());
    // The next line or word is met from the player's own clock; the
    // engine's readings correct it at each position report.
    if (next >= 0 && !player_->isPaused() && positionShown_)
        timer_->start(static_cast<int>(std::min<qint64>(next + 5, 60 * 60 * 1000)));
}

void LyricsPanel::seekToLine(qint64 positionMs)
{
    if (!lyricsFollowSong())
        return; // the lyrics of a song that is not playing
    queue_->seek(static_cast<int>(positionMs));
    // Moves the highlight at once instead of waiting for the next position report.
    updateHighlight();
}

void LyricsPanel::setLyricsOffset(qint64 offsetMs)
{
    // The entry has to be valid because its row is used for the name below, and the plain page has
    // no timed lines to shift.
    if (!showsSyncedLyrics() || !source_->entry().isValid())
        return;
    // The view shifts before the offset is stored, so the effect shows immediately, and it stays
    // shifted even if storing fails.
    syncedLyrics_->setOffset(offsetMs);
    updateHighlight();
    const LyricsSource::OffsetSaved saved = source_->setOffset(list_->name(source_->entry().row()), offsetMs);
    updateEncodingMenu(); // lyrics whose file could not be written now live in the store
    if (!saved.saved) {
        showErrorBox(window(), saved.message);
        return;
    }
    // Three outcomes are possible: not saved is an error, saved without a message needs no word,
    // and saved with a message gets the warning below.
    if (saved.message.isEmpty())
        return;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Lumora"), saved.message, QMessageBox::Ok, window());
    box.setObjectName(QStringLiteral("messageBox"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace lumora
