/*
 * Runs one song download in a window of its own. The constructor lays out the widgets and connects
 * the buttons and the transfer's signals; start() hands the address to the transfer, whose reports
 * come back through the on... slots as label texts, button states and progress. While
 * restartQueued_ is set, a new start is waiting for the old transfer to end: the slots ignore the
 * old one's reports, and onTransferEnded() launches the new one. Success, a server error and
 * quit() all end in close(), and so in closeEvent().
 */
#include "ui/DownloadDialog.h"

#include "download/DownloadLabels.h"
#include "net/CurlSupport.h"
#include "skin/SkinFrame.h"
#include "text/ByteAddress.h"
#include "text/Gbk.h"
#include "ui/Widgets.h"

#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace lumora {

namespace {

// Value labels get the room up to the next caption, so growing numbers fit.
QLabel *value(QWidget *parent, const char *name, int x, int y, int width)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setFont(arialFont());
    l->setGeometry(x, y, width, 14);
    return l;
}

// Read-only rather than disabled, so the text can still be selected and copied.
QLineEdit *readOnlyEdit(QWidget *parent, const char *name, QRect geometry)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(true);
    e->setFont(arialFont());
    e->setGeometry(geometry);
    return e;
}

} // namespace

DownloadDialog::DownloadDialog(const QString &dataFolder, const QByteArray &url, const QByteArray &name,
                               std::chrono::milliseconds idleLimit)
    : QWidget(nullptr)
    , dataFolder_(dataFolder)
    , url_(text::fromGbk(url))
    , urlBytes_(url)
    , nameBytes_(name)
    , transfer_(new DownloadTransfer(idleLimit, this))
{
    setObjectName(QStringLiteral("downloadDialog"));
    transfer_->setObjectName(QStringLiteral("transfer"));
    // Closing deletes the dialog, so it must be created with new, and a plain pointer to it must
    // not be used after it has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("歌曲下载"));
    frame_ = new SkinFrame(this, SkinFrame::SystemMenu | SkinFrame::MinimizeButton | SkinFrame::RollUpButton |
                                     SkinFrame::TrayButton);
    // The positions below are fixed client pixels. The fields and the last button share a right
    // edge at 353 (56 + 297, 16 + 337, 304 + 49), so a change of one width needs the others
    // checked.
    frame_->setFixedClientSize({378, 227});
    QWidget *client = frame_->client();

    startButton_ = pushButton(client, "startButton", QStringLiteral("开始下载"), {8, 8, 57, 25});
    stopButton_ = pushButton(client, "stopButton", QStringLiteral("中止"), {128, 7, 49, 25});
    closeWindowButton_ = pushButton(client, "closeWindowButton", QStringLiteral("关闭"), {304, 6, 49, 25});
    captionLabel(client, "nameCaption", QStringLiteral("歌曲名"), {8, 50});
    nameEdit_ = readOnlyEdit(client, "nameEdit", {56, 48, 297, 20});
    captionLabel(client, "addressCaption", QStringLiteral("地  址"), {8, 74});
    addressEdit_ = readOnlyEdit(client, "addressEdit", {56, 72, 297, 20});
    // Names for a screen reader: the captions as they read, without spacing.
    nameEdit_->setAccessibleName(QStringLiteral("歌曲名"));
    addressEdit_->setAccessibleName(QStringLiteral("地址"));

    statusLabel_ = new QLabel(QStringLiteral("请按开始下载"), client);
    statusLabel_->setObjectName(QStringLiteral("statusLabel"));
    QFont statusFont(QStringLiteral("宋体"));
    statusFont.setPixelSize(16);
    statusLabel_->setFont(statusFont);
    statusLabel_->setStyleSheet(QStringLiteral("color: purple"));
    statusLabel_->setGeometry(16, 120, 337, 20);

    captionLabel(client, "sizeCaption", QStringLiteral("文件大小:"), {16, 144});
    // Ends at 76 + 96 = 172, four pixels before the next caption at 176; the speed label below
    // ends there too.
    sizeLabel_ = value(client, "sizeLabel", 76, 144, 96);
    captionLabel(client, "receivedCaption", QStringLiteral("完成数:"), {176, 144});
    receivedLabel_ = value(client, "receivedLabel", 228, 144, 125);
    progressBar_ = new QProgressBar(client);
    progressBar_->setObjectName(QStringLiteral("progressBar"));
    progressBar_->setAccessibleName(QStringLiteral("下载进度"));
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    progressBar_->setTextVisible(true);
    progressBar_->setAlignment(Qt::AlignCenter);
    // %v stands for the current value and the last % is literal; with the range 0 to 100, a value
    // of 42 reads 42%.
    progressBar_->setFormat(QStringLiteral("%v%"));
    progressBar_->setFont(arialFont());
    progressBar_->setGeometry(16, 160, 337, 25);
    captionLabel(client, "speedCaption", QStringLiteral("速度:"), {16, 200});
    speedLabel_ = value(client, "speedLabel", 56, 200, 116);
    captionLabel(client, "elapsedCaption", QStringLiteral("已用时:"), {176, 200});
    elapsedLabel_ = value(client, "elapsedLabel", 232, 200, 121);

    nameEdit_->setText(text::fromGbk(name));
    addressEdit_->setText(url_);
    // Long texts show their start, where the singer and the host are.
    nameEdit_->setCursorPosition(0);
    addressEdit_->setCursorPosition(0);

    connect(startButton_, &QPushButton::clicked, this, &DownloadDialog::start);
    connect(stopButton_, &QPushButton::clicked, this, &DownloadDialog::stop);
    connect(closeWindowButton_, &QPushButton::clicked, this, &DownloadDialog::quit);
    connect(transfer_, &DownloadTransfer::connected, this, &DownloadDialog::onConnected);
    connect(transfer_, &DownloadTransfer::connectionFailed, this, &DownloadDialog::onConnectionFailed);
    connect(transfer_, &DownloadTransfer::statusReport, this, &DownloadDialog::onStatus);
    connect(transfer_, &DownloadTransfer::packetReceived, this, &DownloadDialog::onPacketReceived);
    connect(transfer_, &DownloadTransfer::succeeded, this, &DownloadDialog::onSuccess);
    connect(transfer_, &DownloadTransfer::serverError, this, &DownloadDialog::onServerError);
    connect(transfer_, &DownloadTransfer::disconnected, this, &DownloadDialog::onDisconnected);
    connect(transfer_, &DownloadTransfer::finished, this, &DownloadDialog::onTransferEnded);
}

