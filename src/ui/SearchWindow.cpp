#include "ui/SearchWindow.h"

#include "core/Error.h"
#include "download/DownloadList.h"
#include "download/SongFinder.h"
#include "search/SearchReader.h"
#include "search/SearchRequest.h"
#include "skin/SkinFrame.h"
#include "text/ByteAddress.h"
#include "text/Gbk.h"
#include "ui/DownloadDialog.h"
#include "ui/ErrorBox.h"
#include "ui/MainWindow.h"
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
#include <QTableWidget>

namespace lumora {

namespace {

constexpr int ClientWidth = 765;
constexpr int ClientHeight = 519;
constexpr int BarHeight = 42;
constexpr int StatusHeight = 20;
// What a results cell shows of its text.
constexpr qsizetype CellChars = 4096;

struct Column
{
    QString caption;
    int width;
};

// A report view: grid lines, whole rows selected.
QTableWidget *reportView(const char *name, const QList<Column> &columns, QAbstractItemView::SelectionMode mode)
{
    auto *view = new QTableWidget(0, static_cast<int>(columns.size()));
    view->setObjectName(QLatin1String(name));
    view->setShowGrid(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(mode);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(18);
    view->horizontalHeader()->setHighlightSections(false);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    for (int i = 0; i < columns.size(); ++i) {
        view->setHorizontalHeaderItem(i, new QTableWidgetItem(columns.at(i).caption));
        view->setColumnWidth(i, columns.at(i).width);
    }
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

SearchWindow::SearchWindow(MainWindow *main) : QWidget(nullptr), main_(main), request_(new SearchRequest)
{
    setObjectName(QStringLiteral("searchWindow"));
    setWindowTitle(QStringLiteral("歌曲查找"));
    setWindowIcon(main->windowIcon());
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

    connect(request_, &SearchRequest::finished, this, [this](const QByteArray &body) {
        const SearchPage page = readSearchPage(body);
        finishPage(&page, QString(), std::exchange(fetchForSearch_, false));
    });
    connect(request_, &SearchRequest::failed, this,
            [this](const QString &message) { finishPage(nullptr, message, std::exchange(fetchForSearch_, false)); });

    openDownload = [this](const QByteArray &name, const QByteArray &url) {
        auto *dialog = new DownloadDialog(main_, main_->context().programFolder, url, name);
        connect(dialog, &DownloadDialog::downloaded, this, &SearchWindow::appendDownload);
        downloads_.removeAll(nullptr);
        downloads_.append(dialog);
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
    searchButton_ = pushButton(bar, "searchButton", QStringLiteral("搜索"), {216, 6, 49, 19});
    label(bar, "pageLabel", QStringLiteral("第"), {288, 11, 12, 12});
    pageBox_ = new PageBox(bar);
    pageBox_->setObjectName(QStringLiteral("pageBox"));
    pageBox_->setGeometry(304, 7, 37, 17);
    pageBox_->setMaxVisibleItems(8);
    pageBox_->setPlaceholderText(QStringLiteral("1"));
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

    results_ = reportView("results",
                          {{QStringLiteral("编号"), 40},
                           {QStringLiteral("地址"), 180},
                           {QStringLiteral("歌手-歌名"), 150},
                           {QStringLiteral("大小"), 50},
                           {QStringLiteral("文件类型"), 70},
                           {QStringLiteral("协议类型"), 70},
                           {QStringLiteral("响应"), 40},
                           {QStringLiteral("联通率"), 60},
                           {QStringLiteral("检查时间"), 75}},
                          QAbstractItemView::SingleSelection);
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
    foundFiles_ = reportView("foundFiles", {{QStringLiteral("歌曲名"), 128}, {QStringLiteral("文件路径"), 260}},
                             QAbstractItemView::ExtendedSelection);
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
    connect(finder_, &SongFinder::finished, this, &SearchWindow::showFoundSongs);

    downloadList_ = reportView(
        "downloadList",
        {{QStringLiteral("歌名"), 100}, {QStringLiteral("存放路径"), 120}, {QStringLiteral("下载地址"), 150}},
        QAbstractItemView::ExtendedSelection);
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
    // A new search replaces a page still being fetched (a slow or stalled
    // server would otherwise keep every search "busy" until it gives up).
    if (request_->isRunning()) {
        request_->cancel();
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
        const QString site =
            main_->askSetting(QStringLiteral("SearchServiceSite"), QStringLiteral("歌曲搜索服务网址:"));
        if (site.isEmpty()) {
            finishPage(nullptr, QString(), forSearch); // no service to ask: nothing is sent
            return;
        }
        request_->get(searchAddress(site, keywordEdit_->text(), static_cast<quint16>(page)));
        fetchForSearch_ = forSearch;
    } catch (const Error &e) {
        // Another fetch runs: this page event ends here, that one goes on.
        finishPage(nullptr, e.message(), forSearch);
    }
}

void SearchWindow::finishPage(const SearchPage *page, const QString &fetchError, bool forSearch)
{
    QString error = fetchError;
    if (page) {
        results_->setRowCount(0);
        for (const SearchResult &row : page->rows) {
            const int r = results_->rowCount();
            results_->insertRow(r);
            const QByteArray fields[] = {row.number,   row.url,      row.name,      row.size,     row.filetype,
                                         row.protocol, row.response, row.reachrate, row.checktime};
            for (int c = 0; c < 9; ++c) {
                // A cell shows a few KB of the decoded text; the page's own
                // bytes, whole, are kept for the playlist and the download.
                auto *item = new QTableWidgetItem(shownText(text::fromGbk(fields[c]), CellChars));
                item->setData(Qt::UserRole, fields[c]);
                results_->setItem(r, c, item);
            }
        }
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
    if (!error.isEmpty())
        showErrorBox(this, error);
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

QByteArray SearchWindow::resultField(int row, int column) const
{
    return results_->item(row, column)->data(Qt::UserRole).toByteArray();
}

int SearchWindow::selectedRow(const QTableWidget *view)
{
    const QList<QTableWidgetItem *> items = view->selectedItems();
    return items.isEmpty() ? -1 : items.first()->row();
}

void SearchWindow::playSelectedResult()
{
    const int row = selectedRow(results_);
    if (results_->rowCount() == 0 || row < 0)
        return;
    main_->addAndPlay(resultField(row, 2), resultField(row, 1));
    if (hideAfterAddBox_->isChecked())
        close();
}

void SearchWindow::updateResultMenu()
{
    const int row = selectedRow(results_);
    if (row >= 0)
        downloadAction_->setEnabled(resultField(row, 1).startsWith("http"));
}

void SearchWindow::downloadSelectedResult()
{
    const int row = selectedRow(results_);
    if (row >= 0 && openDownload)
        openDownload(resultField(row, 2), resultField(row, 1));
}

QString SearchWindow::downloadListFile() const
{
    return downloadListPath(main_->context().programFolder);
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
    for (const DownloadRecord &rec : rows)
        addDownloadRow(rec);
}

void SearchWindow::addDownloadRow(const DownloadRecord &rec)
{
    const int r = downloadList_->rowCount();
    downloadList_->insertRow(r);
    const QByteArray fields[] = {rec.name, rec.path, rec.url};
    const QString texts[] = {rec.nameText(), rec.pathText(), rec.urlText()};
    for (int c = 0; c < 3; ++c) {
        auto *item = new QTableWidgetItem(texts[c]);
        item->setData(Qt::UserRole, fields[c]); // the stored bytes, kept as they are written back
        downloadList_->setItem(r, c, item);
    }
}

void SearchWindow::appendDownload(const QByteArray &name, const QString &path, const QByteArray &url)
{
    addDownloadRow(DownloadRecord{name, text::recordBytesForPath(QFile::encodeName(path)), url});
}

bool SearchWindow::saveDownloadList(bool unattended)
{
    if (downloadListUnread_)
        return true;
    QList<DownloadRecord> rows;
    for (int r = 0; r < downloadList_->rowCount(); ++r)
        rows.append({downloadList_->item(r, 0)->data(Qt::UserRole).toByteArray(),
                     downloadList_->item(r, 1)->data(Qt::UserRole).toByteArray(),
                     downloadList_->item(r, 2)->data(Qt::UserRole).toByteArray()});
    try {
        writeDownloadList(downloadListFile(), rows); // an empty list deletes the file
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

QList<int> SearchWindow::selectedRows(const QTableWidget *view)
{
    QList<int> rows;
    for (const QModelIndex &index : view->selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void SearchWindow::findSongsInFolder()
{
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

void SearchWindow::showFoundSongs(const QList<QByteArray> &paths)
{
    browseButton_->setEnabled(true);
    browseButton_->setText(QStringLiteral("浏览"));
    foundCountLabel_->setText(QStringLiteral("共找到%1个文件").arg(paths.size()));
    // Each search adds its rows below those of earlier ones.
    // Shown decoded; kept as the bytes a list record holds for them, which
    // for a name that is not UTF-8 are its raw bytes.
    for (const QByteArray &path : paths) {
        const int r = foundFiles_->rowCount();
        foundFiles_->insertRow(r);
        const QByteArray name = foundSongName(path);
        auto *nameItem = new QTableWidgetItem(text::displayedFileName(name));
        nameItem->setData(Qt::UserRole, text::recordBytesForPath(name));
        foundFiles_->setItem(r, 0, nameItem);
        auto *pathItem = new QTableWidgetItem(text::displayedFileName(path));
        pathItem->setData(Qt::UserRole, text::recordBytesForPath(path));
        foundFiles_->setItem(r, 1, pathItem);
    }
    emit findDone();
}

void SearchWindow::addFoundSongsToPlaylist()
{
    for (int r : selectedRows(foundFiles_))
        main_->addEntry(foundFiles_->item(r, 0)->data(Qt::UserRole).toByteArray(),
                        foundFiles_->item(r, 1)->data(Qt::UserRole).toByteArray());
}

void SearchWindow::addDownloadsToPlaylist()
{
    // The stored bytes, so a name that is no valid text reaches the playlist as it is.
    for (int r : selectedRows(downloadList_))
        main_->addEntry(downloadList_->item(r, 0)->data(Qt::UserRole).toByteArray(),
                        downloadList_->item(r, 1)->data(Qt::UserRole).toByteArray());
}

void SearchWindow::deleteDownloadEntry()
{
    const QList<int> rows = selectedRows(downloadList_);
    if (!rows.isEmpty())
        downloadList_->removeRow(rows.first());
}

void SearchWindow::deleteDownloadedFile()
{
    const QList<int> rows = selectedRows(downloadList_);
    if (rows.isEmpty())
        return;
    const QString path = downloadList_->item(rows.first(), 1)->text();
    downloadList_->removeRow(rows.first());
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
