#include "ui/SearchWindow.h"

#include "app/Error.h"
#include "search/SearchReader.h"
#include "search/SearchRequest.h"
#include "skin/SkinFrame.h"
#include "download/DownloadList.h"
#include "download/SongFinder.h"
#include "ui/CaptionPanel.h"
#include "ui/ErrorBox.h"
#include "ui/MainWindow.h"
#include "ui/DownloadDialog.h"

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

QFont songFace()
{
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(12);
    return font;
}

QLabel *label(QWidget *parent, const char *name, const QString &text, QRect geometry)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setFont(songFace());
    l->setGeometry(geometry);
    return l;
}

QPushButton *button(QWidget *parent, const char *name, const QString &text, QRect geometry)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(geometry);
    return b;
}

QAction *menuItem(QMenu *menu, const char *name, const QString &caption)
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    return action;
}

} // namespace

PageBox::PageBox(QWidget *parent) : QComboBox(parent)
{
    // The user's choice counts even when it is the entry already selected;
    // keys and the wheel report their steps the same way.
    connect(this, &QComboBox::activated, this, &PageBox::pageEvent);
}

void PageBox::select(int index)
{
    setCurrentIndex(index);
    emit pageEvent();
}

SearchWindow::SearchWindow(MainWindow *main) : QWidget(nullptr), main_(main), HttpCli1(new SearchRequest)
{
    setObjectName(QStringLiteral("ChildForm"));
    setWindowTitle(QStringLiteral("歌曲查找"));
    setWindowIcon(main->windowIcon());
    HttpCli1->setParent(this);
    bsBusinessSkinForm1 = new SkinFrame(this, SkinFrame::SystemMenu | SkinFrame::MinimizeButton |
                                                  SkinFrame::MaximizeButton | SkinFrame::RollUpButton);
    QWidget *client = bsBusinessSkinForm1->client();
    client->setMinimumSize(ClientWidth, ClientHeight);

    bsSkinPageControl1 = new QTabWidget(client);
    bsSkinPageControl1->setObjectName(QStringLiteral("bsSkinPageControl1"));
    bsSkinPageControl1->addTab(buildOnlineTab(), QStringLiteral("在线查找"));
    bsSkinPageControl1->addTab(buildLocalTab(), QStringLiteral("本机文件"));
    auto *layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bsSkinPageControl1);

    connect(HttpCli1, &SearchRequest::finished, this, [this](const QByteArray &body) {
        const SearchPage page = readSearchPage(body);
        finishPage(&page, QString(), std::exchange(fetchForSearch_, false));
    });
    connect(HttpCli1, &SearchRequest::failed, this, [this](const QString &message) {
        finishPage(nullptr, message, std::exchange(fetchForSearch_, false));
    });

    openDownload = [this](const QString &name, const QString &url) {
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
    bar->setObjectName(QStringLiteral("bsSkinPanel1"));
    bar->setFixedHeight(BarHeight);
    label(bar, "Label1", QStringLiteral("歌手或歌名:"), {2, 11, 66, 12});
    bsSkinEdit1 = new QLineEdit(bar);
    bsSkinEdit1->setObjectName(QStringLiteral("bsSkinEdit1"));
    bsSkinEdit1->setFont(songFace());
    bsSkinEdit1->setGeometry(75, 7, 133, 20);
    bsSkinEdit1->installEventFilter(this);
    bsSkinButton2 = button(bar, "bsSkinButton2", QStringLiteral("搜索"), {216, 6, 49, 19});
    label(bar, "Label2", QStringLiteral("第"), {288, 11, 12, 12});
    bsSkinComboBox1 = new PageBox(bar);
    bsSkinComboBox1->setObjectName(QStringLiteral("bsSkinComboBox1"));
    bsSkinComboBox1->setGeometry(304, 7, 37, 17);
    bsSkinComboBox1->setMaxVisibleItems(8);
    bsSkinComboBox1->setPlaceholderText(QStringLiteral("1"));
    label(bar, "Label3", QStringLiteral("页"), {346, 11, 12, 12});
    bsSkinButton1 = button(bar, "bsSkinButton1", QStringLiteral("上一页"), {375, 6, 49, 19});
    bsSkinButton1->setEnabled(false);
    bsSkinButton3 = button(bar, "bsSkinButton3", QStringLiteral("下一页"), {440, 6, 49, 19});
    bsSkinButton3->setEnabled(false);
    xj = new QCheckBox(QStringLiteral("双击后隐藏本窗口"), bar);
    xj->setObjectName(QStringLiteral("xj"));
    xj->setGeometry(505, 9, 136, 19);
    xj->setChecked(true);
    bsSkinButton6 = button(bar, "bsSkinButton6", QStringLiteral("关闭"), {680, 6, 49, 19});

    connect(bsSkinButton2, &QPushButton::clicked, this, &SearchWindow::bsSkinButton2Click);
    connect(bsSkinComboBox1, &PageBox::pageEvent, this, &SearchWindow::bsSkinComboBox1Click);
    connect(bsSkinButton1, &QPushButton::clicked, this, &SearchWindow::bsSkinButton1Click);
    connect(bsSkinButton3, &QPushButton::clicked, this, &SearchWindow::bsSkinButton3Click);
    connect(bsSkinButton6, &QPushButton::clicked, this, &SearchWindow::bsSkinButton6Click);

    listview1 = reportView("listview1",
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
    listview1->viewport()->installEventFilter(this);
    bsSkinPopupMenu1 = new QMenu(this);
    bsSkinPopupMenu1->setObjectName(QStringLiteral("bsSkinPopupMenu1"));
    N1 = menuItem(bsSkinPopupMenu1, "N1", QStringLiteral("下载"));
    N1->setEnabled(false);
    connect(N1, &QAction::triggered, this, &SearchWindow::N1Click);
    connect(menuItem(bsSkinPopupMenu1, "test1", QStringLiteral("加入播放列表")), &QAction::triggered, this,
            &SearchWindow::test1Click);
    connect(listview1, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        bsSkinPopupMenu1Popup();
        bsSkinPopupMenu1->popup(listview1->viewport()->mapToGlobal(pos));
    });

    auto *statusBar = new QFrame;
    statusBar->setObjectName(QStringLiteral("bsSkinPanel10"));
    statusBar->setFixedHeight(StatusHeight);
    status = new QLabel(QStringLiteral("鼠标左键双击加入列表"), statusBar);
    status->setObjectName(QStringLiteral("status"));
    auto *statusLayout = new QHBoxLayout(statusBar);
    statusLayout->setContentsMargins(4, 0, 0, 0);
    statusLayout->addWidget(status, 1);
    // The frame has no edges to drag: the corner grip resizes the window.
    statusLayout->addWidget(new QSizeGrip(statusBar), 0, Qt::AlignBottom | Qt::AlignRight);

    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(listview1, 1);
    layout->addWidget(statusBar);
    return tab;
}

