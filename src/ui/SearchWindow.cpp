#include "ui/SearchWindow.h"

#include "core/BackgroundJob.h"
#include "core/Error.h"
#include "download/DownloadList.h"
#include "download/SongFinder.h"
#include "playlist/PlaylistModel.h"
#include "search/SearchRequest.h"
#include "skin/SkinFrame.h"
#include "text/ByteAddress.h"
#include "ui/DownloadDialog.h"
#include "ui/ErrorBox.h"
#include "ui/SearchTables.h"
#include "ui/Widgets.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSizeGrip>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>

namespace lumora {

namespace {

constexpr int ClientWidth = 765;
constexpr int ClientHeight = 519;
constexpr int BarHeight = 42;
constexpr int StatusHeight = 20;
constexpr int RowHeight = 18;

// A report view of `model`, its columns `widths` wide: grid lines, whole rows
// selected. Every row is as high as the first, so the view never measures
// rows: tens of thousands of them cost no more to show than a screenful.
QTableView *reportView(const char *name, QAbstractItemModel *model, const QList<int> &widths,
                       QAbstractItemView::SelectionMode mode)
{
    auto *view = new QTableView;
    view->setObjectName(QLatin1String(name));
    view->setModel(model);
    view->setShowGrid(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(mode);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(RowHeight);
    view->horizontalHeader()->setHighlightSections(false);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    for (int i = 0; i < widths.size(); ++i)
        view->setColumnWidth(i, widths.at(i));
    return view;
}

QLabel *label(QWidget *parent, const char *name, const QString &text, QRect geometry)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setFont(songFont());
    l->setGeometry(geometry);
    return l;
}

} // namespace

PageBox::PageBox(QWidget *parent) : QComboBox(parent)
{
    // The user's choice counts even when it is the entry already selected;
    // keys and the wheel report their steps the same way.
    connect(this, &QComboBox::activated, this, &PageBox::pageChosen);
}

void PageBox::select(int index)
{
    setCurrentIndex(index);
    emit pageChosen();
}

SearchWindow::SearchWindow(PlaylistModel *playlist, const QString &dataFolder, AskSetting askSetting)
    : QWidget(nullptr)
    , playlist_(playlist)
    , dataFolder_(dataFolder)
    , askSetting_(std::move(askSetting))
    , request_(new SearchRequest)
    , pageReading_(new BackgroundJob(this))
    , foundEntries_(new BackgroundJob(this))
{
    setObjectName(QStringLiteral("searchWindow"));
    setWindowTitle(QStringLiteral("歌曲查找"));
    request_->setParent(this);
    frame_ = new SkinFrame(this, SkinFrame::SystemMenu | SkinFrame::MinimizeButton | SkinFrame::MaximizeButton |
                                     SkinFrame::RollUpButton);
    QWidget *client = frame_->client();
    client->setMinimumSize(ClientWidth, ClientHeight);

    tabs_ = new QTabWidget(client);
    tabs_->setObjectName(QStringLiteral("tabs"));
    tabs_->addTab(buildOnlineTab(), QStringLiteral("在线查找"));
    tabs_->addTab(buildLocalTab(), QStringLiteral("本机文件"));
    auto *layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);

    // A page is read off this thread: one of 64,000 rows takes longer than
    // the window may stand still.
    connect(request_, &SearchRequest::finished, this, [this](const QByteArray &body) {
        pageReading_->start([body] { return ResultsPage::read(body); },
                            [this](const ResultsPage &page) {
                                finishPage(&page, std::nullopt, std::exchange(fetchForSearch_, false));
                            });
    });
    connect(request_, &SearchRequest::failed, this,
            [this](const QString &message) { finishPage(nullptr, message, std::exchange(fetchForSearch_, false)); });

