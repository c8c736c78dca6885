/*
 * Shows the play list in a window of its own, as a table that can be sorted, filtered and edited,
 * with a cover pane and a status line. The view shows filter_, which stands on table_, which
 * stands on the list; rows are therefore mapped from view to list before edits_ or queue_ gets
 * them. Edits reach the list through edits_, and the window follows by the models' signals. The
 * search for missing files runs as a background job and the total length is summed in parts, so
 * the window keeps responding. Song facts and covers come through callbacks set from outside, and
 * the window also works without them.
 */
#include "ui/PlaylistWindow.h"

#include "core/BackgroundJob.h"
#include "core/Error.h"
#include "core/IniFile.h"
#include "playlist/PlayQueue.h"
#include "playlist/PlaylistEdits.h"
#include "playlist/PlaylistFilter.h"
#include "playlist/PlaylistModel.h"
#include "playlist/PlaylistTable.h"
#include "skin/SkinFrame.h"
#include "ui/ErrorBox.h"
#include "ui/Widgets.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDrag>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QSizeGrip>
#include <QSplitter>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>

namespace lumora {

namespace {

const QString Section = QStringLiteral("PlaylistWindow");

constexpr int ClientWidth = 960;
constexpr int ClientHeight = 480;
constexpr int MenuBarHeight = 22;
constexpr int FilterBarHeight = 28;
constexpr int StatusHeight = 20;
constexpr int RowHeight = 20;
constexpr int CoverSide = 200;
// A header's state is a few hundred bytes; a longer value is no state of ours.
constexpr qsizetype MaxHeaderText = 8192;

// In the order of PlaylistTable's columns. A new column needs its width added here, since entries
// left out of the list are 0.
const int ColumnWidths[PlaylistTable::ColumnCount] = {50, 200, 140, 100, 120, 55, 50, 70, 240};

// 1:02:03 or, under an hour with `hours` false, 2:03.
QString durationText(qint64 ms, bool hours)
{
    // Parts of a second are cut off and negative lengths count as 0. 3723500 ms gives 1:02:03 with
    // hours, and 62:03 without, where the minutes simply run on past 59.
    const qint64 seconds = std::max<qint64>(0, ms) / 1000;
    if (hours)
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Names which list a drag's rows belong to: only this program's own window
// reads them back.
QByteArray dragOwner(const QAbstractItemModel *model)
{
    // A model's address is unique just within one process, so the process id goes before it:
    // process 4711 with a model at 0x55d0 gives 4711:55d0.
    return QByteArray::number(QCoreApplication::applicationPid()) + ':' +
           QByteArray::number(reinterpret_cast<quintptr>(model), 16);
}

} // namespace

const QString PlaylistTableView::MimeType = QStringLiteral("application/x-lumora-playlist-rows");

bool PlaylistTableView::canReorder() const
{
    const auto *proxy = qobject_cast<const PlaylistFilter *>(model());
    // A negative sort column means the list's own order. A filter alone does not stop dragging,
    // since the rows it leaves still stand in that order.
    return proxy && proxy->sortColumn() < 0;
}

// Gives the selection as text, the owner followed by list rows in rising order, such as "4711:55d0
// 2 5 7". acceptsDrag() and dropEvent() read this form back, so the three have to change together.
// The caller owns the result; QDrag takes it over in mouseMoveEvent().
QMimeData *PlaylistTableView::selectionMimeData() const
{
    const auto *proxy = qobject_cast<const PlaylistFilter *>(model());
    if (!proxy)
        return nullptr;
    QList<int> rows;
    // The selection holds view rows, while a drop needs rows of the list, which differ as soon as
    // a filter hides something.
    for (const QModelIndex &index : selectionModel()->selectedRows())
        rows << proxy->mapToSource(index).row();
    std::sort(rows.begin(), rows.end());
    QByteArray text = dragOwner(proxy->sourceModel());
    for (const int row : std::as_const(rows))
        text += ' ' + QByteArray::number(row);
    auto *mime = new QMimeData;
    mime->setData(MimeType, text);
    return mime;
}

void PlaylistTableView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex under = indexAt(event->position().toPoint());
    pressedAt_ = event->position().toPoint();
    // Has to be worked out before the base class handles the press, because that changes the
    // selection. With Ctrl or Shift held the press is about selecting, so it starts no drag.
    pressedOnSelection_ = event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier &&
                          under.isValid() && selectionModel()->isSelected(under);
    QTableView::mousePressEvent(event);
}

void PlaylistTableView::mouseMoveEvent(QMouseEvent *event)
{
    // The rows' own model offers no drag: the view starts its own, of list
    // rows, and only while the view shows the list's order.
    if (pressedOnSelection_ && (event->buttons() & Qt::LeftButton) && canReorder() &&
        (event->position().toPoint() - pressedAt_).manhattanLength() >= QApplication::startDragDistance()) {
        // Cleared before exec(), which runs the whole drag in a loop of its own; further moves
        // must not start a second one.
        pressedOnSelection_ = false;
        auto *drag = new QDrag(this);
        drag->setMimeData(selectionMimeData());
        // The result is not needed: the view that takes the drop announces the move by
        // rowsDropped(), so there are no rows to remove here.
        drag->exec(Qt::MoveAction);
        return;
    }
    // Passing the move on would let the base class change the selection under the pointer before
    // the drag distance is reached.
    if (pressedOnSelection_)
        return; // a press on the selection waits to become a drag or a click
    QTableView::mouseMoveEvent(event);
}

bool PlaylistTableView::acceptsDrag(const QDropEvent *event) const
{
    const QMimeData *mime = event->mimeData();
    if (!mime || !mime->hasFormat(MimeType) || !canReorder())
        return false;
    const auto *proxy = qobject_cast<const PlaylistFilter *>(model());
    // The space closes the owner's name: without it the owner 4711:55d would also match data that
    // begins with 4711:55d0. canReorder() has already made sure that the model is a
    // PlaylistFilter, so proxy is not null.
    return mime->data(MimeType).startsWith(dragOwner(proxy->sourceModel()) + ' ');
}

void PlaylistTableView::dragEnterEvent(QDragEnterEvent *event)
{
    if (acceptsDrag(event))
        event->acceptProposedAction();
    else
        event->ignore();
}

void PlaylistTableView::dragMoveEvent(QDragMoveEvent *event)
{
    // The base class accepts or ignores the event by its own rules, so this view's answer has to
    // come after it.
    QTableView::dragMoveEvent(event); // scrolls near the edges
    if (acceptsDrag(event))
        event->acceptProposedAction();
    else
        event->ignore();
}

void PlaylistTableView::dropEvent(QDropEvent *event)
{
    // Asked again at the drop, so the payload's form and the sort order hold for the rows read
    // below.
    if (!acceptsDrag(event)) {
        event->ignore();
        return;
    }
    const auto *proxy = qobject_cast<const PlaylistFilter *>(model());
    const int count = proxy->sourceModel()->rowCount();
    // The rows as the drag named them, each a row of this list, each once.
    QList<int> rows;
    const QList<QByteArray> parts = event->mimeData()->data(MimeType).split(' ');
    // The first part is the owner, the others are rows. More rows than the list has cannot be a
    // real selection, and the drop is refused before they are read.
    if (parts.size() - 1 > count) {
        event->ignore();
        return;
    }
    for (qsizetype i = 1; i < parts.size(); ++i) {
        bool ok = false;
        const int row = parts.at(i).toInt(&ok);
        // One bad number refuses the whole drop, so a damaged payload never moves just some of its
        // rows.
        if (!ok || row < 0 || row >= count) {
            event->ignore();
            return;
        }
        rows << row;
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.isEmpty()) {
        event->ignore();
        return;
    }
    // Before the row under the drop, or after it in its lower half.
    const QPoint at = event->position().toPoint();
    const QModelIndex under = indexAt(at);
    // Space below the last row means the end of the list.
    int before = count;
    if (under.isValid()) {
        // Mapped to a list row, so with a filter on the rows land beside the shown row, wherever
        // hidden ones are. A drop on the lower half of list row 7 gives 8.
        before = proxy->mapToSource(under).row();
        if (at.y() > visualRect(under).center().y())
            ++before;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // The rows are sorted and without repeats, and before lies between 0 and count, counted while
    // the moved rows are still in their old places.
    emit rowsDropped(rows, before);
}

// list, queue and edits are kept as plain pointers and have to outlive the window. filter_ is
// built on table_, so the class has to declare table_ first.
PlaylistWindow::PlaylistWindow(PlaylistModel *list, PlayQueue *queue, PlaylistEdits *edits, QString settingsFile,
                               QWidget *parent)
    : QWidget(parent)
    , list_(list)
    , queue_(queue)
    , edits_(edits)
    , settingsFile_(std::move(settingsFile))
    , table_(new PlaylistTable(list, this))
    , filter_(new PlaylistFilter(table_, this))
    , missingCount_(new BackgroundJob(this))
{
    setObjectName(QStringLiteral("playlistWindow"));
    setWindowTitle(QStringLiteral("播放列表"));
    frame_ = new SkinFrame(this, SkinFrame::SystemMenu | SkinFrame::MinimizeButton | SkinFrame::MaximizeButton |
                                     SkinFrame::RollUpButton);
    QWidget *client = frame_->client();
    client->setMinimumSize(320, 200);

    menuBar_ = new QMenuBar(client);
    menuBar_->setObjectName(QStringLiteral("playlistMenuBar"));
    menuBar_->setFixedHeight(MenuBarHeight);
    // Keeps the menu bar inside the skinned frame on desktops that would otherwise move it to a
    // global menu bar.
    menuBar_->setNativeMenuBar(false);
    menuBar_->setAccessibleName(QStringLiteral("菜单栏"));

    auto *filterBar = new QFrame(client);
    filterBar->setObjectName(QStringLiteral("filterBar"));
    filterBar->setFixedHeight(FilterBarHeight);
    auto *filterLabel = plainLabel(new QLabel(QStringLiteral("筛选:"), filterBar));
    filterLabel->setObjectName(QStringLiteral("filterLabel"));
    filterBox_ = new QLineEdit(filterBar);
    filterBox_->setObjectName(QStringLiteral("filterBox"));
    filterBox_->setPlaceholderText(QStringLiteral("歌名、歌手、专辑或拼音 (Ctrl+F)"));
    filterBox_->setAccessibleName(QStringLiteral("筛选"));
    filterBox_->setAccessibleDescription(QStringLiteral("只列出歌名、标题、歌手或专辑与所输入的文字或拼音相符的曲目"));
    filterBox_->setMaxLength(256);
    filterBox_->setClearButtonEnabled(true);
    // Lets eventFilter() see Escape and Down before the box does.
    filterBox_->installEventFilter(this);
    filterLabel->setBuddy(filterBox_);
    auto *filterLayout = new QHBoxLayout(filterBar);
    filterLayout->setContentsMargins(4, 2, 4, 2);
    filterLayout->addWidget(filterLabel);
    filterLayout->addWidget(filterBox_, 1);
    connect(filterBox_, &QLineEdit::textChanged, filter_, &PlaylistFilter::setFilterText);

    view_ = new PlaylistTableView(client);
    view_->setObjectName(QStringLiteral("playlistTable"));
    view_->setAccessibleName(QStringLiteral("播放列表"));
    // Setting a model gives the view a new selection model, so this has to come before the
    // connections to selectionModel() below; otherwise they would hang on the old one.
    view_->setModel(filter_);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setWordWrap(false);
    view_->setShowGrid(false);
    view_->setAlternatingRowColors(true);
    view_->setTabKeyNavigation(false); // Tab leaves the list for the next control
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    view_->setDragEnabled(true);
    view_->setAcceptDrops(true);
    view_->viewport()->setAcceptDrops(true);
    view_->setDropIndicatorShown(true);
    view_->setAutoScroll(true);
    // Rows of one height: a list of any length lays out at once.
    view_->verticalHeader()->hide();
    // With fixed sections the height set on the next line holds, whatever a row contains, and the
    // user cannot drag it.
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->verticalHeader()->setDefaultSectionSize(RowHeight);
    QHeaderView *header = view_->horizontalHeader();
    header->setObjectName(QStringLiteral("playlistHeader"));
    header->setAccessibleName(QStringLiteral("列标题"));
    header->setSectionsMovable(true);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setStretchLastSection(false);
    for (int c = 0; c < PlaylistTable::ColumnCount; ++c)
        header->resizeSection(c, ColumnWidths[c]);
    // Unsorted until a header is clicked; a third click goes back to the
    // list's own order.
    header->setSortIndicatorClearable(true);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    // Turning sorting on sorts at once by the header's current indicator, so the indicator has to
    // be cleared before this line.
    view_->setSortingEnabled(true);

    cover_ = new QLabel(client);
    cover_->setObjectName(QStringLiteral("coverPane"));
    cover_->setAccessibleName(QStringLiteral("封面"));
    cover_->setAlignment(Qt::AlignCenter);
    cover_->setFrameShape(QFrame::StyledPanel);
    cover_->setMinimumWidth(120);
    cover_->setFixedWidth(CoverSide);

    splitter_ = new QSplitter(Qt::Horizontal, client);
    splitter_->setObjectName(QStringLiteral("coverSplitter"));
    splitter_->setChildrenCollapsible(false);
    splitter_->addWidget(view_);
    splitter_->addWidget(cover_);
    // The table takes the extra width when the window grows.
    splitter_->setStretchFactor(0, 1);

    auto *statusBar = new QFrame(client);
    statusBar->setObjectName(QStringLiteral("statusPanel"));
    statusBar->setFixedHeight(StatusHeight);
    status_ = plainLabel(new QLabel(statusBar));
    status_->setObjectName(QStringLiteral("playlistStatus"));
    status_->setAccessibleName(QStringLiteral("状态"));
    auto *statusLayout = new QHBoxLayout(statusBar);
    statusLayout->setContentsMargins(4, 0, 0, 0);
    statusLayout->addWidget(status_, 1);
    // The frame has no edges to drag: the corner grip resizes the window.
    statusLayout->addWidget(new QSizeGrip(statusBar), 0, Qt::AlignBottom | Qt::AlignRight);

    auto *layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(menuBar_);
    layout->addWidget(filterBar);
    layout->addWidget(splitter_, 1);
    layout->addWidget(statusBar);
    setTabOrder(filterBox_, view_);
    // The skins draw no focus of their own: the control with the keyboard's
    // focus is framed in the skin's highlight colour.
    client->setStyleSheet(QStringLiteral("QLineEdit:focus, QTableView:focus { border: 2px solid palette(highlight); }"));

    // Needs menuBar_, filterBox_ and view_ to exist, and has to run before updateActions(), which
    // sets the actions made there.
    buildMenus();

    statusTimer_ = new QTimer(this);
    statusTimer_->setSingleShot(true);
    // Each change restarts the 50 ms, so a burst of model signals ends in one recount after the
    // last of them.
    statusTimer_->setInterval(50);
    connect(statusTimer_, &QTimer::timeout, this, &PlaylistWindow::updateStatus);
    sumTimer_ = new QTimer(this);
    sumTimer_->setSingleShot(true);
    // An interval of 0 fires once the waiting events have been handled, so clicks and repaints get
    // their turn between two parts of the sum.
    sumTimer_->setInterval(0);
    connect(sumTimer_, &QTimer::timeout, this, &PlaylistWindow::sumSome);
    // The status counts the rows shown, so it listens to the filter and not to the list: typing in
    // the box changes it too.
    connect(filter_, &QAbstractItemModel::rowsInserted, this, &PlaylistWindow::scheduleStatus);
    connect(filter_, &QAbstractItemModel::rowsRemoved, this, &PlaylistWindow::scheduleStatus);
    connect(filter_, &QAbstractItemModel::rowsMoved, this, &PlaylistWindow::scheduleStatus);
    connect(filter_, &QAbstractItemModel::modelReset, this, &PlaylistWindow::scheduleStatus);
    connect(filter_, &QAbstractItemModel::layoutChanged, this, &PlaylistWindow::scheduleStatus);
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        scheduleStatus();
        updateActions();
        updateCover();
    });
    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this, &PlaylistWindow::updateCover);
    connect(queue_, &PlayQueue::entryStarted, this, &PlaylistWindow::updateCover);
    // With nothing selected the cover is that of the playing entry, so changes of the list can
    // change it without touching the selection.
    connect(list_, &QAbstractItemModel::rowsRemoved, this, &PlaylistWindow::updateCover);
    connect(list_, &QAbstractItemModel::rowsInserted, this, &PlaylistWindow::updateCover);
    connect(list_, &QAbstractItemModel::layoutChanged, this, &PlaylistWindow::updateCover);
    connect(list_, &QAbstractItemModel::modelReset, this, &PlaylistWindow::updateCover);
    // The playing mark moved (an undo brings it back with its entry).
    connect(list_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &, const QModelIndex &, const QList<int> &roles) {
                // The playing mark is announced as a font change; changes of other roles leave the
                // cover alone.
                if (roles.contains(Qt::FontRole))
                    updateCover();
            });
    connect(header, &QHeaderView::sortIndicatorChanged, this, &PlaylistWindow::updateActions);
    connect(view_, &QAbstractItemView::activated, this, &PlaylistWindow::playSelected);
    connect(view_, &PlaylistTableView::rowsDropped, this, [this](const QList<int> &rows, int before) {
        edits_->move(rows, before);
        // The moved rows stay selected where they went.
        view_->selectionModel()->clearSelection();
        // before was counted with the moved rows still in place, so the ones above it are taken
        // off. Rows 1 and 7 moved before 4 land at 3 and 4, since just row 1 stood above.
        const int first = before - static_cast<int>(std::count_if(rows.begin(), rows.end(),
                                                                  [before](int r) { return r < before; }));
        for (int i = 0; i < rows.size(); ++i) {
            const QModelIndex at = filter_->mapFromSource(table_->index(first + i, 0));
            // A moved row that the filter hides has no place in the view and is passed over.
            if (at.isValid())
                view_->selectionModel()->select(at, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    });

    // First shown as large as it is meant to be, within a small screen too.
    QSize size(ClientWidth, ClientHeight + SkinFrame::TitleHeight);
    // The size is settled before the window is centred, since rect() is what it is centred by.
    // Without a screen the window just takes its size.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        size = size.boundedTo(screen->availableGeometry().size());
        resize(size);
        move(screen->availableGeometry().center() - rect().center());
    } else {
        resize(size);
    }
    // The connections above report changes only, so the first state is set by hand.
    updateActions();
    updateStatus();
    updateCover();
}

