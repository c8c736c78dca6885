#pragma once

#include "tags/SongFacts.h"

#include <QImage>
#include <QPointer>
#include <QTableView>
#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QMimeData;
class QSplitter;
class QTimer;

namespace lumora {

class BackgroundJob;
class PlaylistEdits;
class PlaylistFilter;
class PlaylistModel;
class PlaylistTable;
class PlayQueue;
class SkinFrame;

// The rows of the playlist window. Several selected rows are dragged to a new
// place while the view shows the list's own order; the drop names list rows,
// whatever the filter hides.
class PlaylistTableView : public QTableView
{
    Q_OBJECT

public:
    using QTableView::QTableView;

    // What a drag of the selected rows carries: their list rows.
    QMimeData *selectionMimeData() const;
    static const QString MimeType;

signals:
    // The list rows `rows` (in list order) to go before list row `before`
    // (the list's count for the end).
    void rowsDropped(const QList<int> &rows, int before);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    bool canReorder() const;
    bool acceptsDrag(const QDropEvent *event) const;
    QPoint pressedAt_;
    bool pressedOnSelection_ = false;
};

// The playlist window "播放列表": a second, large view of the playlist the
// main window shows, in columns, filtered and sorted, with the cover of the
// selected (else the playing) song beside it. Its edits go through
// PlaylistEdits, so each can be taken back; a sort only orders the view
// until 按此顺序保存. Made once, hidden when closed.
class PlaylistWindow : public QWidget
{
    Q_OBJECT

public:
    // `settingsFile` is lumora.ini; the window keeps its place, size,
    // columns, the notification switch and whether it was open there.
    PlaylistWindow(PlaylistModel *list, PlayQueue *queue, PlaylistEdits *edits, QString settingsFile,
                   QWidget *parent = nullptr);
    ~PlaylistWindow() override;

    // Whether the window was open when the program last ended.
    static bool wasOpen(const QString &settingsFile);
    // Geometry, columns and the notification switch as last kept.
    void readSettings();
    // Writes them, with `open` for the next start; false when the file
    // could not be written.
    bool writeSettings(bool open);

    PlaylistTableView *view() const { return view_; }
    QLineEdit *filterBox() const { return filterBox_; }
    PlaylistTable *table() const { return table_; }
    PlaylistFilter *filter() const { return filter_; }
    QString statusText() const;

    // Where song facts come from (the columns and the times of the status
    // line) and how they are asked for; factsKnown() when some arrive.
    void setFacts(std::function<const SongFacts *(const QString &address)> lookup,
                  std::function<void(const QStringList &addresses, bool first)> request);
    void factsKnown(const QStringList &addresses);

    // Where covers come from: `image` (null while unknown or none), `request`
    // (coverFound() follows) and `setSide` (the largest side worth keeping,
    // in device pixels).
    void setCovers(std::function<QImage(const QString &address)> image,
                   std::function<void(const QString &address)> request, std::function<void(int side)> setSide);
    void coverFound(const QString &address);
    // The address whose cover the pane shows (or would): the selected song,
    // else the playing one; empty for none.
    QString coverAddress() const;
    bool showsCover() const;

    // Whether a notification service runs: without one the switch is off.
    void setNotificationsAvailable(bool available);
    // Asked again whenever the window's menus open, when set.
    std::function<bool()> notificationServiceRuns;
    // The switch is on and a service runs.
    bool notificationsWanted() const;
    // The switch as last kept (on unless the user turned it off), for a run
    // in which the window is never made.
    static bool notifiesSongChanges(const QString &settingsFile);

    // The window's commands.
    void playSelected();
    void deleteSelected();
    // Counts the missing files off this thread, then asks before removing them.
    void deleteMissing();
    void deleteDuplicates();
    void saveViewOrder();
    // Runs when the count of deleteMissing() is known (tests wait for it).
    void removeMissing(const QList<int> &rows);

signals:
    // The user switched notifications of song changes on or off.
    void notificationsChanged(bool on);
    // A count of missing files finished (its question answered).
    void missingChecked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildMenus();
    QList<int> selectedRows() const;
    // The status line made again: the count at once, the lengths summed a
    // part per turn.
    void updateStatus();
    void sumSome();
    qint64 lengthOf(int row) const;
    void scheduleStatus();
    void updateActions();
    void updateCover();
    void updateCoverSide();

    PlaylistModel *list_;
    PlayQueue *queue_;
    PlaylistEdits *edits_;
    QString settingsFile_;
    SkinFrame *frame_;
    PlaylistTable *table_;
    PlaylistFilter *filter_;
    QMenuBar *menuBar_ = nullptr;
    QMenu *listMenu_ = nullptr;
    QLineEdit *filterBox_ = nullptr;
    PlaylistTableView *view_ = nullptr;
    QSplitter *splitter_ = nullptr;
    QLabel *cover_ = nullptr;
    QLabel *status_ = nullptr;
    QTimer *statusTimer_ = nullptr;
    QTimer *sumTimer_ = nullptr;
    int sumNext_ = 0;     // the next view row to add up
    qint64 sumTotal_ = 0; // of the rows before it
    BackgroundJob *missingCount_ = nullptr;

    QAction *playAction_ = nullptr;
    QAction *deleteAction_ = nullptr;
    QAction *deleteMissingAction_ = nullptr;
    QAction *deleteDuplicatesAction_ = nullptr;
    QAction *saveOrderAction_ = nullptr;
    QAction *undoAction_ = nullptr;
    QAction *redoAction_ = nullptr;
    QAction *notifyAction_ = nullptr;

    bool hasFacts_ = false;
    std::function<QImage(const QString &)> coverImage_;
    std::function<void(const QString &)> requestCover_;
    std::function<void(int)> setCoverSide_;
    QString coverShown_; // the address whose cover the pane holds
    int coverSide_ = 0;
};

} // namespace lumora
