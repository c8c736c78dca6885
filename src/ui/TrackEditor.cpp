#include "ui/TrackEditor.h"

#include "core/Error.h"
#include "lyrics/LyricsEdit.h"
#include "lyrics/LyricsStore.h"
#include "playlist/PlayQueue.h"
#include "playlist/PlaylistModel.h"
#include "skin/SkinFrame.h"
#include "ui/ErrorBox.h"
#include "ui/Widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

#include <algorithm>

namespace lumora {

TrackEditor::TrackEditor(PlayQueue *queue, const PlaylistModel *playlist, LyricsStore *store)
    : QWidget(nullptr), queue_(queue), playlist_(playlist), store_(store)
{
    setObjectName(QStringLiteral("trackEditor"));
    setWindowTitle(QStringLiteral("编辑列表"));
    frame_ = new SkinFrame(this, SkinFrame::SystemMenu | SkinFrame::MinimizeButton | SkinFrame::RollUpButton);
    frame_->setFixedClientSize({320, 351});
    QWidget *client = frame_->client();

    captionLabel(client, "nameCaption", QStringLiteral("歌曲信息"), {8, 12});
    nameEdit_ = new QLineEdit(client);
    nameEdit_->setObjectName(QStringLiteral("nameEdit"));
    nameEdit_->setGeometry(3, 36, 304, 20);
    captionLabel(client, "addressCaption", QStringLiteral("地址:"), {9, 62});
    addressEdit_ = new QLineEdit(client);
    addressEdit_->setObjectName(QStringLiteral("addressEdit"));
    addressEdit_->setGeometry(4, 82, 303, 20);
    captionLabel(client, "lyricsCaption", QStringLiteral("歌词:"), {9, 110});
    lyricsEdit_ = new QPlainTextEdit(client);
    lyricsEdit_->setObjectName(QStringLiteral("lyricsEdit"));
    lyricsEdit_->setGeometry(4, 133, 303, 175);
    lyricsEdit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lyricsEdit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Names for a screen reader: the captions above the boxes.
    nameEdit_->setAccessibleName(QStringLiteral("歌曲信息"));
    addressEdit_->setAccessibleName(QStringLiteral("地址"));
    lyricsEdit_->setAccessibleName(QStringLiteral("歌词"));
    for (QWidget *edit :
         {static_cast<QWidget *>(nameEdit_), static_cast<QWidget *>(addressEdit_), static_cast<QWidget *>(lyricsEdit_)})
        edit->setFont(arialFont());

    confirmButton_ = new QPushButton(QStringLiteral("确认"), client);
    confirmButton_->setObjectName(QStringLiteral("confirmButton"));
    confirmButton_->setGeometry(80, 320, 65, 25);
    cancelButton_ = new QPushButton(QStringLiteral("取消"), client);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    cancelButton_->setGeometry(160, 320, 65, 25);
    cancelButton_->setFocusPolicy(Qt::NoFocus);
    // Times plain lyrics while the song plays: a stamp at each line as it is sung.
    timeTagButton_ = new QPushButton(QStringLiteral("插入时间标签"), client);
    timeTagButton_->setObjectName(QStringLiteral("timeTagButton"));
    timeTagButton_->setGeometry(217, 106, 90, 24);
    timeTagButton_->setFocusPolicy(Qt::NoFocus); // the cursor stays in the lyrics
    connect(timeTagButton_, &QPushButton::clicked, this, &TrackEditor::stampPlayingPlace);
    connect(confirmButton_, &QPushButton::clicked, this, &TrackEditor::confirm);
    connect(cancelButton_, &QPushButton::clicked, this, &TrackEditor::cancel);

    move(291, 149);
}

void TrackEditor::open(const QPersistentModelIndex &entry, const QString &name, const QString &address,
                       const QString &lyrics, std::optional<qint64> record)
{
    // A persistent index follows its row when the model moves it and turns invalid when the row is
    // removed while the window is open.
    entry_ = entry;
    record_ = record;
    name_ = name;
    address_ = address;
    lyrics_ = lyrics;
    nameEdit_->setText(name);
    addressEdit_->setText(address);
    lyricsEdit_->setPlainText(QString(lyrics).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // Read back from the box, so that changes the widget itself makes to the text are not taken
    // for the user's. lyrics_ keeps the original line ends.
    shownLyrics_ = lyricsEdit_->toPlainText();
    show();
    raise();
    activateWindow();
}

// Minutes, seconds and hundredths, cut off and not rounded: 83456 ms gives [01:23.45]. A negative
// position counts as 0, and from 100 minutes on the first field grows to three digits.
QString TrackEditor::timeTag(qint64 positionMs)
{
    positionMs = std::max<qint64>(0, positionMs);
    return QStringLiteral("[%1:%2.%3]")
        .arg(positionMs / 60000, 2, 10, QLatin1Char('0'))
        .arg(positionMs / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(positionMs / 10 % 100, 2, 10, QLatin1Char('0'));
}

void TrackEditor::insertTimeTag(qint64 positionMs)
{
    QTextCursor cursor = lyricsEdit_->textCursor();
    // insertText() would replace selected lyrics, so the selection is dropped first.
    cursor.clearSelection();
    cursor.movePosition(QTextCursor::StartOfBlock);
    cursor.insertText(timeTag(positionMs));
    // On to the next line, for the next stamp as the song goes on.
    if (cursor.movePosition(QTextCursor::NextBlock))
        cursor.movePosition(QTextCursor::StartOfBlock);
    else
        cursor.movePosition(QTextCursor::EndOfBlock);
    // textCursor() returned a copy; the box's own cursor moves only when it is set back.
    lyricsEdit_->setTextCursor(cursor);
    lyricsEdit_->setFocus();
}

void TrackEditor::stampPlayingPlace()
{
    // A stamp is where this entry's song is; a stopped song's last place, or
    // another song's, would time these lyrics wrong.
    const int playing = queue_->isPlaying() ? playlist_->currentEntry() : -1;
    if (entry_.isValid() && playing == entry_.row()) {
        insertTimeTag(queue_->placeNow());
        return;
    }
    QMessageBox box(QMessageBox::Information, QStringLiteral("Lumora"),
                    playing < 0 ? QStringLiteral("这首歌没有在播放，无法插入时间标签")
                                : QStringLiteral("正在播放的是另一首歌，无法插入时间标签"),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("timeTagBox"));
    box.exec();
}

void TrackEditor::readRecordNow(std::optional<qint64> &record, QString &lyrics) const
{
    if (record) {
        if (const std::optional<QString> stored = store_->lyricsOf(*record)) {
            lyrics = *stored;
            return;
        }
        record.reset(); // gone meanwhile
    }
    // Opened without a record: setting the offset of lyrics from a file or
    // the song's tags may have saved one under the name since.
    if (const auto found = store_->find(name_)) {
        record = found->first;
        lyrics = found->second;
    } else if (const std::optional<QString> shown = shownLyricsOf ? shownLyricsOf(entry_) : std::nullopt) {
        lyrics = *shown; // a lyrics file that took the offset itself
    }
}

void TrackEditor::confirm()
{
    TrackEdit edit;
    edit.name = nameEdit_->text();
    edit.address = addressEdit_->text();
    edit.lyrics = mergeLyricsEdit(lyrics_, shownLyrics_, lyricsEdit_->toPlainText());
    edit.entryChanged = edit.name != name_ || edit.address != address_;
    // The confirm writes the record as it is now, not as it was when the
    // editor opened: the panel may have set the lyrics offset meanwhile.
    std::optional<qint64> record = record_;
    QString now = lyrics_;
    if (!edit.lyrics.isEmpty() && (edit.name != name_ || edit.lyrics != lyrics_)) {
        QString failure;
        bool read = false;
        try {
            readRecordNow(record, now);
            read = true;
        } catch (const Error &e) {
            failure = e.message();
        }
        if (!read) {
            // Like a refused write: the entry changes, the editor stays open
            // with the user's text.
            edit.recordChanged = false;
            if (applyEdit(entry_, edit, record))
                showErrorBox(this, failure);
            return;
        }
        edit.lyrics = rebaseLyricsEdit(lyrics_, edit.lyrics, now);
    }
    edit.recordChanged = edit.name != name_ || edit.lyrics != now;
    if (applyEdit(entry_, edit, record))
        hide();
}

// Drops the edits by hiding alone; the next open() overwrites the boxes and the kept texts.
void TrackEditor::cancel()
{
    hide();
}

} // namespace lumora
