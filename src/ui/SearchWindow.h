#pragma once

#include <QComboBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractItemView;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class QTableView;

namespace lumora {

class BackgroundJob;
class DownloadListModel;
class FoundSongModel;
class PlaylistEntries;
class PlaylistModel;
struct ResultsPage;
class SearchRequest;
class SearchResultModel;
class SkinFrame;
class SongFinder;

// The page box: a drop-down list of page numbers that raises pageChosen()
// whenever its selected entry is set, by the user (also choosing the entry
// already selected, or stepping with keys or the wheel) or by the program.
class PageBox : public QComboBox
{
    Q_OBJECT

public:
    explicit PageBox(QWidget *parent = nullptr);
    void select(int index);

signals:
    void pageChosen();
};

// The search window: online search page by page, its results handed to the
// playlist or the download dialog; the second tab holds the local finder and
// the download list. Created once, hidden when closed.
//
// A fetch runs in the background, and so does the reading of the page it
// brings: the page event starts it and the rest of its steps (and of a
// search that asked for it) run when the page has been read, so the window
// and the rest of the program stay usable meanwhile.
class SearchWindow : public QWidget
{
    Q_OBJECT

public:
    // How a search learns the service's address: a [Settings] value, asked
    // of the user while it is empty; empty when there is none. The window's
    // first page is fetched at once, so this is given here.
    using AskSetting = std::function<QString(const QString &key, const QString &prompt)>;

    // `dataFolder` (StartupContext) holds the download list and folder; the
    // found songs and downloads are appended to `playlist`.
    SearchWindow(PlaylistModel *playlist, const QString &dataFolder, AskSetting askSetting);
    ~SearchWindow() override;

    // Fills the download list from its file; run once, after construction.
    void loadDownloadList();
    // Writes the download list file, or deletes it when the list is empty;
    // false after reporting a failed write. A file that could not be read
    // is left as it is, and the first save after downloads were listed
    // reports that they cannot be recorded. `unattended`: a report goes to
    // standard error.
    bool saveDownloadList(bool unattended = false);

    quint16 pageCount() const { return pageCount_; }
    SearchRequest *request() const { return request_; }
    QTableView *downloadList() const { return downloadList_; }

    // The online tab: a search fills the page box and shows its first page;
    // choosing a page in the box fetches it.
    void search();
    void showSelectedPage();
    void showPreviousPage();
    void showNextPage();
    void playSelectedResult();
    void updateResultMenu();
    void downloadSelectedResult();
    // The local tab: the song finder and the download list.
    void findSongsInFolder();
    void addFoundSongsToPlaylist();
    void addDownloadsToPlaylist();
    void deleteDownloadEntry();
    void deleteDownloadedFile();
    void appendDownload(const QByteArray &name, const QString &path, const QByteArray &url);

    // How "下载" opens a download dialog for a result's name and address.
    std::function<void(const QByteArray &name, const QByteArray &url)> openDownload;

signals:
    // A page fetch and everything after it has finished.
    void pageDone();
    // A folder search has finished and its rows are listed.
    void findDone();
    // A result (or a finished download) to be added to the playlist and
    // played, with the bytes a list record keeps.
    void playRequested(const QByteArray &name, const QByteArray &address);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildOnlineTab();
    QWidget *buildLocalTab();
    // The rest of a page event once its fetch and the reading of its page
    // have ended (or the fetch failed to start), and of the search that
    // asked for the page.
    void finishPage(const ResultsPage *page, const std::optional<QString> &fetchError, bool forSearch);
    void setPageButtons();
    static int selectedRow(const QAbstractItemView *view);
    static QList<int> selectedRows(const QAbstractItemView *view);
    void showFoundSongs(const QList<QByteArray> &paths, const PlaylistEntries &entries);
    QString downloadListFile() const;

    PlaylistModel *playlist_;
    QString dataFolder_;
    AskSetting askSetting_;
    SkinFrame *frame_;
    QTabWidget *tabs_ = nullptr;
    QLineEdit *keywordEdit_ = nullptr;
    QPushButton *searchButton_ = nullptr;
    PageBox *pageBox_ = nullptr;
    QPushButton *previousButton_ = nullptr;
    QPushButton *nextButton_ = nullptr;
    QCheckBox *hideAfterAddBox_ = nullptr;
    QPushButton *closeWindowButton_ = nullptr;
    QTableView *results_ = nullptr;
    SearchResultModel *resultModel_ = nullptr;
    QLabel *statusLabel_ = nullptr;
    QMenu *resultMenu_ = nullptr;
    QAction *downloadAction_ = nullptr;
    QLineEdit *folderEdit_ = nullptr;
    QPushButton *browseButton_ = nullptr;
    QTableView *foundFiles_ = nullptr;
    FoundSongModel *foundModel_ = nullptr;
    QLabel *foundCountLabel_ = nullptr;
    QTableView *downloadList_ = nullptr;
    DownloadListModel *downloadModel_ = nullptr;
    SongFinder *finder_ = nullptr;
    // Download dialogs are windows of their own, but they end with this one.
    QList<QPointer<QWidget>> downloads_;
    SearchRequest *request_ = nullptr;
    BackgroundJob *pageReading_ = nullptr;  // the page of the last fetch, read off this thread
    BackgroundJob *foundEntries_ = nullptr; // the playlist entries of the files found, made off this thread

    quint16 pageCount_ = 0;
    bool downloadListUnread_ = false;  // the file could not be read: never write it
    bool downloadsUnrecorded_ = false; // and downloads were listed since, which it will never keep
    bool unrecordedReported_ = false;  // the user has been told so
    bool searchPending_ = false;       // the next page event is a search's first page
    bool fetchForSearch_ = false;      // the running fetch (or the reading of its page) belongs to a search
};

} // namespace lumora