    openDownload = [this](const QByteArray &name, const QByteArray &url) {
        auto *dialog = new DownloadDialog(dataFolder_, url, name);
        dialog->setWindowIcon(windowIcon());
        connect(dialog, &DownloadDialog::downloaded, this, &SearchWindow::appendDownload);
        connect(dialog, &DownloadDialog::playRequested, this, &SearchWindow::playRequested);
        downloads_.removeAll(nullptr);
        downloads_.append(dialog);
        // It has no place of its own: over the window it came from.
        dialog->move(geometry().center() - dialog->rect().center());
        dialog->show();
    };

    resize(ClientWidth, ClientHeight + SkinFrame::TitleHeight);
    // Centred on the screen it first shows on.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

SearchWindow::~SearchWindow()
{
    for (const QPointer<QWidget> &dialog : std::as_const(downloads_))
        delete dialog.data();
}

QWidget *SearchWindow::buildOnlineTab()
{
    auto *tab = new QWidget;
    auto *bar = new QFrame(tab);
    bar->setObjectName(QStringLiteral("searchBar"));
    bar->setFixedHeight(BarHeight);
    label(bar, "keywordLabel", QStringLiteral("歌手或歌名:"), {2, 11, 66, 12});
    keywordEdit_ = new QLineEdit(bar);
    keywordEdit_->setObjectName(QStringLiteral("keywordEdit"));
    keywordEdit_->setFont(songFont());
    keywordEdit_->setGeometry(75, 7, 133, 20);
    keywordEdit_->installEventFilter(this);
    // Names for a screen reader: what the captions beside the controls say,
    // or what the control holds where nothing is written beside it.
    keywordEdit_->setAccessibleName(QStringLiteral("歌手或歌名"));
    searchButton_ = pushButton(bar, "searchButton", QStringLiteral("搜索"), {216, 6, 49, 19});
    label(bar, "pageLabel", QStringLiteral("第"), {288, 11, 12, 12});
    pageBox_ = new PageBox(bar);
    pageBox_->setObjectName(QStringLiteral("pageBox"));
    pageBox_->setGeometry(304, 7, 37, 17);
    pageBox_->setMaxVisibleItems(8);
    pageBox_->setPlaceholderText(QStringLiteral("1"));
    pageBox_->setAccessibleName(QStringLiteral("页码"));
    pageBox_->view()->setAccessibleName(QStringLiteral("页码"));
    label(bar, "pageSuffixLabel", QStringLiteral("页"), {346, 11, 12, 12});
    previousButton_ = pushButton(bar, "previousButton", QStringLiteral("上一页"), {375, 6, 49, 19});
    previousButton_->setEnabled(false);
    nextButton_ = pushButton(bar, "nextButton", QStringLiteral("下一页"), {440, 6, 49, 19});
    nextButton_->setEnabled(false);
    hideAfterAddBox_ = new QCheckBox(QStringLiteral("双击后隐藏本窗口"), bar);
    hideAfterAddBox_->setObjectName(QStringLiteral("hideAfterAddBox"));
    hideAfterAddBox_->setGeometry(505, 9, 136, 19);
    hideAfterAddBox_->setChecked(true);
    closeWindowButton_ = pushButton(bar, "closeWindowButton", QStringLiteral("关闭"), {680, 6, 49, 19});

    connect(searchButton_, &QPushButton::clicked, this, &SearchWindow::search);
    connect(pageBox_, &PageBox::pageChosen, this, &SearchWindow::showSelectedPage);
    connect(previousButton_, &QPushButton::clicked, this, &SearchWindow::showPreviousPage);
    connect(nextButton_, &QPushButton::clicked, this, &SearchWindow::showNextPage);
    connect(closeWindowButton_, &QPushButton::clicked, this, &SearchWindow::close);

    resultModel_ = new SearchResultModel(this);
    results_ =
        reportView("results", resultModel_, {40, 180, 150, 50, 70, 70, 40, 60, 75}, QAbstractItemView::SingleSelection);
    results_->setAccessibleName(QStringLiteral("搜索结果"));
    // A double click anywhere on the list adds the selected row, as the
    // list's own double-click event did.
    results_->viewport()->installEventFilter(this);
    resultMenu_ = new QMenu(this);
    resultMenu_->setObjectName(QStringLiteral("resultMenu"));
    downloadAction_ = addNamedAction(resultMenu_, "downloadAction", QStringLiteral("下载"));
    downloadAction_->setEnabled(false);
    connect(downloadAction_, &QAction::triggered, this, &SearchWindow::downloadSelectedResult);
    connect(addNamedAction(resultMenu_, "playResultAction", QStringLiteral("加入播放列表")), &QAction::triggered, this,
            &SearchWindow::playSelectedResult);
    connect(results_, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        updateResultMenu();
        resultMenu_->popup(results_->viewport()->mapToGlobal(pos));
    });

