#include "mail/SmtpClient.h"

#include "text/Gbk.h"

#include <QHostInfo>
#include <QSslSocket>
#include <QTimer>

#include <algorithm>

namespace lumora::mail {

void splitHostPort(const QString &setting, QString &host, quint16 &port)
{
    host = setting.trimmed();
    port = 25;
    const qsizetype colon = host.lastIndexOf(u':');
    // A bare IPv6 address holds several colons; only "host:port" is split.
    if (colon > 0 && host.indexOf(u':') == colon) {
        bool ok = false;
        const uint value = QStringView(host).mid(colon + 1).toUInt(&ok);
        if (ok && value > 0 && value <= 65535) {
            port = static_cast<quint16>(value);
            host.truncate(colon);
        }
    }
}

namespace {

// RFC 5321 allows 512 bytes a reply line, and servers answer EHLO in a few
// dozen lines: a server that sends far more is not speaking SMTP.
constexpr qsizetype MaxReplyLine = 4096;
constexpr qsizetype MaxReplyLines = 100;
constexpr qsizetype MaxReplyBytes = 64 * 1024;

// The name we greet with; a machine without a usable host name says "localhost".
QByteArray localName()
{
    const QByteArray name = QHostInfo::localHostName().toLatin1();
    return name.isEmpty() || name.contains(' ') ? QByteArrayLiteral("localhost") : name;
}

} // namespace

SmtpClient::SmtpClient(QObject *parent) : QObject(parent), socket_(new QSslSocket(this)), timer_(new QTimer(this))
{
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &SmtpClient::onTimeout);
    connect(socket_, &QSslSocket::connected, this, &SmtpClient::onConnected);
    connect(socket_, &QSslSocket::encrypted, this, &SmtpClient::onEncrypted);
    connect(socket_, &QSslSocket::readyRead, this, &SmtpClient::onReadyRead);
    connect(socket_, &QSslSocket::bytesWritten, this, &SmtpClient::onBytesWritten);
    connect(socket_, &QSslSocket::errorOccurred, this, &SmtpClient::onSocketError);
    // The socket keeps no more than one slice of what the server sends.
    socket_->setReadBufferSize(MaxReplyBytes);
}

SmtpClient::~SmtpClient()
{
    socket_->abort();
}

void SmtpClient::send(const SmtpDelivery &delivery)
{
    if (state_ != State::Idle)
        return;
    delivery_ = delivery;
    socket_->abort(); // the last connection may still be closing
    partLine_.clear();
    lines_.clear();
    linesBytes_ = 0;
    mechanisms_.clear();
    startTlsOffered_ = false;
    authenticated_ = false;
    nextRecipient_ = 0;
    written_ = queued_ = bodyStart_ = bodyEnd_ = 0;
    state_ = State::Connecting;
    timer_->start(replyTimeoutMs_);
    if (delivery_.implicitTls)
        socket_->connectToHostEncrypted(delivery_.host, delivery_.port);
    else
        socket_->connectToHost(delivery_.host, delivery_.port);
}

void SmtpClient::quit()
{
    if (state_ == State::Delivered)
        close(true);
}

void SmtpClient::answerPlainLogin(bool allow)
{
    if (state_ != State::PlainLoginQuestion)
        return;
    if (!allow)
        return fail(plainLoginRefusedText());
    command("AUTH LOGIN", State::AuthLogin);
    readReplies(); // whatever the server said meanwhile
}

QString SmtpClient::plainLoginRefusedText()
{
    return QStringLiteral("服务器不支持加密连接，密码未发送");
}

void SmtpClient::onConnected()
{
    if (state_ != State::Connecting)
        return;
    state_ = State::Greeting;
    timer_->start(replyTimeoutMs_);
    emit connected();
}

void SmtpClient::onEncrypted()
{
    if (state_ != State::TlsHandshake)
        return;
    // What the server offered in the clear no longer counts.
    mechanisms_.clear();
    startTlsOffered_ = false;
    command("EHLO " + localName(), State::EhloAfterTls);
}

void SmtpClient::onReadyRead()
{
    // Read in slices, line by line in the order they came, so every line is
    // checked wherever it falls in a read.
    while (state_ != State::Idle && socket_->bytesAvailable() > 0) {
        const QByteArray data = socket_->read(MaxReplyBytes);
        for (qsizetype from = 0; from < data.size();) {
            const qsizetype eol = data.indexOf('\n', from);
            const qsizetype end = eol < 0 ? data.size() : eol;
            if (partLine_.size() + (end - from) > MaxReplyLine)
                return fail(QStringLiteral("服务器的回复行过长"));
            partLine_ += QByteArrayView(data).sliced(from, end - from);
            if (eol < 0)
                break;
            from = eol + 1;
            QByteArray line = std::exchange(partLine_, {});
            if (line.endsWith('\r'))
                line.chop(1);
            // Lines not taken as a reply yet, also those that come when none
            // is awaited, count towards one reply's bounds.
            if (lines_.size() >= MaxReplyLines || linesBytes_ + line.size() > MaxReplyBytes)
                return fail(QStringLiteral("服务器的回复过长"));
            linesBytes_ += line.size();
            lines_ << line;
            readReplies();
            // The encryption starts after the 220: what came after it in the
            // clear must not pass for the server's answers over TLS.
            if (state_ == State::Idle || state_ == State::TlsHandshake)
                return;
        }
    }
}