QWidget *SearchWindow::buildLocalTab()
{
    auto *tab = new QWidget;

    auto *finder = new QWidget;
    bsSkinEdit2 = new QLineEdit(finder);
    bsSkinEdit2->setObjectName(QStringLiteral("bsSkinEdit2"));
    bsSkinEdit2->setReadOnly(true);
    // The folder dialog starts at the user's home; the box shows it until
    // the first search.
    bsSkinEdit2->setText(QDir::homePath() + u'/');
    bsSkinButton4 = new QPushButton(QStringLiteral("浏览"), finder);
    bsSkinButton4->setObjectName(QStringLiteral("bsSkinButton4"));
    bsSkinButton4->setFixedSize(54, 21);
    auto *strip = new QHBoxLayout;
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(0);
    strip->addWidget(bsSkinEdit2, 1);
    strip->addWidget(bsSkinButton4);
    connect(bsSkinButton4, &QPushButton::clicked, this, &SearchWindow::bsSkinButton4Click);
    bsSkinListView1 = reportView(
        "bsSkinListView1", {{QStringLiteral("歌曲名"), 128}, {QStringLiteral("文件路径"), 260}},
        QAbstractItemView::ExtendedSelection);
    auto *finderLayout = new QVBoxLayout(finder);
    finderLayout->setContentsMargins(0, 0, 0, 0);
    finderLayout->setSpacing(0);
    finderLayout->addLayout(strip);
    finderLayout->addWidget(bsSkinListView1, 1);
    QFrame *bsSkinPanel5 = captionPanel(nullptr, "bsSkinPanel5", QStringLiteral("歌曲文件查找"), finder);
    auto *bsSkinPopupMenu2 = new QMenu(this);
    bsSkinPopupMenu2->setObjectName(QStringLiteral("bsSkinPopupMenu2"));
    connect(menuItem(bsSkinPopupMenu2, "N2", QStringLiteral("加入播放列表")), &QAction::triggered, this,
            &SearchWindow::N2Click);
    connect(bsSkinListView1, &QWidget::customContextMenuRequested, this, [this, bsSkinPopupMenu2](const QPoint &pos) {
        bsSkinPopupMenu2->popup(bsSkinListView1->viewport()->mapToGlobal(pos));
    });
    finder_ = new SongFinder(this);
    connect(finder_, &SongFinder::finished, this, &SearchWindow::addFoundSongs);

    bsSkinListView2 = reportView("bsSkinListView2",
                                 {{QStringLiteral("歌名"), 100},
                                  {QStringLiteral("存放路径"), 120},
                                  {QStringLiteral("下载地址"), 150}},
                                 QAbstractItemView::ExtendedSelection);
    QFrame *downloads = captionPanel(nullptr, "bsSkinPanel6", QStringLiteral("下载管理"), bsSkinListView2);
    auto *bsSkinPopupMenu3 = new QMenu(this);
    bsSkinPopupMenu3->setObjectName(QStringLiteral("bsSkinPopupMenu3"));
    connect(menuItem(bsSkinPopupMenu3, "N3", QStringLiteral("加入列表")), &QAction::triggered, this,
            &SearchWindow::N3Click);
    connect(menuItem(bsSkinPopupMenu3, "N4", QStringLiteral("删除信息")), &QAction::triggered, this,
            &SearchWindow::N4Click);
    connect(menuItem(bsSkinPopupMenu3, "N5", QStringLiteral("删除该文件")), &QAction::triggered, this,
            &SearchWindow::N5Click);
    connect(bsSkinListView2, &QWidget::customContextMenuRequested, this, [this, bsSkinPopupMenu3](const QPoint &pos) {
        bsSkinPopupMenu3->popup(bsSkinListView2->viewport()->mapToGlobal(pos));
    });

    auto *bsSkinSplitter1 = new QSplitter(Qt::Horizontal);
    bsSkinSplitter1->setObjectName(QStringLiteral("bsSkinSplitter1"));
    bsSkinSplitter1->setHandleWidth(5);
    bsSkinSplitter1->setChildrenCollapsible(false);
    bsSkinSplitter1->addWidget(bsSkinPanel5);
    bsSkinSplitter1->addWidget(downloads);
    bsSkinSplitter1->setStretchFactor(1, 1);
    bsSkinSplitter1->setSizes({377, ClientWidth - 377 - 5});

    auto *statusBar = new QFrame;
    statusBar->setObjectName(QStringLiteral("bsSkinPanel10"));
    statusBar->setFixedHeight(StatusHeight);
    bsSkinLabel1 = new QLabel(statusBar);
    bsSkinLabel1->setObjectName(QStringLiteral("bsSkinLabel1"));
    auto *statusLayout = new QHBoxLayout(statusBar);
    statusLayout->setContentsMargins(4, 0, 0, 0);
    statusLayout->addWidget(bsSkinLabel1, 1);

    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bsSkinSplitter1, 1);
    layout->addWidget(statusBar);
    return tab;
}