    auto *statusBar = new QFrame;
    statusBar->setObjectName(QStringLiteral("statusPanel"));
    statusBar->setFixedHeight(StatusHeight);
    statusLabel_ = plainLabel(new QLabel(QStringLiteral("鼠标左键双击加入列表"), statusBar));
    statusLabel_->setObjectName(QStringLiteral("statusLabel"));
    auto *statusLayout = new QHBoxLayout(statusBar);
    statusLayout->setContentsMargins(4, 0, 0, 0);
    statusLayout->addWidget(statusLabel_, 1);
    // The frame has no edges to drag: the corner grip resizes the window.
    statusLayout->addWidget(new QSizeGrip(statusBar), 0, Qt::AlignBottom | Qt::AlignRight);

    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(results_, 1);
    layout->addWidget(statusBar);
    return tab;
}

QWidget *SearchWindow::buildLocalTab()
{
    auto *tab = new QWidget;

    auto *finder = new QWidget;
    folderEdit_ = new QLineEdit(finder);
    folderEdit_->setObjectName(QStringLiteral("folderEdit"));
    folderEdit_->setReadOnly(true);
    folderEdit_->setAccessibleName(QStringLiteral("文件夹"));
    // The folder dialog starts at the user's home; the box shows it until
    // the first search.
    folderEdit_->setText(QDir::homePath() + u'/');
    browseButton_ = new QPushButton(QStringLiteral("浏览"), finder);
    browseButton_->setObjectName(QStringLiteral("browseButton"));
    browseButton_->setFixedSize(54, 21);
    auto *strip = new QHBoxLayout;
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(0);
    strip->addWidget(folderEdit_, 1);
    strip->addWidget(browseButton_);
    connect(browseButton_, &QPushButton::clicked, this, &SearchWindow::findSongsInFolder);
    foundModel_ = new FoundSongModel(this);
    foundFiles_ = reportView("foundFiles", foundModel_, {128, 260}, QAbstractItemView::ExtendedSelection);
    foundFiles_->setAccessibleName(QStringLiteral("歌曲文件查找"));
    auto *finderLayout = new QVBoxLayout(finder);
    finderLayout->setContentsMargins(0, 0, 0, 0);
    finderLayout->setSpacing(0);
    finderLayout->addLayout(strip);
    finderLayout->addWidget(foundFiles_, 1);
    QFrame *finderPanel = captionPanel(nullptr, "finderPanel", QStringLiteral("歌曲文件查找"), finder);
    auto *foundFilesMenu = new QMenu(this);
    foundFilesMenu->setObjectName(QStringLiteral("foundFilesMenu"));
    connect(addNamedAction(foundFilesMenu, "addFoundAction", QStringLiteral("加入播放列表")), &QAction::triggered, this,
            &SearchWindow::addFoundSongsToPlaylist);
    connect(foundFiles_, &QWidget::customContextMenuRequested, this, [this, foundFilesMenu](const QPoint &pos) {
        foundFilesMenu->popup(foundFiles_->viewport()->mapToGlobal(pos));
    });
    finder_ = new SongFinder(this);
    // The files' playlist entries are made with the walk, off this thread,
    // so that adding them takes no converting of names.
    connect(finder_, &SongFinder::finished, this, [this](const QList<QByteArray> &paths) {
        foundEntries_->start([paths] { return foundSongEntries(paths); },
                             [this, paths](const PlaylistEntries &entries) { showFoundSongs(paths, entries); });
    });

    downloadModel_ = new DownloadListModel(this);
    downloadList_ = reportView("downloadList", downloadModel_, {100, 120, 150}, QAbstractItemView::ExtendedSelection);
    downloadList_->setAccessibleName(QStringLiteral("下载管理"));
    QFrame *downloads = captionPanel(nullptr, "downloadPanel", QStringLiteral("下载管理"), downloadList_);
    auto *downloadMenu = new QMenu(this);
    downloadMenu->setObjectName(QStringLiteral("downloadMenu"));
    connect(addNamedAction(downloadMenu, "addDownloadsAction", QStringLiteral("加入列表")), &QAction::triggered, this,
            &SearchWindow::addDownloadsToPlaylist);
    connect(addNamedAction(downloadMenu, "deleteDownloadEntryAction", QStringLiteral("删除信息")), &QAction::triggered,
            this, &SearchWindow::deleteDownloadEntry);
    connect(addNamedAction(downloadMenu, "deleteDownloadedFileAction", QStringLiteral("删除该文件")),
            &QAction::triggered, this, &SearchWindow::deleteDownloadedFile);
    connect(downloadList_, &QWidget::customContextMenuRequested, this, [this, downloadMenu](const QPoint &pos) {
        downloadMenu->popup(downloadList_->viewport()->mapToGlobal(pos));
    });

    auto *splitter = new QSplitter(Qt::Horizontal);
    splitter->setObjectName(QStringLiteral("localSplitter"));
    splitter->setHandleWidth(5);
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(finderPanel);
    splitter->addWidget(downloads);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({377, ClientWidth - 377 - 5});

    auto *statusBar = new QFrame;
    statusBar->setObjectName(QStringLiteral("statusPanel"));
    statusBar->setFixedHeight(StatusHeight);
    foundCountLabel_ = new QLabel(statusBar);
    foundCountLabel_->setObjectName(QStringLiteral("foundCountLabel"));
    auto *statusLayout = new QHBoxLayout(statusBar);
    statusLayout->setContentsMargins(4, 0, 0, 0);
    statusLayout->addWidget(foundCountLabel_, 1);

    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(splitter, 1);
    layout->addWidget(statusBar);
    return tab;
}

