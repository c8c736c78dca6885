/*
 * Builds a song greeting mail from the dialog's fields and sends it over SMTP. send() checks the
 * fields, composes the GBK body and the header, collects the server settings and fetches the
 * password; deliver() then hands the result to the SMTP client. From there the client's signals
 * drive the status text, the progress bar and the question about an unencrypted login. sending_
 * blocks a second send until the client reports that it has finished. Addresses are kept in the
 * settings file, loaded at construction and written back when the window closes.
 */
#include "ui/SongMailDialog.h"

#include "core/IniFile.h"
#include "core/Modules.h"
#include "mail/PasswordStore.h"
#include "mail/SongMessage.h"
#include "skin/SkinFrame.h"
#include "text/Gbk.h"
#include "ui/ErrorBox.h"
#include "ui/MemoLines.h"
#include "ui/SettingPrompt.h"
#include "ui/SongMail.h"
#include "ui/Widgets.h"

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
#include <QRegularExpression>
#include <QScreen>
#include <QTextBlock>

namespace lumora {

namespace {

// Addresses and nicknames live in this section; the server and link settings come from [Settings]
// through setting().
const QString EmailSection = QStringLiteral("Email");

QLineEdit *edit(QWidget *parent, const char *name, int x, int y, int w, int h)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setGeometry(x, y, w, h);
    return e;
}

// The vertical bar is kept on so that the wrapping width stays the same as the text grows; the
// horizontal one is off because lines wrap at the widget's edge.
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

// The client and the password store are children of the dialog and end with it. The widgets must
// exist before the signals are connected and before loadAddresses() fills them, so that call comes
// last.
SongMailDialog::SongMailDialog(QString settingsPath, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , settingsPath_(std::move(settingsPath))
    , smtp_(new mail::SmtpClient(this))
    , passwords_(new mail::PasswordStore(QStringLiteral("Lumora"), this))
{
    setObjectName(QStringLiteral("songMailDialog"));
    setWindowTitle(QStringLiteral("Email送歌"));
    if (parent)
        setWindowIcon(parent->windowIcon());
    frame_ = new SkinFrame(this, SkinFrame::SystemMenu | SkinFrame::MinimizeButton | SkinFrame::RollUpButton |
                                     SkinFrame::TrayButton);
    // The controls below sit at fixed pixel positions for this size, with no layout to move them;
    // another size means placing them again by hand.
    frame_->setFixedClientSize({600, 409});
    QWidget *client = frame_->client();

    captionLabel(client, "subjectCaption", QStringLiteral("主  题"), {8, 20});
    subjectEdit_ = edit(client, "subjectEdit", 54, 17, 528, 20);
    subjectEdit_->setText(QStringLiteral("来自于Lumora的送歌"));
    captionLabel(client, "senderCaption", QStringLiteral("发件人"), {8, 51});
    senderEdit_ = edit(client, "senderEdit", 54, 48, 209, 20);
    captionLabel(client, "senderNameCaption", QStringLiteral("昵  称"), {271, 51});
    senderNameEdit_ = edit(client, "senderNameEdit", 315, 48, 268, 20);
    captionLabel(client, "recipientCaption", QStringLiteral("收件人"), {8, 83});
    recipientEdit_ = edit(client, "recipientEdit", 54, 80, 209, 20);
    captionLabel(client, "recipientNameCaption", QStringLiteral("昵  称"), {271, 83});
    recipientNameEdit_ = edit(client, "recipientNameEdit", 315, 80, 268, 20);
    captionLabel(client, "songNameCaption", QStringLiteral("歌  名"), {8, 115});
    songNameEdit_ = edit(client, "songNameEdit", 54, 112, 209, 20);
    captionLabel(client, "songAddressCaption", QStringLiteral("地  址"), {271, 115});
    songAddressEdit_ = edit(client, "songAddressEdit", 315, 112, 268, 20);
    // Names for a screen reader: the captions as they read, without spacing;
    // the two nicknames say whose they are.
    subjectEdit_->setAccessibleName(QStringLiteral("主题"));
    senderEdit_->setAccessibleName(QStringLiteral("发件人"));
    senderNameEdit_->setAccessibleName(QStringLiteral("发件人昵称"));
    recipientEdit_->setAccessibleName(QStringLiteral("收件人"));
    recipientNameEdit_->setAccessibleName(QStringLiteral("收件人昵称"));
    songNameEdit_->setAccessibleName(QStringLiteral("歌名"));
    songAddressEdit_->setAccessibleName(QStringLiteral("地址"));

    captionLabel(client, "statusCaption", QStringLiteral("邮件状态:"), {8, 145});
    statusLabel_ = plainLabel(new QLabel(QStringLiteral("等待"), client));
    statusLabel_->setObjectName(QStringLiteral("statusLabel"));
    statusLabel_->setFont(songFont());
    statusLabel_->setGeometry(72, 145, StatusWidth, 14);
    progressBar_ = new QProgressBar(client);
    progressBar_->setObjectName(QStringLiteral("progressBar"));
    progressBar_->setAccessibleName(QStringLiteral("发送进度"));
    progressBar_->setGeometry(271, 142, 307, 17);
    progressBar_->setRange(0, 100);
    progressBar_->setValue(0);
    progressBar_->setFormat(QStringLiteral("%p%"));
    progressBar_->setAlignment(Qt::AlignCenter);
    // Hidden until the body starts to go out. showStatus() reads this state to decide how wide the
    // status label may be.
    progressBar_->hide();

    captionLabel(client, "greetingCaption", QStringLiteral("祝福语:"), {8, 176});
    greetingEdit_ = memo(client, "greetingEdit", 8, 194, 290, 167);
    captionLabel(client, "lyricsCaption", QStringLiteral("歌词:"), {320, 177});
    lyricsEdit_ = memo(client, "lyricsEdit", 320, 195, 249, 166);
    greetingEdit_->setAccessibleName(QStringLiteral("祝福语"));
    lyricsEdit_->setAccessibleName(QStringLiteral("歌词"));

    sendButton_ = new QPushButton(QStringLiteral("发送"), client);
    sendButton_->setObjectName(QStringLiteral("sendButton"));
    sendButton_->setGeometry(127, 374, 51, 19);
    closeWindowButton_ = new QPushButton(QStringLiteral("关闭"), client);
    closeWindowButton_->setObjectName(QStringLiteral("closeWindowButton"));
    closeWindowButton_->setGeometry(430, 374, 52, 19);
    connect(sendButton_, &QPushButton::clicked, this, &SongMailDialog::send);
    connect(closeWindowButton_, &QPushButton::clicked, this, &SongMailDialog::close);

    connect(smtp_, &mail::SmtpClient::connected, this, &SongMailDialog::onConnected);
    connect(smtp_, &mail::SmtpClient::handshakeDone, this, [this] { showStatus(QStringLiteral("准备发送")); });
    connect(smtp_, &mail::SmtpClient::workBegan, this, &SongMailDialog::onWorkBegan);
    connect(smtp_, &mail::SmtpClient::worked, this, &SongMailDialog::onWorked);
    // Queued, because onDelivered() opens a modal box and then calls quit() on the client. This
    // way the client's emitting code has returned before either happens.
    connect(smtp_, &mail::SmtpClient::delivered, this, &SongMailDialog::onDelivered, Qt::QueuedConnection);
    connect(smtp_, &mail::SmtpClient::failed, this, &SongMailDialog::onFailed);
    connect(smtp_, &mail::SmtpClient::plainLoginQuestion, this, &SongMailDialog::askPlainLogin);
    // Ends the lock that send() set. deliver() adds a second handler to the same signal for each
    // delivery, to drop that delivery's own connections.
    connect(smtp_, &mail::SmtpClient::finished, this, [this] {
        sending_ = false;
        sendButton_->setEnabled(true);
    });

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Half the window's size is taken off the centre point: on an area 1920 wide starting at 0
        // the centre is 959, so a window 600 wide starts at 659.
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    loadAddresses();
}

SongMailDialog::~SongMailDialog() = default;

// A key that is absent leaves its box empty, which send() later refuses.
void SongMailDialog::loadAddresses()
{
    const IniFile ini(settingsPath_);
    senderEdit_->setText(ini.readString(EmailSection, QStringLiteral("edtfrom"), QString()));
    recipientEdit_->setText(ini.readString(EmailSection, QStringLiteral("edtto"), QString()));
    senderNameEdit_->setText(ini.readString(EmailSection, QStringLiteral("fxm"), QString()));
    recipientNameEdit_->setText(ini.readString(EmailSection, QStringLiteral("sxm"), QString()));
    // Long address lists show their start.
    for (QLineEdit *box : {senderEdit_, recipientEdit_, senderNameEdit_, recipientNameEdit_})
        box->setCursorPosition(0);
}

// Replaces the song name, address and lyrics. The subject, greeting, addresses and nicknames stay
// as the user left them.
void SongMailDialog::open(const QString &name, const QString &address, const QString &lyrics)
{
    songNameEdit_->setText(name);
    songAddressEdit_->setText(address);
    songNameEdit_->setCursorPosition(0);
    songAddressEdit_->setCursorPosition(0);
    QString text = lyrics;
    // Turns each CRLF pair into one line break, so "a\r\nb" becomes the two lines "a" and "b". The
    // parameter is const, hence the copy above.
    lyricsEdit_->setPlainText(text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // show() alone would leave a minimized window minimized.
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

// If the addresses cannot be stored the window stays open, so the entries are not lost. Closing
// does not stop a send that is under way.
void SongMailDialog::closeEvent(QCloseEvent *event)
{
    if (saveAddresses())
        event->accept();
    else
        event->ignore();
}

// Returns false after showing the error. The first write that throws ends the sequence, so the
// keys after it are not written.
bool SongMailDialog::saveAddresses()
{
    IniFile ini(settingsPath_);
    try {
        ini.writeString(EmailSection, QStringLiteral("edtfrom"), senderEdit_->text());
        ini.writeString(EmailSection, QStringLiteral("edtto"), recipientEdit_->text());
        ini.writeString(EmailSection, QStringLiteral("fxm"), senderNameEdit_->text());
        ini.writeString(EmailSection, QStringLiteral("sxm"), recipientNameEdit_->text());
    } catch (const Error &e) {
        showErrorBox(this, e.message());
        return false;
    }
    return true;
}

// Blocks until the box is closed, but its event loop keeps running, so client signals can arrive
// meanwhile. Plain text format shows any markup in `text` as it is written.
void SongMailDialog::message(const char *name, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Lumora"), shownText(text), QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.setObjectName(QLatin1String(name));
    box.exec();
}

// May open a prompt and block when the value is empty; the result is still empty if the user gives
// none, so callers must check where they need a value.
QString SongMailDialog::setting(const QString &key, const QString &prompt)
{
    return askSettingValue(this, settingsPath_, key, prompt);
}

// Each early return lies before sending_ is set, so an unfilled box or a dismissed server prompt
// leaves the button usable. Once it is set, the send ends through the client's finished signal or
// the cancelled password prompt.
void SongMailDialog::send()
{
    if (sending_)
        return;
    // Checked in this order, and the first empty box stops the send with its own message. Subject,
    // song name and song address may be empty.
    const struct
    {
        QLineEdit *box;
        QString message;
    } checks[] = {
        {senderEdit_, QStringLiteral("发件人邮件地址不能为空")},
        {recipientEdit_, QStringLiteral("收件人邮件地址不能为空")},
        {senderNameEdit_, QStringLiteral("发件人昵称不能为空")},
        {recipientNameEdit_, QStringLiteral("收件人昵称不能为空")},
    };
    for (const auto &check : checks) {
        if (check.box->text().isEmpty()) {
            message("messageBox", check.message);
            return;
        }
    }

    mail::SongCard card;
    card.senderNickname = senderNameEdit_->text();
    card.recipientNickname = recipientNameEdit_->text();
    card.songName = songNameEdit_->text();
    card.songAddress = songAddressEdit_->text();
    card.greetingLines = displayedLines(greetingEdit_);
    card.lyricsLines = displayedLines(lyricsEdit_);
    // An empty answer to these three does not stop the send, unlike the host and user name further
    // down.
    card.downloadLink = setting(QStringLiteral("ProductDownloadLink"), QStringLiteral("软件下载地址:"));
    card.siteLink = setting(QStringLiteral("ProductSiteLink"), QStringLiteral("网站地址:"));
    card.siteCaption = setting(QStringLiteral("ProductSiteCaption"), QStringLiteral("网站名称:"));
    lastBody_ = mail::composeBody(card);

    mail::SmtpDelivery delivery;
    for (const QString &line : std::as_const(lastBody_))
        delivery.bodyLines << text::toGbk(line);
    // The full length for the progress bar: onWorked() divides the count sent by it, so it must be
    // set before the delivery starts.
    lastBodyLength_ = mail::bodyBytes(lastBody_).size();

    mail::MessageHeader header;
    header.from = senderEdit_->text().trimmed();
    header.subject = subjectEdit_->text();
    header.to = mail::parseRecipients(recipientEdit_->text());
    header.date = QDateTime::currentDateTime();
    delivery.header = mail::headerBytes(header);
    delivery.from = header.from;
    // The envelope recipients come from the same parsed list as the header's, so the two agree.
    for (const mail::Recipient &r : std::as_const(header.to))
        delivery.recipients << r.address;

    const QString host = setting(QStringLiteral("SmtpHost"), QStringLiteral("SMTP服务器地址 (主机或主机:端口):"));
    if (host.isEmpty())
        return;
    // Fills host and port from the one setting. It has to come first, because the choice of TLS
    // depends on the port and the plain login lookup on the bare host.
    mail::splitHostPort(host, delivery.host, delivery.port);
    delivery.implicitTls = mail::usesImplicitTls(delivery.port);
    // Both sides are in lower case, so a host typed as "Mail" matches a stored "mail".
    delivery.plainLoginAllowed = plainLoginHosts().contains(delivery.host.toLower());
    delivery.user = setting(QStringLiteral("SmtpUser"), QStringLiteral("SMTP用户名:"));
    if (delivery.user.isEmpty())
        return;

    sending_ = true;
    sendButton_->setEnabled(false);
    // Uses the host setting as entered, port included: "user@host" and "user@host:2525" are
    // separate password entries.
    const QString key = delivery.user + u'@' + host;
    // The answer comes through a callback, so the delivery and key are captured by value and do
    // not depend on this function's locals.
    passwords_->read(key, [this, delivery, key](std::optional<QString> stored) {
        mail::SmtpDelivery d = delivery;
        if (stored) {
            d.password = *stored;
        } else {
            // No stored password. Cancelling here means the client was not started and will not
            // report an end, so the lock is undone by hand.
            QInputDialog dialog(this);
            dialog.setObjectName(QStringLiteral("passwordDialog"));
            dialog.setWindowTitle(QStringLiteral("Lumora"));
            dialog.setLabelText(QStringLiteral("SMTP密码 (") + d.user + QStringLiteral("):"));
            dialog.setTextEchoMode(QLineEdit::Password);
            if (dialog.exec() != QDialog::Accepted) {
                sending_ = false;
                sendButton_->setEnabled(true);
                return;
            }
            d.password = dialog.textValue();
            // Stored before the login has been tried; deliver() removes it again if the server
            // refuses it.
            passwords_->write(key, d.password);
        }
        deliver(d, key);
    });
}

// Connects the handlers that belong to this one delivery, then starts the client. They must be in
// place before send(), as must lastHost_, which askPlainLogin() reads.
void SongMailDialog::deliver(const mail::SmtpDelivery &delivery, const QString &passwordKey)
{
    // A refused password is not offered again: the next press asks anew.
    auto refused = std::make_shared<QMetaObject::Connection>();
    *refused =
        connect(smtp_, &mail::SmtpClient::loginRefused, this, [this, passwordKey] { passwords_->forget(passwordKey); });
    // The lambda needs the handle of its own connection, which exists only once connect() has
    // returned; the shared holder is captured first and filled afterwards. Without the
    // disconnects, a later refusal under another key would also forget this key's password.
    auto done = std::make_shared<QMetaObject::Connection>();
    *done = connect(smtp_, &mail::SmtpClient::finished, this, [refused, done] {
        disconnect(*refused);
        disconnect(*done);
    });
    showStatus(QStringLiteral("尝试连接服务器"));
    lastHost_ = delivery.host;
    smtp_->send(delivery);
}

// Read from the file at each call, so a host just added counts for the next send. "A,,b" gives "a"
// and "b": lower case, with empty parts dropped.
QStringList SongMailDialog::plainLoginHosts() const
{
    return IniFile(settingsPath_)
        .readString(QStringLiteral("Settings"), QStringLiteral("SmtpPlainLoginHosts"), QString())
        .toLower()
        .split(u',', Qt::SkipEmptyParts);
}

// Passes the client an answer for yes and no alike. No is the default button, and any result other
// than yes counts as no.
void SongMailDialog::askPlainLogin()
{
    const QString host = lastHost_.toLower();
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Lumora"),
                    QStringLiteral("邮件服务器 %1 不提供加密连接，密码将以明文发送，途中可能被他人截获。\n仍要发送吗？")
                        .arg(shownText(host, 255)),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("plainLoginBox"));
    box.setTextFormat(Qt::PlainText);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("仍然发送"));
    box.button(QMessageBox::No)->setText(QStringLiteral("不发送"));
    box.setDefaultButton(QMessageBox::No);
    const bool allow = box.exec() == QMessageBox::Yes;
    // Only a yes is remembered, and only for a plain host name: a no asks again next time.
    static const QRegularExpression plainHost(QStringLiteral("^[a-z0-9.:\\[\\]-]+$"));
    // The list is stored joined by commas, so a host containing one would be read back as two
    // entries. A host that fails the pattern still gets the user's yes for this delivery but is
    // not stored.
    if (allow && plainHost.match(host).hasMatch()) {
        QStringList hosts = plainLoginHosts();
        if (!hosts.contains(host)) {
            hosts << host;
            guarded(this, [&] {
                IniFile(settingsPath_)
                    .writeString(QStringLiteral("Settings"), QStringLiteral("SmtpPlainLoginHosts"), hosts.join(u','));
            });
        }
    }
    smtp_->answerPlainLogin(allow);
}

void SongMailDialog::onConnected()
{
    showStatus(QStringLiteral("已与邮件服务器建立连接"));
}

void SongMailDialog::onWorkBegan()
{
    // Shown before the status is set, so that showStatus() picks the narrow label and the text
    // does not run under the bar.
    progressBar_->show();
    showStatus(QStringLiteral("开始发送"));
}

// Multiplies before dividing to keep the integer percentage: 2048 of 8192 bytes gives 25. An empty
// body counts as 100, and a count above the length, such as 9000 of 8192 (109), is held at 100.
void SongMailDialog::onWorked(qint64 count)
{
    const qint64 percent = lastBodyLength_ > 0 ? count * 100 / lastBodyLength_ : 100;
    progressBar_->setValue(static_cast<int>(std::clamp<qint64>(percent, 0, 100)));
}

void SongMailDialog::onDelivered()
{
    // The server has the message; its connection stays open while the box is up.
    message("successBox", QStringLiteral("成功发送到 ") + recipientEdit_->text());
    // Hidden before showStatus(), which can then use the wide label.
    progressBar_->hide();
    showStatus(QStringLiteral("等待"));
    smtp_->quit();
}

// A failure to connect shows a fixed text in place of the client's; other stages show the text
// they bring. The send button is left to the finished handler.
void SongMailDialog::onFailed(mail::SmtpClient::Stage stage, const QString &text)
{
    progressBar_->hide();
    showStatus(stage == mail::SmtpClient::Stage::Connecting ? QStringLiteral("服务器连接失败") : text);
}

// simplified() folds line breaks and runs of spaces, so a reply of several lines fits on the
// one-line label.
void SongMailDialog::showStatus(const QString &text)
{
    // The label reaches the right edge while the gauge is hidden; a
    // server's reply line longer than that is cut with "…" and shown whole
    // in the tooltip.
    const QString line = shownText(text.simplified());
    // isHidden() tells whether the bar itself was hidden; isVisible() would also be false whenever
    // the window is not shown. The width must be set before the text is cut, since the cut uses
    // it.
    statusLabel_->setFixedWidth(!progressBar_->isHidden() ? StatusWidth : StatusWideWidth);
    const QString shown = statusLabel_->fontMetrics().elidedText(line, Qt::ElideRight, statusLabel_->width());
    statusLabel_->setText(shown);
    statusLabel_->setToolTip(shown == line ? QString() : line);
}

namespace {
// The dialog is created without a parent, so the caller owns it. The cast in the second function
// is unchecked: it must be given a dialog made by the first.
const SongMailModule mailModule{
    [](const QString &settingsPath) -> QWidget * { return new SongMailDialog(settingsPath); },
    [](QWidget *dialog, const QString &name, const QString &address, const QString &lyrics) {
        static_cast<SongMailDialog *>(dialog)->open(name, address, lyrics);
    },
};
// Constructed during static initialization, after mailModule because that is defined above it in
// the same file.
const ModuleRegistration registration(mailModule);
} // namespace

} // namespace lumora