void SearchWindow::bsSkinButton2Click()
{
    bsSkinButton2->setEnabled(false);
    status->setText(QString());
    bsSkinComboBox1->clear();
    bsSkinComboBox1->addItem(QStringLiteral("1"));
    searchPending_ = true;
    bsSkinComboBox1->select(0); // the page event fetches page 1; the search goes on when it ends
}

void SearchWindow::bsSkinComboBox1Click()
{
    const bool forSearch = std::exchange(searchPending_, false);
    bsSkinComboBox1->setEnabled(false);
    const int page = bsSkinComboBox1->currentIndex() + 1;
    try {
        const QString site =
            main_->askSetting(QStringLiteral("SearchServiceSite"), QStringLiteral("歌曲搜索服务网址:"));
        if (site.isEmpty()) {
            finishPage(nullptr, QString(), forSearch); // no service to ask: nothing is sent
            return;
        }
        HttpCli1->get(searchAddress(site, bsSkinEdit1->text(), static_cast<quint16>(page)));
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
        listview1->setRowCount(0);
        for (const SearchResult &row : page->rows) {
            const int r = listview1->rowCount();
            listview1->insertRow(r);
            const QString fields[] = {row.number,   row.url,      row.name,      row.size,     row.filetype,
                                      row.protocol, row.response, row.reachrate, row.checktime};
            for (int c = 0; c < 9; ++c)
                listview1->setItem(r, c, new QTableWidgetItem(fields[c]));
        }
        if (page->status)
            status->setText(*page->status);
        if (page->pagecount)
            pagecount_ = *page->pagecount;
        if (page->error)
            error = *page->error;
    }
    bsSkinComboBox1->setEnabled(true);
    setPageButtons();

    if (forSearch) {
        // A search whose first page failed keeps the single entry "1".
        if (page && !page->error) {
            for (int n = 2; n <= pagecount_; ++n)
                bsSkinComboBox1->addItem(QString::number(n));
        }
        bsSkinButton2->setEnabled(true);
    }
    if (!error.isEmpty())
        showErrorBox(this, error);
    emit pageDone();
}

