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

// The download dialog: one song's address fetched into the download folder
// beside the program. Each dialog is a top-level window of its own (its own
// task-bar entry) with its own transfer, so several can run at once; it
// deletes itself when closed, aborting a running transfer first.
//
// The search window creates one per "下载" and shows it; nothing is fetched
// before "开始下载". On success the dialog, in this order, emits downloaded()
// (the search window appends the row to its download list), emits
// playRequested() with the saved file (the playlist adds and plays it), and
// closes:
//
//   auto *dialog = new DownloadDialog(dataFolder, row.url, row.name);
//   connect(dialog, &DownloadDialog::downloaded, this, &SearchWindow::appendDownload);
//   connect(dialog, &DownloadDialog::playRequested, this, &SearchWindow::playRequested);
//   dialog->show();
class DownloadDialog : public QWidget
{
    Q_OBJECT

public:
    // `dataFolder` (StartupContext) ends with its separator; the song is saved
    // as dataFolder + "downfile/" + the address's last part. `idleLimit` is
    // how long a transfer waits without any data before it gives up.
    // `url` and `name` are the bytes a list record keeps (a results page's
    // GBK bytes); they are shown decoded and stored and fetched as they are.
    DownloadDialog(const QString &dataFolder, const QByteArray &url, const QByteArray &name,
                   std::chrono::milliseconds idleLimit = DownloadTransfer::DefaultIdleLimit);
    ~DownloadDialog() override;

    const QString &url() const { return url_; }
    // Where the song is saved: the saved path in the download list and the
    // address in the playlist.
    QString targetPath() const;

    // The dialog's buttons: start (or restart) the transfer, abort it, and
    // abort it and close.
    void start();
    void stop();
    void quit();

signals:
    // A finished download: the row for the download list (song name, saved
    // path, address).
    void downloaded(const QByteArray &name, const QString &path, const QByteArray &url);
    // Then the saved song for the playlist to add and play: its name and
    // the file's address as a list record keeps it.
    void playRequested(const QByteArray &name, const QByteArray &address);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void launch();
    void onConnected();
    void onConnectionFailed();
    void onStatus(int replyCode);
    void onPacketReceived(qint64 received, qint64 total);
    void onSuccess();
    void onServerError();
    void onDisconnected();
    void onTransferEnded(const QString &error);

    QString dataFolder_;
    QString url_;        // shown, and the saved file's name comes from it
    QByteArray urlBytes_; // fetched and stored
    QByteArray nameBytes_;
    QString fileName_;
    QDateTime startTime_;
    DownloadTransfer *transfer_;
    // A new start waits for the aborted transfer to end; until then that
    // transfer's last reports are not shown.
    bool restartQueued_ = false;

    SkinFrame *frame_;
    QPushButton *startButton_;
    QPushButton *stopButton_;
    QPushButton *closeWindowButton_;
    QLineEdit *nameEdit_;
    QLineEdit *addressEdit_;
    QLabel *statusLabel_;
    QLabel *sizeLabel_;
    QLabel *receivedLabel_;
    QProgressBar *progressBar_;
    QLabel *speedLabel_;
    QLabel *elapsedLabel_;
};

} // namespace lumora