void SearchWindow::search()
{
    // A new search replaces a page still being fetched or read (a slow or
    // stalled server would otherwise keep every search "busy" until it
    // gives up).
    if (request_->isRunning() || pageReading_->isRunning()) {
        request_->cancel();
        pageReading_->cancel();
        fetchForSearch_ = false;
    }
    searchButton_->setEnabled(false);
    statusLabel_->setText(QString());
    pageBox_->clear();
    pageBox_->addItem(QStringLiteral("1"));
    searchPending_ = true;
    pageBox_->select(0); // the page event fetches page 1; the search goes on when it ends
}

void SearchWindow::showSelectedPage()
{
    const bool forSearch = std::exchange(searchPending_, false);
    pageBox_->setEnabled(false);
    const int page = pageBox_->currentIndex() + 1;
    try {
        const QString site = askSetting_(QStringLiteral("SearchServiceSite"), QStringLiteral("歌曲搜索服务网址:"));
        if (site.isEmpty()) {
            finishPage(nullptr, std::nullopt, forSearch); // no service to ask: nothing is sent
            return;
        }
        // The page of the last fetch is still being read: that fetch goes on.
        if (pageReading_->isRunning())
            throw Error(QStringLiteral("HTTP component is busy"));
        request_->get(searchAddress(site, keywordEdit_->text(), static_cast<quint16>(page)));
        fetchForSearch_ = forSearch;
    } catch (const Error &e) {
        // Another fetch runs: this page event ends here, that one goes on.
        finishPage(nullptr, e.message(), forSearch);
    }
}

