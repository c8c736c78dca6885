#include "ui/DownloadDialog.h"

#include "download/DownloadLabels.h"
#include "skin/SkinFrame.h"
#include "ui/MainWindow.h"

#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace lumora {

namespace {

QFont captionFont()
{
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(12);
    return font;
}

QFont valueFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(12);
    return font;
}

QLabel *caption(QWidget *parent, const char *name, const QString &text, int x, int y)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setFont(captionFont());
    l->move(x, y);
    l->adjustSize();
    return l;
}

// Value labels get the room up to the next caption, so growing numbers fit.
QLabel *value(QWidget *parent, const char *name, int x, int y, int width)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setFont(valueFont());
    l->setGeometry(x, y, width, 14);
    return l;
}

QPushButton *button(QWidget *parent, const char *name, const QString &text, QRect geometry)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(geometry);
    return b;
}

QLineEdit *readOnlyEdit(QWidget *parent, const char *name, QRect geometry)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(true);
    e->setFont(valueFont());
    e->setGeometry(geometry);
    return e;
}

} // namespace

DownloadDialog::DownloadDialog(MainWindow *main, const QString &programFolder, const QString &url, const QString &name,
               std::chrono::milliseconds idleLimit)
    : QWidget(nullptr)
    , main_(main)
    , programFolder_(programFolder)
    , url_(url)
    , NMHTTP1(new DownloadTransfer(idleLimit, this))
{
    setObjectName(QStringLiteral("dload"));
    NMHTTP1->setObjectName(QStringLiteral("NMHTTP1"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("歌曲下载"));
    if (main)
        setWindowIcon(main->windowIcon());
    bsBusinessSkinForm1 = new SkinFrame(this, SkinFrame::SystemMenu | SkinFrame::MinimizeButton |
                                                  SkinFrame::RollUpButton | SkinFrame::TrayButton);
    bsBusinessSkinForm1->setFixedClientSize({378, 227});
    QWidget *client = bsBusinessSkinForm1->client();

    bsstart = button(client, "bsstart", QStringLiteral("开始下载"), {8, 8, 57, 25});
    bsstop = button(client, "bsstop", QStringLiteral("中止"), {128, 7, 49, 25});
    bsquit = button(client, "bsquit", QStringLiteral("关闭"), {304, 6, 49, 25});
    caption(client, "Label7", QStringLiteral("歌曲名"), 8, 50);
    bsSkinEdit2 = readOnlyEdit(client, "bsSkinEdit2", {56, 48, 297, 20});
    caption(client, "Label8", QStringLiteral("地  址"), 8, 74);
    bsSkinEdit1 = readOnlyEdit(client, "bsSkinEdit1", {56, 72, 297, 20});

    Label4 = new QLabel(QStringLiteral("请按开始下载"), client);
    Label4->setObjectName(QStringLiteral("Label4"));
    QFont statusFont(QStringLiteral("宋体"));
    statusFont.setPixelSize(16);
    Label4->setFont(statusFont);
    Label4->setStyleSheet(QStringLiteral("color: purple"));
    Label4->setGeometry(16, 120, 337, 20);

    caption(client, "Label1", QStringLiteral("文件大小:"), 16, 144);
    size = value(client, "size", 76, 144, 96);
    caption(client, "Label2", QStringLiteral("完成数:"), 176, 144);
    progress = value(client, "progress", 228, 144, 125);
    bsSkinGauge1 = new QProgressBar(client);
    bsSkinGauge1->setObjectName(QStringLiteral("bsSkinGauge1"));
    bsSkinGauge1->setRange(0, 100);
    bsSkinGauge1->setValue(0);
    bsSkinGauge1->setTextVisible(true);
    bsSkinGauge1->setAlignment(Qt::AlignCenter);
    bsSkinGauge1->setFormat(QStringLiteral("%v%"));
    bsSkinGauge1->setFont(valueFont());
    bsSkinGauge1->setGeometry(16, 160, 337, 25);
    caption(client, "Label6", QStringLiteral("速度:"), 16, 200);
    speed = value(client, "speed", 56, 200, 116);
    caption(client, "Label5", QStringLiteral("已用时:"), 176, 200);
    time = value(client, "time", 232, 200, 121);

    bsSkinEdit2->setText(name);
    bsSkinEdit1->setText(url);

    connect(bsstart, &QPushButton::clicked, this, &DownloadDialog::bsstartClick);
    connect(bsstop, &QPushButton::clicked, this, &DownloadDialog::bsstopClick);
    connect(bsquit, &QPushButton::clicked, this, &DownloadDialog::bsquitClick);
    connect(NMHTTP1, &DownloadTransfer::connected, this, &DownloadDialog::NMHTTP1Connect);
    connect(NMHTTP1, &DownloadTransfer::connectionFailed, this, &DownloadDialog::NMHTTP1ConnectionFailed);
    connect(NMHTTP1, &DownloadTransfer::statusReport, this, &DownloadDialog::NMHTTP1Status);
    connect(NMHTTP1, &DownloadTransfer::packetReceived, this, &DownloadDialog::NMHTTP1PacketRecvd);
    connect(NMHTTP1, &DownloadTransfer::succeeded, this, &DownloadDialog::NMHTTP1Success);
    connect(NMHTTP1, &DownloadTransfer::serverError, this, &DownloadDialog::NMHTTP1Failure);
    connect(NMHTTP1, &DownloadTransfer::disconnected, this, &DownloadDialog::NMHTTP1Disconnect);
    connect(NMHTTP1, &DownloadTransfer::getReturned, this, &DownloadDialog::getReturned);
}

// The transfer is a child: its destructor stops the worker and waits for it
// before anything of the dialog is gone.
DownloadDialog::~DownloadDialog() = default;

QString DownloadDialog::targetPath() const
{
    return programFolder_ + QStringLiteral("downfile/") + downloadFileName(url_);
}

void DownloadDialog::bsstartClick()
{
    filename_ = downloadFileName(url_);
    bsstart->setEnabled(false);
    bsstop->setEnabled(true);
    Label4->setText(QStringLiteral("正在连接"));
    if (NMHTTP1->isRunning()) {
        // An aborted transfer is still winding down; start once it has.
        restartQueued_ = true;
        return;
    }
    launch();
}

void DownloadDialog::launch()
{
    NMHTTP1->get(url_, programFolder_ + QStringLiteral("downfile/"), filename_);
}

void DownloadDialog::bsstopClick()
{
    restartQueued_ = false;
    NMHTTP1->abort();
    bsstop->setEnabled(false);
    bsstart->setEnabled(true);
}

void DownloadDialog::bsquitClick()
{
    NMHTTP1->abort();
    close();
}

void DownloadDialog::closeEvent(QCloseEvent *event)
{
    restartQueued_ = false;
    NMHTTP1->abort();
    event->accept();
}

void DownloadDialog::NMHTTP1Connect()
{
    if (restartQueued_)
        return;
    Label4->setText(QStringLiteral("连接成功"));
    bsSkinEdit1->setText(url_);
    starttime_ = QDateTime::currentDateTime();
}

void DownloadDialog::NMHTTP1ConnectionFailed()
{
    if (restartQueued_)
        return;
    if (restartQueued_)
        return;
    Label4->setText(QStringLiteral("连接失败"));
    // Only a partial file of this dialog goes; a complete earlier download
    // of the same name is kept.
    if (partialLeft_ && QFile::exists(NMHTTP1->target()) && QFile::remove(NMHTTP1->target()))
        partialLeft_ = false;
    bsstart->setEnabled(true);
}

void DownloadDialog::NMHTTP1Status(int replyCode)
{
    if (restartQueued_)
        return;
    if (replyCode == 404)
        Label4->setText(QStringLiteral("找不到该文件"));
}

void DownloadDialog::NMHTTP1PacketRecvd(qint64 received, qint64 total)
{
    if (restartQueued_ || total <= 0)
        return;
    Label4->setText(QStringLiteral("正在下载"));
    size->setText(QString::number(total));
    progress->setText(QString::number(received));
    bsSkinGauge1->setValue(downloadPercent(received, total));
    const QDateTime now = QDateTime::currentDateTime();
    time->setText(elapsedText(starttime_, now));
    speed->setText(speedText(received, speedSeconds(starttime_.time(), now.time())));
}

void DownloadDialog::NMHTTP1Success()
{
    if (restartQueued_)
        return; // the user stopped and started again: that transfer's end counts
    partialLeft_ = false;
    Label4->setText(QStringLiteral("下载成功"));
    bsstart->setEnabled(true);
    bsstop->setEnabled(false);
    const QString name = bsSkinEdit2->text();
    const QString path = NMHTTP1->target();
    emit downloaded(name, path, url_);
    if (main_)
        main_->addlbplay(name, path);
    close();
}

void DownloadDialog::NMHTTP1Failure()
{
    if (restartQueued_)
        return;
    Label4->setText(QStringLiteral("下载失败"));
    if (QFile::exists(NMHTTP1->target()))
        QFile::remove(NMHTTP1->target());
    partialLeft_ = false;
    close();
}

void DownloadDialog::NMHTTP1Disconnect()
{
    if (restartQueued_)
        return;
    bsstop->setEnabled(false);
    bsstart->setEnabled(true);
}

void DownloadDialog::getReturned(const QString &error, bool wroteTarget)
{
    if (!error.isEmpty() && wroteTarget)
        partialLeft_ = true;
    if (restartQueued_) {
        restartQueued_ = false;
        launch();
        return;
    }
    if (!error.isEmpty())
        Label4->setText(QStringLiteral("网络未连接或网络中断"));
}

} // namespace lumora