// The transfer is a child: its destructor stops the worker without waiting
// for it, and nothing more reaches the dialog.
DownloadDialog::~DownloadDialog() = default;

QString DownloadDialog::targetPath() const
{
    // Worked out from the address alone, so it can be asked for before any transfer has run.
    return dataFolder_ + QStringLiteral("downfile/") + downloadFileName(url_);
}

void DownloadDialog::start()
{
    fileName_ = downloadFileName(url_);
    startButton_->setEnabled(false);
    // Stop is available during the wait for an old transfer too, so that a queued restart can
    // still be cancelled.
    stopButton_->setEnabled(true);
    statusLabel_->setText(QStringLiteral("正在连接"));
    if (transfer_->isRunning()) {
        // An aborted transfer is still winding down; start once it has.
        restartQueued_ = true;
        return;
    }
    launch();
}

void DownloadDialog::launch()
{
    // The request uses the address bytes as they came, while the file name was taken from the
    // decoded text. Callers get here only with no transfer running or from the old one's finished
    // signal.
    transfer_->get(urlBytes_, dataFolder_ + QStringLiteral("downfile/"), fileName_);
}

void DownloadDialog::stop()
{
    // Left set, the flag would make the end of the aborted transfer launch a new one.
    restartQueued_ = false;
    transfer_->abort();
    stopButton_->setEnabled(false);
    startButton_->setEnabled(true);
}

void DownloadDialog::quit()
{
    transfer_->abort();
    // closeEvent() then clears a queued restart and aborts again, so this button and the window's
    // own close button end alike.
    close();
}

void DownloadDialog::closeEvent(QCloseEvent *event)
{
    // Keeps the aborted transfer's end from starting another download for a dialog that is going
    // away.
    restartQueued_ = false;
    transfer_->abort();
    event->accept();
}

void DownloadDialog::onConnected()
{
    if (restartQueued_)
        return;
    statusLabel_->setText(QStringLiteral("连接成功"));
    addressEdit_->setText(url_);
    addressEdit_->setCursorPosition(0);
    // The clock starts at the connection, so elapsed time and speed leave out the wait for it.
    startTime_ = QDateTime::currentDateTime();
}

void DownloadDialog::onConnectionFailed()
{
    if (restartQueued_)
        return;
    statusLabel_->setText(QStringLiteral("连接失败"));
    startButton_->setEnabled(true);
}

void DownloadDialog::onStatus(int replyCode)
{
    if (restartQueued_)
        return;
    if (replyCode == 404)
        statusLabel_->setText(QStringLiteral("找不到该文件"));
}

void DownloadDialog::onPacketReceived(qint64 received, qint64 total)
{
    // A report without a positive total has no percentage to show and changes nothing, not even
    // the received count.
    if (restartQueued_ || total <= 0)
        return;
    statusLabel_->setText(QStringLiteral("正在下载"));
    sizeLabel_->setText(QString::number(total));
    receivedLabel_->setText(QString::number(received));
    progressBar_->setValue(downloadPercent(received, total));
    // One reading of the clock serves both labels, so time and speed belong to the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    elapsedLabel_->setText(elapsedText(startTime_, now));
    speedLabel_->setText(speedText(received, speedSeconds(startTime_.time(), now.time())));
}

void DownloadDialog::onSuccess()
{
    if (restartQueued_)
        return; // the user stopped and started again: that transfer's end counts
    statusLabel_->setText(QStringLiteral("下载成功"));
    startButton_->setEnabled(true);
    stopButton_->setEnabled(false);
    const QString path = transfer_->target();
    emit downloaded(nameBytes_, path, urlBytes_);
    emit playRequested(nameBytes_, text::recordBytesForPath(QFile::encodeName(path)));
    // Last, because closing aborts the transfer and schedules the dialog's deletion; the path and
    // the record bytes have been handed out by then.
    close();
}

void DownloadDialog::onServerError()
{
    if (restartQueued_)
        return;
    // The error page never reached the target: an earlier download of the
    // same name stays.
    statusLabel_->setText(QStringLiteral("下载失败"));
    close();
}

void DownloadDialog::onDisconnected()
{
    // Otherwise the old transfer's disconnection would swap the two buttons back and undo what
    // start() has just set.
    if (restartQueued_)
        return;
    stopButton_->setEnabled(false);
    startButton_->setEnabled(true);
}

void DownloadDialog::onTransferEnded(const QString &error)
{
    if (restartQueued_) {
        // Cleared before the launch: if it stayed set, the new transfer's reports would be ignored
        // and its end would launch it yet again.
        restartQueued_ = false;
        launch();
        return;
    }
    // An empty error leaves the text that an earlier slot has set.
    if (error == curl::unavailableText())
        statusLabel_->setText(error); // the network is not what failed
    else if (!error.isEmpty())
        statusLabel_->setText(QStringLiteral("网络未连接或网络中断"));
}

} // namespace lumora