void SearchWindow::finishPage(const ResultsPage *page, const std::optional<QString> &fetchError, bool forSearch)
{
    // A failure whose text is empty is still a failure.
    std::optional<QString> error = fetchError;
    if (page) {
        // A cell shows a few KB of the decoded text; the page's own bytes
        // are kept whole, and the address is played and downloaded whole.
        resultModel_->setRows(page->rows);
        if (page->status)
            statusLabel_->setText(shownText(*page->status));
        if (page->pageCount)
            pageCount_ = *page->pageCount;
        if (page->error)
            error = *page->error;
    }
    pageBox_->setEnabled(true);
    setPageButtons();

    if (forSearch) {
        // A search whose first page failed keeps the single entry "1".
        if (page && !page->error) {
            for (int n = 2; n <= pageCount_; ++n)
                pageBox_->addItem(QString::number(n));
        }
        searchButton_->setEnabled(true);
    }
    if (error)
        showErrorBox(this, *error);
    emit pageDone();
}

void SearchWindow::showPreviousPage()
{
    previousButton_->setEnabled(false);
    const int index = pageBox_->currentIndex();
    if (index >= 1)
        pageBox_->select(index - 1);
}

void SearchWindow::showNextPage()
{
    nextButton_->setEnabled(false);
    const int index = pageBox_->currentIndex();
    if (index + 1 == pageCount_)
        return;
    if (index + 1 < pageBox_->count())
        pageBox_->select(index + 1);
    else
        nextButton_->setEnabled(true);
}

int SearchWindow::selectedRow(const QAbstractItemView *view)
{
    const QList<int> rows = selectedRows(view);
    return rows.isEmpty() ? -1 : rows.first();
}

void SearchWindow::playSelectedResult()
{
    const int row = selectedRow(results_);
    if (resultModel_->rowCount() == 0 || row < 0)
        return;
    emit playRequested(resultModel_->name(row), resultModel_->field(row, 1));
    if (hideAfterAddBox_->isChecked())
        close();
}

void SearchWindow::updateResultMenu()
{
    const int row = selectedRow(results_);
    if (row >= 0)
        downloadAction_->setEnabled(resultModel_->field(row, 1).startsWith("http"));
}

void SearchWindow::downloadSelectedResult()
{
    const int row = selectedRow(results_);
    if (row >= 0 && openDownload)
        openDownload(resultModel_->name(row), resultModel_->field(row, 1));
}

QString SearchWindow::downloadListFile() const
{
    return downloadListPath(dataFolder_);
}

void SearchWindow::loadDownloadList()
{
    QList<DownloadRecord> rows;
    try {
        readDownloadList(downloadListFile(), rows);
    } catch (const Error &e) {
        // The rows read before the error stay, but the file keeps the ones
        // after it: from now on it is neither rewritten nor deleted.
        downloadListUnread_ = true;
        showErrorBox(this, e.message());
    }
    downloadModel_->append(rows);
}

void SearchWindow::appendDownload(const QByteArray &name, const QString &path, const QByteArray &url)
{
    downloadModel_->append({DownloadRecord{name, text::recordBytesForPath(QFile::encodeName(path)), url}});
    if (downloadListUnread_)
        downloadsUnrecorded_ = true;
}

bool SearchWindow::saveDownloadList(bool unattended)
{
    if (downloadListUnread_) {
        // The new rows are lost with the run: said once, where a failed
        // write is said. Keeping the window open would not save them.
        if (downloadsUnrecorded_ && !std::exchange(unrecordedReported_, true))
            reportError(this,
                        QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(downloadListFile()),
                                                     QStringLiteral("无法读取下载列表，新的下载不能记录")),
                        unattended);
        return true;
    }
    try {
        // The stored bytes, written back as they were read.
        writeDownloadList(downloadListFile(), downloadModel_->records()); // an empty list deletes the file
    } catch (const Error &e) {
        reportError(this, e.message(), unattended);
        return false;
    }
    return true;
}

