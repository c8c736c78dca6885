#include "ui/SongMailDialog.h"

#include "app/IniFile.h"
#include "mail/PasswordStore.h"
#include "mail/SongMessage.h"
#include "skin/SkinFrame.h"
#include "text/Gbk.h"
#include "ui/ErrorBox.h"
#include "ui/MemoLines.h"
#include "ui/SettingPrompt.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>

namespace lumora {

namespace {

const QString EmailSection = QStringLiteral("Email");

QFont labelFont()
{
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(12);
    return font;
}

QLabel *label(QWidget *parent, const char *name, const QString &text, int x, int y)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setFont(labelFont());
    l->move(x, y);
    l->adjustSize();
    return l;
}

QLineEdit *edit(QWidget *parent, const char *name, int x, int y, int w, int h)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setGeometry(x, y, w, h);
    return e;
}

QPlainTextEdit *memo(QWidget *parent, const char *name, int x, int y, int w, int h)
{
    auto *m = new QPlainTextEdit(parent);
    m->setObjectName(QLatin1String(name));
    m->setGeometry(x, y, w, h);
    m->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return m;
}


} // namespace

SongMailDialog::SongMailDialog(QString settingsPath, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , settingsPath_(std::move(settingsPath))
    , IdSMTP(new mail::SmtpClient(this))
    , passwords_(new mail::PasswordStore(QStringLiteral("Lumora"), this))
{
    setObjectName(QStringLiteral("SongMailDialog"));
    setWindowTitle(QStringLiteral("Email送歌"));
    if (parent)
        setWindowIcon(parent->windowIcon());
    bsBusinessSkinForm1 = new SkinFrame(this, SkinFrame::SystemMenu | SkinFrame::MinimizeButton |
                                                  SkinFrame::RollUpButton | SkinFrame::TrayButton);
    bsBusinessSkinForm1->setFixedClientSize({600, 409});
    QWidget *client = bsBusinessSkinForm1->client();

    label(client, "Label6", QStringLiteral("主  题"), 8, 20);
    edtSubject = edit(client, "edtSubject", 54, 17, 528, 20);
    edtSubject->setText(QStringLiteral("来自于Lumora的送歌"));
    label(client, "Label5", QStringLiteral("发件人"), 8, 51);
    edtFrom = edit(client, "edtFrom", 54, 48, 209, 20);
    label(client, "Label7", QStringLiteral("昵  称"), 271, 51);
    xm = edit(client, "xm", 315, 48, 268, 20);
    label(client, "Label1", QStringLiteral("收件人"), 8, 83);
    edtTo = edit(client, "edtTo", 54, 80, 209, 20);
    label(client, "Label9", QStringLiteral("昵  称"), 271, 83);
    bsSkinEdit1 = edit(client, "bsSkinEdit1", 315, 80, 268, 20);
    label(client, "Label3", QStringLiteral("歌  名"), 8, 115);
    gm = edit(client, "gm", 54, 112, 209, 20);
    label(client, "Label2", QStringLiteral("地  址"), 271, 115);
    dz = edit(client, "dz", 315, 112, 268, 20);

    label(client, "Label10", QStringLiteral("邮件状态:"), 8, 145);
    zt = new QLabel(QStringLiteral("等待"), client);
    zt->setObjectName(QStringLiteral("zt"));
    zt->setFont(labelFont());
    zt->setGeometry(72, 145, 190, 14);
    bsSkinGauge1 = new QProgressBar(client);
    bsSkinGauge1->setObjectName(QStringLiteral("bsSkinGauge1"));
    bsSkinGauge1->setGeometry(271, 142, 307, 17);
    bsSkinGauge1->setRange(0, 100);
    bsSkinGauge1->setValue(0);
    bsSkinGauge1->setFormat(QStringLiteral("%p%"));
    bsSkinGauge1->setAlignment(Qt::AlignCenter);
    bsSkinGauge1->hide();

    label(client, "Label4", QStringLiteral("祝福语:"), 8, 176);
    mmContent = memo(client, "mmContent", 8, 194, 290, 167);
    label(client, "Label8", QStringLiteral("歌词:"), 320, 177);
    Memo1 = memo(client, "Memo1", 320, 195, 249, 166);

    bsSkinButton1 = new QPushButton(QStringLiteral("发送"), client);
    bsSkinButton1->setObjectName(QStringLiteral("bsSkinButton1"));
    bsSkinButton1->setGeometry(127, 374, 51, 19);
    bsSkinButton2 = new QPushButton(QStringLiteral("关闭"), client);
    bsSkinButton2->setObjectName(QStringLiteral("bsSkinButton2"));
    bsSkinButton2->setGeometry(430, 374, 52, 19);
    connect(bsSkinButton1, &QPushButton::clicked, this, &SongMailDialog::bsSkinButton1Click);
    connect(bsSkinButton2, &QPushButton::clicked, this, &SongMailDialog::bsSkinButton2Click);

    connect(IdSMTP, &mail::SmtpClient::connected, this, &SongMailDialog::IdSMTPConnected);
    connect(IdSMTP, &mail::SmtpClient::handshakeDone, this, [this] { zt->setText(QStringLiteral("准备发送")); });
    connect(IdSMTP, &mail::SmtpClient::workBegan, this, &SongMailDialog::IdSMTPWorkBegin);
    connect(IdSMTP, &mail::SmtpClient::worked, this, &SongMailDialog::IdSMTPWork);
    connect(IdSMTP, &mail::SmtpClient::workEnded, this, &SongMailDialog::IdSMTPWorkEnd);
    connect(IdSMTP, &mail::SmtpClient::failed, this, &SongMailDialog::IdSMTPFailed);
    connect(IdSMTP, &mail::SmtpClient::finished, this, [this] {
        sending_ = false;
        bsSkinButton1->setEnabled(true);
    });

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    FormCreate();
}

SongMailDialog::~SongMailDialog() = default;

void SongMailDialog::FormCreate()
{
    const IniFile ini(settingsPath_);
    edtFrom->setText(ini.readString(EmailSection, QStringLiteral("edtfrom"), QString()));
    edtTo->setText(ini.readString(EmailSection, QStringLiteral("edtto"), QString()));
    xm->setText(ini.readString(EmailSection, QStringLiteral("fxm"), QString()));
    bsSkinEdit1->setText(ini.readString(EmailSection, QStringLiteral("sxm"), QString()));
}

void SongMailDialog::open(const QString &name, const QString &address, const QString &lyrics)
{
    gm->setText(name);
    dz->setText(address);
    gm->setCursorPosition(0);
    dz->setCursorPosition(0);
    QString text = lyrics;
    Memo1->setPlainText(text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void SongMailDialog::bsSkinButton2Click()
{
    close();
}

void SongMailDialog::closeEvent(QCloseEvent *event)
{
    if (FormCloseQuery())
        event->accept();
    else
        event->ignore();
}

bool SongMailDialog::FormCloseQuery()
{
    IniFile ini(settingsPath_);
    try {
        ini.writeString(EmailSection, QStringLiteral("edtfrom"), edtFrom->text());
        ini.writeString(EmailSection, QStringLiteral("edtto"), edtTo->text());
        ini.writeString(EmailSection, QStringLiteral("fxm"), xm->text());
        ini.writeString(EmailSection, QStringLiteral("sxm"), bsSkinEdit1->text());
    } catch (const Error &e) {
        showErrorBox(this, e.message());
        return false;
    }
    return true;
}

void SongMailDialog::message(const char *name, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Lumora"), text, QMessageBox::Ok, this);
    box.setObjectName(QLatin1String(name));
    box.exec();
}

QString SongMailDialog::setting(const QString &key, const QString &prompt)
{
    return askSettingValue(this, settingsPath_, key, prompt);
}

void SongMailDialog::bsSkinButton1Click()
{
    if (sending_)
        return;
    const struct
    {
        QLineEdit *box;
        QString message;
    } checks[] = {
        {edtFrom, QStringLiteral("发件人邮件地址不能为空")},
        {edtTo, QStringLiteral("收件人邮件地址不能为空")},
        {xm, QStringLiteral("发件人昵称不能为空")},
        {bsSkinEdit1, QStringLiteral("收件人昵称不能为空")},
    };
    for (const auto &check : checks) {
        if (check.box->text().isEmpty()) {
            message("messageBox", check.message);
            return;
        }
    }

    mail::SongCard card;
    card.senderNickname = xm->text();
    card.recipientNickname = bsSkinEdit1->text();
    card.songName = gm->text();
    card.songAddress = dz->text();
    card.greetingLines = displayedLines(mmContent);
    card.lyricsLines = displayedLines(Memo1);
    card.downloadLink = setting(QStringLiteral("ProductDownloadLink"), QStringLiteral("软件下载地址:"));
    card.siteLink = setting(QStringLiteral("ProductSiteLink"), QStringLiteral("网站地址:"));
    card.siteCaption = setting(QStringLiteral("ProductSiteCaption"), QStringLiteral("网站名称:"));
    lastBody_ = mail::composeBody(card);

    mail::SmtpDelivery delivery;
    for (const QString &line : std::as_const(lastBody_))
        delivery.bodyLines << text::toGbk(line);
    lastBodyLength_ = mail::bodyBytes(lastBody_).size();

    mail::MessageHeader header;
    header.from = edtFrom->text().trimmed();
    header.subject = edtSubject->text();
    header.to = mail::parseRecipients(edtTo->text());
    header.date = QDateTime::currentDateTime();
    delivery.header = mail::headerBytes(header);
    delivery.from = header.from;
    for (const mail::Recipient &r : std::as_const(header.to))
        delivery.recipients << r.address;

    const QString host = setting(QStringLiteral("SmtpHost"), QStringLiteral("SMTP服务器地址 (主机或主机:端口):"));
    if (host.isEmpty())
        return;
    mail::splitHostPort(host, delivery.host, delivery.port);
    delivery.user = setting(QStringLiteral("SmtpUser"), QStringLiteral("SMTP用户名:"));
    if (delivery.user.isEmpty())
        return;

    sending_ = true;
    bsSkinButton1->setEnabled(false);
    const QString key = delivery.user + u'@' + host;
    passwords_->read(key, [this, delivery, key](std::optional<QString> stored) {
        mail::SmtpDelivery d = delivery;
        if (stored) {
            d.password = *stored;
        } else {
            QInputDialog dialog(this);
            dialog.setObjectName(QStringLiteral("passwordDialog"));
            dialog.setWindowTitle(QStringLiteral("Lumora"));
            dialog.setLabelText(QStringLiteral("SMTP密码 (") + d.user + QStringLiteral("):"));
            dialog.setTextEchoMode(QLineEdit::Password);
            if (dialog.exec() != QDialog::Accepted) {
                sending_ = false;
                bsSkinButton1->setEnabled(true);
                return;
            }
            d.password = dialog.textValue();
            passwords_->write(key, d.password);
        }
        deliver(d, key);
    });
}

void SongMailDialog::deliver(const mail::SmtpDelivery &delivery, const QString &passwordKey)
{
    // A refused password is not offered again: the next press asks anew.
    auto refused = std::make_shared<QMetaObject::Connection>();
    *refused = connect(IdSMTP, &mail::SmtpClient::loginRefused, this,
                       [this, passwordKey] { passwords_->forget(passwordKey); });
    auto done = std::make_shared<QMetaObject::Connection>();
    *done = connect(IdSMTP, &mail::SmtpClient::finished, this, [refused, done] {
        disconnect(*refused);
        disconnect(*done);
    });
    zt->setText(QStringLiteral("尝试连接服务器"));
    IdSMTP->send(delivery);
}

void SongMailDialog::IdSMTPConnected()
{
    zt->setText(QStringLiteral("已与邮件服务器建立连接"));
}

void SongMailDialog::IdSMTPWorkBegin()
{
    zt->setText(QStringLiteral("开始发送"));
    bsSkinGauge1->show();
}

void SongMailDialog::IdSMTPWork(qint64 count)
{
    const qint64 percent = lastBodyLength_ > 0 ? count * 100 / lastBodyLength_ : 100;
    bsSkinGauge1->setValue(static_cast<int>(std::clamp<qint64>(percent, 0, 100)));
}

void SongMailDialog::IdSMTPWorkEnd()
{
    message("successBox", QStringLiteral("成功发送到 ") + edtTo->text());
    bsSkinGauge1->hide();
    // A connection lost while the box was up has left its own status.
    if (IdSMTP->isBusy())
        zt->setText(QStringLiteral("等待"));
    IdSMTP->finishData();
}

void SongMailDialog::IdSMTPFailed(mail::SmtpClient::Stage stage, const QString &text)
{
    bsSkinGauge1->hide();
    zt->setText(stage == mail::SmtpClient::Stage::Connecting ? QStringLiteral("服务器连接失败") : text);
}

} // namespace lumora