void SearchWindow::bsSkinButton1Click()
{
    bsSkinButton1->setEnabled(false);
    const int index = bsSkinComboBox1->currentIndex();
    if (index >= 1)
        bsSkinComboBox1->select(index - 1);
}

void SearchWindow::bsSkinButton3Click()
{
    bsSkinButton3->setEnabled(false);
    const int index = bsSkinComboBox1->currentIndex();
    if (index + 1 == pagecount_)
        return;
    if (index + 1 < bsSkinComboBox1->count())
        bsSkinComboBox1->select(index + 1);
    else
        bsSkinButton3->setEnabled(true);
}

int SearchWindow::selectedRow(const QTableWidget *view)
{
    const QList<QTableWidgetItem *> items = view->selectedItems();
    return items.isEmpty() ? -1 : items.first()->row();
}

void SearchWindow::listview1DblClick()
{
    const int row = selectedRow(listview1);
    if (listview1->rowCount() == 0 || row < 0)
        return;
    main_->addlbplay(listview1->item(row, 2)->text(), listview1->item(row, 1)->text());
    if (xj->isChecked())
        close();
}

void SearchWindow::bsSkinPopupMenu1Popup()
{
    const int row = selectedRow(listview1);
    if (row >= 0)
        N1->setEnabled(listview1->item(row, 1)->text().startsWith(QLatin1String("http")));
}

void SearchWindow::N1Click()
{
    const int row = selectedRow(listview1);
    if (row >= 0 && openDownload)
        openDownload(listview1->item(row, 2)->text(), listview1->item(row, 1)->text());
}

QString SearchWindow::downListFile() const
{
    return downListPath(main_->context().programFolder);
}

void SearchWindow::FormCreate()
{
    QList<DownloadRecord> rows;
    try {
        loadxz(downListFile(), rows);
    } catch (const Error &e) {
        showErrorBox(this, e.message()); // the rows read before the error stay
    }
    for (const DownloadRecord &rec : rows)
        addDownloadRow(rec);
}

void SearchWindow::addDownloadRow(const DownloadRecord &rec)
{
    const int r = bsSkinListView2->rowCount();
    bsSkinListView2->insertRow(r);
    const QByteArray fields[] = {rec.name, rec.path, rec.url};
    const QString texts[] = {rec.nameText(), rec.pathText(), rec.urlText()};
    for (int c = 0; c < 3; ++c) {
        auto *item = new QTableWidgetItem(texts[c]);
        item->setData(Qt::UserRole, fields[c]); // the stored bytes, kept as they are written back
        bsSkinListView2->setItem(r, c, item);
    }
}