PlaylistWindow::~PlaylistWindow() = default;

void PlaylistWindow::buildMenus()
{
    auto make = [this](const char *name, const QString &text, const QList<QKeySequence> &keys = {}) {
        auto *action = new QAction(text, this);
        action->setObjectName(QLatin1String(name));
        action->setShortcuts(keys);
        // Keys work wherever the window's focus is; the filter box keeps its
        // own editing keys (Delete, Ctrl+Z) for its text.
        action->setShortcutContext(Qt::WindowShortcut);
        // An action's shortcut works once a widget holds the action. The window holds it itself,
        // so the keys do not depend on a menu.
        addAction(action);
        return action;
    };
    playAction_ = make("playEntriesAction", QStringLiteral("播放"));
    deleteAction_ = make("deleteEntriesAction", QStringLiteral("删除"), {QKeySequence(Qt::Key_Delete)});
    deleteMissingAction_ = make("deleteMissingAction", QStringLiteral("删除无效曲目"));
    deleteDuplicatesAction_ = make("deleteDuplicatesAction", QStringLiteral("删除重复曲目"));
    saveOrderAction_ = make("saveOrderAction", QStringLiteral("按此顺序保存"));
    undoAction_ = make("undoAction", QStringLiteral("撤销"), {QKeySequence(Qt::CTRL | Qt::Key_Z)});
    redoAction_ = make("redoAction", QStringLiteral("重做"),
                       {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    QAction *filterAction = make("filterAction", QStringLiteral("筛选"), {QKeySequence(Qt::CTRL | Qt::Key_F)});
    notifyAction_ = make("notifyAction", QStringLiteral("歌曲变化时通知"));
    notifyAction_->setCheckable(true);
    // A disabled action can still be checked, so the stored wish is kept while no service runs.
    notifyAction_->setEnabled(false); // until a notification service is known to run

    connect(playAction_, &QAction::triggered, this, &PlaylistWindow::playSelected);
    connect(deleteAction_, &QAction::triggered, this, &PlaylistWindow::deleteSelected);
    connect(deleteMissingAction_, &QAction::triggered, this, &PlaylistWindow::deleteMissing);
    connect(deleteDuplicatesAction_, &QAction::triggered, this, &PlaylistWindow::deleteDuplicates);
    connect(saveOrderAction_, &QAction::triggered, this, &PlaylistWindow::saveViewOrder);
    QUndoStack *stack = edits_->undoStack();
    connect(undoAction_, &QAction::triggered, stack, &QUndoStack::undo);
    connect(redoAction_, &QAction::triggered, stack, &QUndoStack::redo);
    connect(stack, &QUndoStack::canUndoChanged, undoAction_, &QAction::setEnabled);
    connect(stack, &QUndoStack::canRedoChanged, redoAction_, &QAction::setEnabled);
    // The stack belongs to edits_ and may hold steps from before this window existed, which its
    // signals will not announce again.
    undoAction_->setEnabled(stack->canUndo());
    redoAction_->setEnabled(stack->canRedo());
    connect(filterAction, &QAction::triggered, this, [this] {
        // Selecting the old text lets the next key typed replace it.
        filterBox_->setFocus(Qt::ShortcutFocusReason);
        filterBox_->selectAll();
    });
    connect(notifyAction_, &QAction::toggled, this, &PlaylistWindow::notificationsChanged);

    listMenu_ = menuBar_->addMenu(QStringLiteral("&L.列表"));
    listMenu_->setObjectName(QStringLiteral("playlistWindowMenu"));
    // Both menus get the same actions, so their enabled states and check marks always agree.
    const auto fill = [&](QMenu *menu) {
        menu->addAction(playAction_);
        menu->addAction(deleteAction_);
        menu->addSeparator();
        menu->addAction(deleteMissingAction_);
        menu->addAction(deleteDuplicatesAction_);
        menu->addSeparator();
        menu->addAction(saveOrderAction_);
        menu->addAction(undoAction_);
        menu->addAction(redoAction_);
        menu->addSeparator();
        menu->addAction(filterAction);
        menu->addAction(notifyAction_);
    };
    fill(listMenu_);
    auto *popup = new QMenu(this);
    popup->setObjectName(QStringLiteral("playlistWindowPopup"));
    fill(popup);
    // A notification service may start or end while the program runs.
    for (QMenu *menu : {listMenu_, popup})
        connect(menu, &QMenu::aboutToShow, this, [this] {
            // The service is asked again whenever a menu opens. Without this callback the action
            // stays as it was last set.
            if (notificationServiceRuns)
                setNotificationsAvailable(notificationServiceRuns());
        });
    // A table reports the place in its viewport's coordinates, which start below the header, so it
    // is mapped from the viewport and not from the view.
    connect(view_, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint &at) { popup->popup(view_->viewport()->mapToGlobal(at)); });
}

// Uses nothing but the file it is given. With no entry the answer is yes, and so it is for any
// number but 0.
bool PlaylistWindow::notifiesSongChanges(const QString &settingsFile)
{
    return IniFile(settingsFile).readInteger(Section, QStringLiteral("notify"), 1) != 0;
}

// Just the value 1 means open, so with no entry the window counts as closed.
bool PlaylistWindow::wasOpen(const QString &settingsFile)
{
    return IniFile(settingsFile).readInteger(Section, QStringLiteral("open"), 0) == 1;
}

void PlaylistWindow::readSettings()
{
    const IniFile ini(settingsFile_);
    const int width = ini.readInteger(Section, QStringLiteral("width"), 0);
    const int height = ini.readInteger(Section, QStringLiteral("height"), 0);
    // 0 stands for a size that was never stored. A stored size below the layout's minimum is
    // raised to it.
    if (width > 0 && height > 0)
        resize(std::max(width, minimumSizeHint().width()), std::max(height, minimumSizeHint().height()));
    // Read as text first to see whether a place was stored at all. No number could tell that, as a
    // window at the screen's edge has 0 and one on a screen to the left has a negative place.
    const QString left = ini.readString(Section, QStringLiteral("left"), QString());
    const QString top = ini.readString(Section, QStringLiteral("top"), QString());
    if (!left.isEmpty() && !top.isEmpty())
        move(ini.readInteger(Section, QStringLiteral("left"), x()), ini.readInteger(Section, QStringLiteral("top"), y()));
    const QString header = ini.readString(Section, QStringLiteral("header"), QString());
    if (!header.isEmpty() && header.size() <= MaxHeaderText) {
        QHeaderView *h = view_->horizontalHeader();
        // Kept so that the widths and order of the columns can be put back when the stored state
        // is refused.
        const QByteArray before = h->saveState();
        // A state of another build's columns is dropped, not half applied.
        if (!h->restoreState(QByteArray::fromHex(header.toLatin1())) || h->count() != PlaylistTable::ColumnCount)
            h->restoreState(before);
        // The sort is the view's for this run only: it starts in the list's order.
        h->setSortIndicator(-1, Qt::AscendingOrder);
    }
    // When this changes the mark, the action's toggled signal passes it on to
    // notificationsChanged.
    notifyAction_->setChecked(notifiesSongChanges(settingsFile_));
}

bool PlaylistWindow::writeSettings(bool open)
{
    // A maximized window stores the place it would return to, so the next start does not take the
    // full screen for its normal size.
    const QRect place = isMaximized() ? normalGeometry() : geometry();
    // All keys go to the file in one call. open is what wasOpen() will answer at the next start.
    return attempt(this, true, [&] {
        IniFile(settingsFile_)
            .writeStrings(Section, {{QStringLiteral("left"), QString::number(place.x())},
                                    {QStringLiteral("top"), QString::number(place.y())},
                                    {QStringLiteral("width"), QString::number(place.width())},
                                    {QStringLiteral("height"), QString::number(place.height())},
                                    {QStringLiteral("header"),
                                     QString::fromLatin1(view_->horizontalHeader()->saveState().toHex())},
                                    {QStringLiteral("notify"), notifyAction_->isChecked() ? QStringLiteral("1")
                                                                                          : QStringLiteral("0")},
                                    {QStringLiteral("open"), open ? QStringLiteral("1") : QStringLiteral("0")}});
    });
}

// Closing the window records it as closed. The event is accepted whatever became of the write, so
// a settings file that cannot be written does not keep the window open.
void PlaylistWindow::closeEvent(QCloseEvent *event)
{
    writeSettings(false);
    event->accept();
}

void PlaylistWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    frame_->keepOnScreen();
    // The label's width and the screen's pixel ratio may differ from what they were when the
    // callbacks were set, so the side is worked out again.
    updateCoverSide();
    // scheduleStatus() drops changes while the window is hidden; this catches up with them.
    updateStatus();
}