void SearchWindow::closeEvent(QCloseEvent *event)
{
    // Hidden, never destroyed: everything stays for the next showing. A
    // list that could not be written keeps the window open.
    if (saveDownloadList())
        event->accept();
    else
        event->ignore();
}

QList<int> SearchWindow::selectedRows(const QAbstractItemView *view)
{
    // Read from the selection's ranges: the views select whole rows, and
    // QItemSelectionModel::selectedRows() checks each row's every cell, which
    // takes long over tens of thousands of rows.
    const int columns = view->model()->columnCount();
    QList<int> rows;
    for (const QItemSelectionRange &range : view->selectionModel()->selection()) {
        if (range.left() == 0 && range.right() == columns - 1) {
            for (int r = range.top(); r <= range.bottom(); ++r)
                rows.append(r);
        }
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void SearchWindow::findSongsInFolder()
{
    // One walk at a time: it runs until its files' entries are made (the
    // button says so; this holds for any other caller too).
    if (finder_->isRunning() || foundEntries_->isRunning())
        return;
    QFileDialog dialog(this, QStringLiteral("选择服务器"), QDir::homePath());
    dialog.setObjectName(QStringLiteral("folderDialog"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return; // cancelled: nothing to walk
    QString folder = dialog.selectedFiles().constFirst();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    folderEdit_->setText(folder);
    browseButton_->setText(QStringLiteral("稍后"));
    browseButton_->setEnabled(false);
    finder_->start(folder);
}

void SearchWindow::showFoundSongs(const QList<QByteArray> &paths, const PlaylistEntries &entries)
{
    browseButton_->setEnabled(true);
    browseButton_->setText(QStringLiteral("浏览"));
    foundCountLabel_->setText(QStringLiteral("共找到%1个文件").arg(paths.size()));
    // Each search adds its rows below those of earlier ones.
    foundModel_->append(paths, entries);
    emit findDone();
}

void SearchWindow::addFoundSongsToPlaylist()
{
    // One batch: the playlist takes it as a single insertion.
    playlist_->append(foundModel_->playlistEntries(selectedRows(foundFiles_)));
}

void SearchWindow::addDownloadsToPlaylist()
{
    // The stored bytes, so a name that is no valid text reaches the playlist as it is.
    PlaylistEntries entries;
    for (int r : selectedRows(downloadList_))
        entries.appendBytes(downloadModel_->record(r).name, downloadModel_->record(r).path);
    playlist_->append(std::move(entries));
}

void SearchWindow::deleteDownloadEntry()
{
    const QList<int> rows = selectedRows(downloadList_);
    if (!rows.isEmpty())
        downloadModel_->remove(rows.first());
}

void SearchWindow::deleteDownloadedFile()
{
    const QList<int> rows = selectedRows(downloadList_);
    if (rows.isEmpty())
        return;
    const QString path = downloadModel_->record(rows.first()).pathText();
    downloadModel_->remove(rows.first());
    QFile::remove(path); // nothing is said when it cannot go
}

bool SearchWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == keywordEdit_ && (event->type() == QEvent::KeyPress)) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            search();    // also while "搜索" is disabled
            return true; // the box never receives the Enter
        }
    } else if (watched == results_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        // After the list has handled the click that selects the row.
        QMetaObject::invokeMethod(this, &SearchWindow::playSelectedResult, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void SearchWindow::setPageButtons()
{
    const int index = pageBox_->currentIndex();
    previousButton_->setEnabled(index >= 1);
    nextButton_->setEnabled(index + 1 != pageCount_);
}

} // namespace lumora