void SearchWindow::appendDownload(const QString &name, const QString &path, const QString &url)
{
    addDownloadRow(DownloadRecord::fromTexts(name, path, url));
}

bool SearchWindow::FormCloseQuery()
{
    QList<DownloadRecord> rows;
    for (int r = 0; r < bsSkinListView2->rowCount(); ++r)
        rows.append({bsSkinListView2->item(r, 0)->data(Qt::UserRole).toByteArray(),
                     bsSkinListView2->item(r, 1)->data(Qt::UserRole).toByteArray(),
                     bsSkinListView2->item(r, 2)->data(Qt::UserRole).toByteArray()});
    try {
        savexz(downListFile(), rows); // an empty list deletes the file
    } catch (const Error &e) {
        showErrorBox(this, e.message());
        return false;
    }
    return true;
}

void SearchWindow::closeEvent(QCloseEvent *event)
{
    // Hidden, never destroyed: everything stays for the next showing. A
    // list that could not be written keeps the window open.
    if (FormCloseQuery())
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

void SearchWindow::bsSkinButton4Click()
{
    QFileDialog dialog(this, QStringLiteral("选择服务器"), QDir::homePath());
    dialog.setObjectName(QStringLiteral("selectdir"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return; // cancelled: nothing to walk
    QString folder = dialog.selectedFiles().constFirst();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    bsSkinEdit2->setText(folder);
    bsSkinButton4->setText(QStringLiteral("稍后"));
    bsSkinButton4->setEnabled(false);
    finder_->start(folder);
}

void SearchWindow::addFoundSongs(const QStringList &paths)
{
    bsSkinButton4->setEnabled(true);
    bsSkinButton4->setText(QStringLiteral("浏览"));
    bsSkinLabel1->setText(QStringLiteral("共找到%1个文件").arg(paths.size()));
    // Each search adds its rows below those of earlier ones.
    for (const QString &path : paths) {
        const int r = bsSkinListView1->rowCount();
        bsSkinListView1->insertRow(r);
        bsSkinListView1->setItem(r, 0, new QTableWidgetItem(foundSongName(path)));
        bsSkinListView1->setItem(r, 1, new QTableWidgetItem(path));
    }
    emit findDone();
}

void SearchWindow::N2Click()
{
    for (int r : selectedRows(bsSkinListView1))
        main_->addlb(bsSkinListView1->item(r, 0)->text(), bsSkinListView1->item(r, 1)->text());
}

void SearchWindow::N3Click()
{
    for (int r : selectedRows(bsSkinListView2))
        main_->addlb(bsSkinListView2->item(r, 0)->text(), bsSkinListView2->item(r, 1)->text());
}

void SearchWindow::N4Click()
{
    const QList<int> rows = selectedRows(bsSkinListView2);
    if (!rows.isEmpty())
        bsSkinListView2->removeRow(rows.first());
}

void SearchWindow::N5Click()
{
    const QList<int> rows = selectedRows(bsSkinListView2);
    if (rows.isEmpty())
        return;
    const QString path = bsSkinListView2->item(rows.first(), 1)->text();
    bsSkinListView2->removeRow(rows.first());
    QFile::remove(path); // nothing is said when it cannot go
}

bool SearchWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == bsSkinEdit1 && (event->type() == QEvent::KeyPress)) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            bsSkinButton2Click(); // also while "搜索" is disabled
            return true;          // the box never receives the Enter
        }
    } else if (watched == listview1->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        // After the list has handled the click that selects the row.
        QMetaObject::invokeMethod(this, &SearchWindow::listview1DblClick, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void SearchWindow::setPageButtons()
{
    const int index = bsSkinComboBox1->currentIndex();
    bsSkinButton1->setEnabled(index >= 1);
    bsSkinButton3->setEnabled(index + 1 != pagecount_);
}

} // namespace lumora