bool SmtpClient::awaitsReply() const
{
    // Nothing is awaited while the body goes out, while the user is asked,
    // or once the message has been taken.
    switch (state_) {
    case State::Idle:
    case State::TlsHandshake:
    case State::PlainLoginQuestion:
    case State::Body:
    case State::Delivered:
        return false;
    default:
        return true;
    }
}

void SmtpClient::readReplies()
{
    while (awaitsReply()) {
        const auto isLast = [](const QByteArray &line) { return line.size() < 4 || line.at(3) != '-'; };
        const qsizetype count = std::find_if(lines_.cbegin(), lines_.cend(), isLast) - lines_.cbegin() + 1;
        if (count > lines_.size())
            return;
        QStringList reply;
        for (qsizetype i = 0; i < count; ++i) {
            reply << QString::fromLatin1(lines_.at(i));
            linesBytes_ -= lines_.at(i).size();
        }
        bool ok = false;
        const int code = lines_.at(count - 1).left(3).toInt(&ok);
        lines_.remove(0, count);
        timer_->stop();
        handleReply(ok ? code : 0, reply.last(), reply);
    }
}

void SmtpClient::command(const QByteArray &line, State next)
{
    state_ = next;
    const QByteArray bytes = line + "\r\n";
    queued_ += bytes.size();
    socket_->write(bytes);
    timer_->start(replyTimeoutMs_);
}

void SmtpClient::handleReply(int code, const QString &lastLine, const QStringList &lines)
{
    switch (state_) {
    case State::Greeting:
        if (code != 220)
            return fail(lastLine);
        return command("EHLO " + localName(), State::Ehlo);
    case State::Ehlo:
    case State::EhloAfterTls:
        if (code != 250) {
            if (state_ == State::EhloAfterTls)
                return fail(lastLine);
            return command("HELO " + localName(), State::Helo);
        }
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QString text = lines.at(i).mid(4);
            if (text.startsWith(QLatin1String("AUTH"), Qt::CaseInsensitive) && text.size() > 4 &&
                (text.at(4) == u' ' || text.at(4) == u'='))
                mechanisms_ += text.mid(5).split(u' ', Qt::SkipEmptyParts);
            else if (text.trimmed().compare(QLatin1String("STARTTLS"), Qt::CaseInsensitive) == 0)
                startTlsOffered_ = true;
        }
        // A server that offers encryption gets it before any password is sent.
        if (startTlsOffered_ && !socket_->isEncrypted())
            return command("STARTTLS", State::StartTls);
        return afterHandshake();
    case State::Helo:
        if (code != 250)
            return fail(lastLine);
        return afterHandshake();
    case State::StartTls:
        if (code != 220)
            return fail(lastLine);
        // Anything that came after the 220 arrived in the clear, before the
        // encryption: it must not pass for the server's answers over TLS.
        partLine_.clear();
        lines_.clear();
        linesBytes_ = 0;
        socket_->skip(socket_->bytesAvailable());
        state_ = State::TlsHandshake;
        timer_->start(replyTimeoutMs_);
        socket_->startClientEncryption();
        return;
    case State::Rset:
        if (authenticated_ || !mechanisms_.contains(QLatin1String("LOGIN"), Qt::CaseInsensitive))
            return sendMailFrom();
        if (!socket_->isEncrypted() && !delivery_.plainLoginAllowed &&
            !(loopbackTrusted_ && socket_->peerAddress().isLoopback())) {
            // STARTTLS may have been stripped on the way: the user decides.
            state_ = State::PlainLoginQuestion;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (state_ == State::PlainLoginQuestion)
                        emit plainLoginQuestion();
                },
                Qt::QueuedConnection);
            return;
        }
        return command("AUTH LOGIN", State::AuthLogin);
    case State::AuthLogin:
        if (code != 334)
            return fail(lastLine);
        return command(text::toGbk(delivery_.user).toBase64(), State::AuthUser);
    case State::AuthUser:
        if (code != 334)
            return fail(lastLine, true);
        return command(text::toGbk(delivery_.password).toBase64(), State::AuthPassword);
    case State::AuthPassword:
        if (code != 235)
            return fail(lastLine, true);
        authenticated_ = true;
        return sendMailFrom();
    case State::MailFrom:
    case State::RcptTo:
        if (code != 250)
            return fail(lastLine);
        if (nextRecipient_ < delivery_.recipients.size())
            return envelopeCommand("RCPT TO:<", delivery_.recipients.at(nextRecipient_++), State::RcptTo);
        return command("DATA", State::Data);
    case State::Data:
        if (code != 354)
            return fail(lastLine);
        return writeBody();
    case State::EndOfData:
        if (code != 250)
            return fail(lastLine);
        state_ = State::Delivered;
        emit delivered();
        return;
    default:
        return;
    }
}