bool PlaylistWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == filterBox_ && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Escape clears a filter; with the box already empty the key is passed on as usual.
        if (key->key() == Qt::Key_Escape && !filterBox_->text().isEmpty()) {
            filterBox_->clear();
            return true;
        }
        // Down steps from the box into the rows it kept.
        if (key->key() == Qt::Key_Down && filter_->rowCount() > 0) {
            view_->setFocus(Qt::TabFocusReason);
            // A current row from earlier is kept. Otherwise the first row is taken, so the arrow
            // keys and Enter have a row to start from.
            if (!view_->currentIndex().isValid())
                view_->selectionModel()->setCurrentIndex(filter_->index(0, 0), QItemSelectionModel::ClearAndSelect |
                                                                                   QItemSelectionModel::Rows);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Gives list rows in rising order whatever the sort of the view, which is the form edits_ gets
// them in.
QList<int> PlaylistWindow::selectedRows() const
{
    QList<int> rows;
    for (const QModelIndex &index : view_->selectionModel()->selectedRows())
        rows << filter_->mapToSource(index).row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void PlaylistWindow::playSelected()
{
    // The row under the cursor plays, as the main window's double click
    // plays its selected entry; the main window's list selects it too.
    const QModelIndex current = view_->currentIndex();
    // The current row counts just while it is selected. Failing that, the selected row nearest the
    // list's top plays, and with no selection nothing does.
    int row = -1;
    if (current.isValid() && view_->selectionModel()->isSelected(current))
        row = filter_->mapToSource(current).row();
    else if (const QList<int> rows = selectedRows(); !rows.isEmpty())
        row = rows.first();
    if (row >= 0 && row < list_->count())
        queue_->playEntry(row);
}

void PlaylistWindow::deleteSelected()
{
    const QModelIndexList chosen = view_->selectionModel()->selectedRows();
    if (chosen.isEmpty())
        return;
    // Taken in view rows and before the removal: under a sort the first deleted row on screen need
    // not be the first in the list.
    int firstShown = chosen.first().row();
    for (const QModelIndex &index : chosen)
        firstShown = std::min(firstShown, index.row());
    edits_->remove(selectedRows());
    // The row that took the first deleted one's place is selected next.
    const int next = std::min(firstShown, filter_->rowCount() - 1);
    if (next >= 0)
        view_->selectionModel()->setCurrentIndex(filter_->index(next, 0),
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void PlaylistWindow::deleteMissing()
{
    // Keeps a second search from being started during this one; removeMissing() enables the action
    // again.
    deleteMissingAction_->setEnabled(false);
    status_->setText(QStringLiteral("正在查找文件已不存在的曲目..."));
    // One look at the disk per entry: on a slow or sleeping disk that is
    // longer than the window may stand still. A change of the list meanwhile
    // makes the rows stale: the count starts again on the list as it is.
    const PlaylistEntries entries = list_->entries();
    // Shared, because this function has returned long before the job reports, and both the
    // watchers and the result handler need the flag.
    auto stale = std::make_shared<bool>(false);
    QList<QMetaObject::Connection> watches;
    // A change of data counts as well as a change of rows, since an entry that now names another
    // file makes the result wrong too.
    const auto markStale = [stale] { *stale = true; };
    watches << connect(list_, &QAbstractItemModel::rowsInserted, this, markStale);
    watches << connect(list_, &QAbstractItemModel::rowsRemoved, this, markStale);
    watches << connect(list_, &QAbstractItemModel::rowsMoved, this, markStale);
    watches << connect(list_, &QAbstractItemModel::dataChanged, this, markStale);
    watches << connect(list_, &QAbstractItemModel::modelReset, this, markStale);
    watches << connect(list_, &QAbstractItemModel::layoutChanged, this, markStale);
    missingCount_->start([entries] { return PlaylistEdits::missingRows(entries); },
                         [this, stale, watches](const QList<int> &rows) {
                             // The watchers are taken off on either path; a new search connects
                             // its own, so they do not pile up.
                             for (const QMetaObject::Connection &c : watches)
                                 disconnect(c);
                             if (*stale) {
                                 // Starts over with a new copy, flag and watchers. The action
                                 // stays disabled meanwhile, and no question is asked about rows
                                 // that have shifted.
                                 deleteMissing();
                                 return;
                             }
                             // Puts the count back in place of the search message before a box
                             // opens over the window.
                             updateStatus();
                             removeMissing(rows);
                         });
}

// Gets list rows that were still right when the search ended. On both paths missingChecked() comes
// after the box has closed, so a receiver sees the list with the user's answer carried out.
void PlaylistWindow::removeMissing(const QList<int> &rows)
{
    deleteMissingAction_->setEnabled(true);
    if (rows.isEmpty()) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("播放列表"),
                        QStringLiteral("没有文件已不存在的曲目"), QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("missingBox"));
        box.setTextFormat(Qt::PlainText);
        box.exec();
        emit missingChecked();
        return;
    }
    QMessageBox box(QMessageBox::Question, QStringLiteral("确认"),
                    QStringLiteral("共有 %1 首曲目的文件已不存在，是否删除？").arg(rows.size()),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("missingBox"));
    box.setTextFormat(Qt::PlainText);
    if (box.exec() == QMessageBox::Yes)
        edits_->removeMissing(rows);
    emit missingChecked();
}

void PlaylistWindow::deleteDuplicates()
{
    const QList<int> rows = edits_->duplicateRows();
    if (rows.isEmpty()) {
        // This message lasts until the next update of the status line, which any change of rows or
        // selection brings.
        status_->setText(QStringLiteral("没有重复的曲目"));
        return;
    }
    edits_->removeDuplicates(rows);
}

void PlaylistWindow::saveViewOrder()
{
    // An unsorted view already shows the list's order, so there is nothing to save.
    // updateActions() disables the action then too.
    if (filter_->sortColumn() < 0)
        return;
    // The order has to be read while the view is still sorted; clearing the sort first would leave
    // just the old order to save.
    edits_->reorder(filter_->viewOrder());
    // The list now has the order the view showed: the view shows the list's.
    view_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
}

// Undo and redo are missing here because they follow the undo stack's signals, and the search for
// missing files switches its own action.
void PlaylistWindow::updateActions()
{
    const bool any = view_->selectionModel()->hasSelection();
    playAction_->setEnabled(any);
    deleteAction_->setEnabled(any);
    saveOrderAction_->setEnabled(filter_->sortColumn() >= 0);
}

void PlaylistWindow::scheduleStatus()
{
    // Nothing is counted for a hidden window; showEvent() does it when the window appears.
    if (isVisible())
        statusTimer_->start();
}

// Starts the sum again from the first row. A part still waiting in sumTimer_ simply goes on from
// the new sumNext_, so no row is added twice.
void PlaylistWindow::updateStatus()
{
    sumNext_ = 0;
    sumTotal_ = 0;
    sumSome();
}

// row is a row of the list, not of the view, so callers map it first.
qint64 PlaylistWindow::lengthOf(int row) const
{
    // Known lengths only: a song not yet read adds nothing. The table keeps
    // each row's length once read, so a sum over a long list decodes no
    // address twice.
    const qint64 ms = table_->data(table_->index(row, PlaylistTable::Length), Qt::UserRole).toLongLong();
    return ms > 0 ? ms : 0;
}

void PlaylistWindow::sumSome()
{
    // The first sum over a long list reads every row's facts: a part per
    // turn of the event loop, so the window never stands still for it.
    constexpr int RowsPerTurn = 8192;
    // Read anew in each turn, as the filter may have changed since the last one; such a change
    // also starts the sum again through scheduleStatus().
    const int shown = filter_->rowCount();
    if (hasFacts_ && sumNext_ < shown) {
        // 20000 rows take three turns, ending at 8192, 16384 and 20000. The text is set after the
        // last, so the user does not see half a sum.
        const int end = std::min(shown, sumNext_ + RowsPerTurn);
        for (int i = sumNext_; i < end; ++i)
            sumTotal_ += lengthOf(filter_->mapToSource(filter_->index(i, 0)).row());
        sumNext_ = end;
        if (end < shown) {
            sumTimer_->start();
            return;
        }
    }
    // Without facts the loop is skipped, and the count stands beside a total of 0:00:00.
    QString text = QStringLiteral("共 %1 首，总时长 %2").arg(shown).arg(durationText(sumTotal_, true));
    const QList<int> rows = selectedRows();
    // One selected row adds nothing to the text. The selected rows are summed afresh in this one
    // turn, apart from sumTotal_.
    if (rows.size() > 1) {
        qint64 selected = 0;
        for (const int row : rows)
            selected += lengthOf(row);
        text += QStringLiteral("    已选 %1 首，%2").arg(rows.size()).arg(durationText(selected, false));
    }
    status_->setText(text);
}

QString PlaylistWindow::statusText() const
{
    return status_->text();
}

void PlaylistWindow::setFacts(std::function<const SongFacts *(const QString &)> lookup,
                              std::function<void(const QStringList &, bool)> request)
{
    // Has to be asked before the next line, since moving from lookup may leave it empty.
    hasFacts_ = bool(lookup);
    table_->setFacts(std::move(lookup), std::move(request));
    scheduleStatus();
}

void PlaylistWindow::factsKnown(const QStringList &addresses)
{
    // The table takes the new facts first, so that the recount finds the lengths they bring.
    table_->factsKnown(addresses);
    scheduleStatus();
}

void PlaylistWindow::setCovers(std::function<QImage(const QString &)> image,
                               std::function<void(const QString &)> request, std::function<void(int)> setSide)
{
    coverImage_ = std::move(image);
    requestCover_ = std::move(request);
    setCoverSide_ = std::move(setSide);
    // Forgetting the last side and address makes the two calls below tell the new callbacks both,
    // even if neither has changed.
    coverSide_ = 0;
    coverShown_.clear();
    // The side goes out before the first cover is requested, so that request can already use it.
    updateCoverSide();
    updateCover();
}

// The selected current row comes first, then the first selected row in the list's order, then the
// playing entry. The result is empty when none of them is a row of the list.
QString PlaylistWindow::coverAddress() const
{
    int row = -1;
    const QModelIndex current = view_->currentIndex();
    if (current.isValid() && view_->selectionModel()->isSelected(current))
        row = filter_->mapToSource(current).row();
    else if (const QList<int> rows = selectedRows(); !rows.isEmpty())
        row = rows.first();
    else
        row = list_->currentEntry();
    return row >= 0 && row < list_->count() ? list_->address(row) : QString();
}

bool PlaylistWindow::showsCover() const
{
    return !cover_->pixmap().isNull();
}

void PlaylistWindow::updateCoverSide()
{
    // In device pixels: a label 200 wide on a screen with ratio 1.5 asks for 300. The callback
    // runs just when this number changes.
    const int side = qRound(cover_->width() * devicePixelRatioF());
    if (setCoverSide_ && side > 0 && side != coverSide_) {
        coverSide_ = side;
        setCoverSide_(side);
    }
}

void PlaylistWindow::updateCover()
{
    const QString address = coverAddress();
    // Many signals lead here for the same song; the comparison lets one request go out for it.
    if (address != coverShown_) {
        coverShown_ = address;
        if (!address.isEmpty() && requestCover_)
            requestCover_(address);
    }
    // Called without waiting for the request: it shows an image that is already there, and
    // otherwise clears the last song's cover.
    coverFound(address);
}

void PlaylistWindow::coverFound(const QString &address)
{
    // A cover may arrive after the selection has moved on; it is dropped then instead of being
    // shown for the wrong song.
    if (address != coverShown_)
        return;
    const QImage image = coverImage_ && !address.isEmpty() ? coverImage_(address) : QImage();
    if (image.isNull()) {
        cover_->clear(); // none: an empty frame
        cover_->setAccessibleDescription(QStringLiteral("无封面"));
        return;
    }
    const qreal ratio = devicePixelRatioF();
    // Scaled to device pixels and then marked with the ratio, so the picture is sharp and still
    // fits the label: room for 198 at ratio 2 makes a pixmap of 396 that is laid out as 198.
    const QSize room = cover_->contentsRect().size() * ratio;
    QPixmap pixmap = QPixmap::fromImage(image.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio);
    cover_->setPixmap(pixmap);
    cover_->setAccessibleDescription(QStringLiteral("歌曲封面"));
}

void PlaylistWindow::setNotificationsAvailable(bool available)
{
    // Enabling leaves the check mark alone, so the user's choice outlasts a service that stops and
    // comes back.
    notifyAction_->setEnabled(available);
    notifyAction_->setToolTip(available ? QString() : QStringLiteral("没有运行中的通知服务"));
}

bool PlaylistWindow::notificationsWanted() const
{
    // Both are needed: the mark is the user's wish, and the enabled state tells whether a service
    // is there to carry it out.
    return notifyAction_->isEnabled() && notifyAction_->isChecked();
}

} // namespace lumora
