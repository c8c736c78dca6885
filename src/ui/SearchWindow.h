#pragma once

#include <QComboBox>
#include <QPointer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableWidget;
class QTabWidget;

namespace lumora {

class SearchRequest;
class SkinFrame;
class SongFinder;
class MainWindow;
struct SearchPage;
struct DownloadRecord;

// The page box: a drop-down list of page numbers that raises pageEvent()
// whenever its selected entry is set, by the user (also choosing the entry
// already selected, or stepping with keys or the wheel) or by the program.
class PageBox : public QComboBox
{
    Q_OBJECT

public:
    explicit PageBox(QWidget *parent = nullptr);
    void select(int index);

signals:
    void pageEvent();
};

// The search window: online search page by page, its results handed to the
// playlist or the download dialog; the second tab holds the local finder and
// the download list. Created once, hidden when closed.
//
// A fetch runs in the background: the page event starts it and the rest of
// its steps (and of a search that asked for it) run when it ends, so the
// window and the rest of the program stay usable meanwhile.
class SearchWindow : public QWidget
{
    Q_OBJECT

public:
    explicit SearchWindow(MainWindow *main);
    ~SearchWindow() override;

    // Creation steps once the window is built: the download list is loaded.
    void FormCreate();
    // Writes the download list file, or deletes it when the list is empty;
    // false after reporting a failed write.
    bool FormCloseQuery();

    quint16 pagecount() const { return pagecount_; }
    SearchRequest *request() const { return HttpCli1; }
    QTableWidget *downloadList() const { return bsSkinListView2; }

    // Handlers.
    void bsSkinButton2Click(); // 搜索
    void bsSkinComboBox1Click(); // the page event
    void bsSkinButton1Click(); // 上一页
    void bsSkinButton3Click(); // 下一页
    void listview1DblClick();
    void test1Click() { listview1DblClick(); }
    void bsSkinPopupMenu1Popup();
    void N1Click(); // 下载
    void bsSkinButton6Click() { close(); }
    // Second tab: the finder and the download list.
    void bsSkinButton4Click(); // 浏览
    void N2Click();            // 加入播放列表 (found files)
    void N3Click();            // 加入列表 (downloads)
    void N4Click();            // 删除信息
    void N5Click();            // 删除该文件
    void appendDownload(const QString &name, const QString &path, const QString &url);

    // How "下载" opens a download dialog for a result's name and address.
    std::function<void(const QString &name, const QString &url)> openDownload;

signals:
    // A page fetch and everything after it has finished.
    void pageDone();
    // A folder search has finished and its rows are listed.
    void findDone();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildOnlineTab();
    QWidget *buildLocalTab();
    // The rest of a page event once its fetch has ended (or failed to start),
    // and of the search that asked for the page.
    void finishPage(const SearchPage *page, const QString &fetchError, bool forSearch);
    void setPageButtons();
    static int selectedRow(const QTableWidget *view);
    static QList<int> selectedRows(const QTableWidget *view);
    void addFoundSongs(const QStringList &paths);
    void addDownloadRow(const DownloadRecord &rec);
    QString downListFile() const;

    MainWindow *main_;
    SkinFrame *bsBusinessSkinForm1;
    QTabWidget *bsSkinPageControl1 = nullptr;
    QLineEdit *bsSkinEdit1 = nullptr;
    QPushButton *bsSkinButton2 = nullptr;
    PageBox *bsSkinComboBox1 = nullptr;
    QPushButton *bsSkinButton1 = nullptr;
    QPushButton *bsSkinButton3 = nullptr;
    QCheckBox *xj = nullptr;
    QPushButton *bsSkinButton6 = nullptr;
    QTableWidget *listview1 = nullptr;
    QLabel *status = nullptr;
    QMenu *bsSkinPopupMenu1 = nullptr;
    QAction *N1 = nullptr;
    QLineEdit *bsSkinEdit2 = nullptr;
    QPushButton *bsSkinButton4 = nullptr;
    QTableWidget *bsSkinListView1 = nullptr;
    QLabel *bsSkinLabel1 = nullptr;
    QTableWidget *bsSkinListView2 = nullptr;
    SongFinder *finder_ = nullptr;
    // Download dialogs are windows of their own, but they end with this one.
    QList<QPointer<QWidget>> downloads_;
    SearchRequest *HttpCli1 = nullptr;

    quint16 pagecount_ = 0;
    bool searchPending_ = false;  // the next page event is a search's first page
    bool fetchForSearch_ = false; // the running fetch belongs to a search
};

} // namespace lumora
