#pragma once

#include "download/DownloadTransfer.h"

#include <QDateTime>
#include <QWidget>

#include <chrono>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace lumora {

class SkinFrame;
class MainWindow;

// The download dialog: one song's address fetched into the download folder
// beside the program. Each dialog is a top-level window of its own (its own
// task-bar entry) with its own transfer, so several can run at once; it
// deletes itself when closed, aborting a running transfer first.
//
// The search window creates one per "下载" and shows it; nothing is fetched
// before "开始下载". On success the dialog, in this order, emits downloaded()
// (the search window appends the row to its download list), hands the saved
// file to the playlist with main->addlbplay(name, path), and closes:
//
//   auto *dialog = new DownloadDialog(form1, programFolder, row.url, row.name);
//   connect(dialog, &DownloadDialog::downloaded, this, &SearchWindow::appendDownload);
//   dialog->show();
class DownloadDialog : public QWidget
{
    Q_OBJECT

public:
    // `programFolder` ends with its separator; the song is saved as
    // programFolder + "downfile/" + the address's last part. `idleLimit` is
    // how long a transfer waits without any data before it gives up.
    DownloadDialog(MainWindow *main, const QString &programFolder, const QString &url, const QString &name,
           std::chrono::milliseconds idleLimit = DownloadTransfer::DefaultIdleLimit);
    ~DownloadDialog() override;

    const QString &url() const { return url_; }
    // Where the song is saved: the saved path in the download list and the
    // address in the playlist.
    QString targetPath() const;

    void bsstartClick(); // 开始下载
    void bsstopClick();  // 中止
    void bsquitClick();  // 关闭

signals:
    // A finished download: the row for the download list (song name, saved
    // path, address).
    void downloaded(const QString &name, const QString &path, const QString &url);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void launch();
    void NMHTTP1Connect();
    void NMHTTP1ConnectionFailed();
    void NMHTTP1Status(int replyCode);
    void NMHTTP1PacketRecvd(qint64 received, qint64 total);
    void NMHTTP1Success();
    void NMHTTP1Failure();
    void NMHTTP1Disconnect();
    void getReturned(const QString &error, bool wroteTarget);

    MainWindow *main_;
    QString programFolder_;
    QString url_;
    QString filename_;
    QDateTime starttime_;
    DownloadTransfer *NMHTTP1;
    // A partial file of an aborted or broken attempt of this dialog is at the target.
    bool partialLeft_ = false;
    // A new start waits for the aborted transfer to end; until then that
    // transfer's last reports are not shown.
    bool restartQueued_ = false;

    SkinFrame *bsBusinessSkinForm1;
    QPushButton *bsstart;
    QPushButton *bsstop;
    QPushButton *bsquit;
    QLineEdit *bsSkinEdit2;
    QLineEdit *bsSkinEdit1;
    QLabel *Label4;
    QLabel *size;
    QLabel *progress;
    QProgressBar *bsSkinGauge1;
    QLabel *speed;
    QLabel *time;
};

} // namespace lumora