void SmtpClient::afterHandshake()
{
    emit handshakeDone();
    if (state_ == State::Idle)
        return;
    command("RSET", State::Rset);
}

void SmtpClient::sendMailFrom()
{
    envelopeCommand("MAIL FROM:<", delivery_.from, State::MailFrom);
}

// An address with a line break or another control character would end the
// command early and smuggle in one of its own: it is refused instead.
void SmtpClient::envelopeCommand(const char *prefix, const QString &address, State next)
{
    const auto isControl = [](QChar ch) { return ch.unicode() < 0x20 || ch.unicode() == 0x7F; };
    if (std::any_of(address.begin(), address.end(), isControl)) {
        QString shown = address;
        std::replace_if(shown.begin(), shown.end(), isControl, u' ');
        return fail(QStringLiteral("无效的地址: ") + shown.simplified());
    }
    command(prefix + text::toGbk(address) + '>', next);
}

void SmtpClient::writeBody()
{
    QByteArray head = delivery_.header + "\r\n";
    queued_ += head.size();
    socket_->write(head);

    QByteArray body;
    for (const QByteArray &text : std::as_const(delivery_.bodyLines)) {
        // A line break inside a line (from a song name, say) becomes a line
        // of its own, so it is dot-stuffed too and cannot end the data early.
        QByteArray normal = text;
        normal.replace("\r\n", "\n").replace('\r', '\n');
        for (const QByteArray &line : normal.split('\n')) {
            if (line.startsWith('.'))
                body += '.';
            body += line + "\r\n";
        }
    }
    state_ = State::Body;
    bodyStart_ = queued_;
    bodyEnd_ = queued_ + body.size();
    emit workBegan();
    if (state_ != State::Body)
        return;
    queued_ = bodyEnd_;
    timer_->start(replyTimeoutMs_); // a peer that stops reading is a lost one
    if (body.isEmpty())
        onBytesWritten(0);
    else
        socket_->write(body);
}

void SmtpClient::onBytesWritten(qint64 bytes)
{
    written_ += bytes;
    if (state_ != State::Body)
        return;
    timer_->start(replyTimeoutMs_);
    if (written_ > bodyStart_)
        emit worked(std::min(written_, bodyEnd_) - bodyStart_);
    if (written_ >= bodyEnd_ && state_ == State::Body) {
        emit workEnded();
        if (state_ != State::Body)
            return;
        // The message counts as sent only once the server has taken it.
        command(".", State::EndOfData);
        readReplies(); // a reply that came early is waiting
    }
}

void SmtpClient::onSocketError()
{
    if (state_ == State::Idle)
        return;
    switch (socket_->error()) {
    case QAbstractSocket::RemoteHostClosedError:
    case QAbstractSocket::SocketTimeoutError:
    case QAbstractSocket::NetworkError:
        return fail(connectionLostText());
    default:
        return fail(socket_->errorString());
    }
}

void SmtpClient::onTimeout()
{
    if (state_ == State::Idle)
        return;
    fail(connectionLostText()); // a server that stopped answering is as good as gone
}

QString SmtpClient::connectionLostText()
{
    return QStringLiteral("与邮件服务器的连接已断开");
}

void SmtpClient::fail(const QString &text, bool refused)
{
    // Once the server has taken the message, a connection that goes wrong
    // while it is held changes nothing about the delivery.
    if (state_ == State::Delivered)
        return close(true);
    const Stage stage = state_ <= State::EhloAfterTls ? Stage::Connecting : Stage::Delivering;
    // Only the server's refusal says the login was wrong; a lost connection
    // during the login says nothing about the password.
    if (refused && (state_ == State::AuthUser || state_ == State::AuthPassword))
        emit loginRefused();
    emit failed(stage, text);
    close(false);
}

void SmtpClient::close(bool ok)
{
    timer_->stop();
    state_ = State::Idle;
    if (socket_->state() == QAbstractSocket::ConnectedState) {
        socket_->write("QUIT\r\n");
        socket_->disconnectFromHost(); // writes what is pending, then closes
    } else {
        socket_->abort();
    }
    emit finished(ok);
}

} // namespace lumora::mail
