#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

namespace testutil {

// An SMTP server on 127.0.0.1 that answers from a script and records the
// exact lines it receives. Replies are looked up by the command's verb
// ("EHLO", "RCPT", ...); "greeting" is sent on connect, "." after the data,
// and the two lines after "AUTH LOGIN" are looked up as "user" and
// "password". A verb without a script entry gets "250 OK"; an entry of
// "silent" gets no reply at all, "hangup" a closed connection. The data between DATA and "." is kept
// apart, byte for byte. With a certificate and key (setTls), an accepted
// STARTTLS turns the connection into TLS (or setImplicitTls, the whole connection); without them the server hangs up
// at the client's first TLS bytes.
class ScriptedSmtpServer : public QObject
{
public:
    explicit ScriptedSmtpServer(QHash<QByteArray, QByteArray> script = {}) : script_(std::move(script))
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection()) {
                ++connections;
                socket_ = socket;
                mode_ = Mode::Commands;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onRead(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                    ++disconnections;
                    socket->deleteLater();
                });
                if (implicitTls_) {
                    // TLS from the first byte; the greeting comes over it.
                    auto *ssl = static_cast<QSslSocket *>(socket);
                    QObject::connect(ssl, &QSslSocket::encrypted, this,
                                     [this, ssl] { reply(ssl, "greeting", "220 test.local ESMTP"); });
                    ssl->setLocalCertificate(certificate_);
                    ssl->setPrivateKey(key_);
                    ssl->startServerEncryption();
                } else {
                    reply(socket, "greeting", "220 test.local ESMTP");
                }
            }
        });
    }

    quint16 port() const { return server_.serverPort(); }
    void setTls(const QSslCertificate &certificate, const QSslKey &key)
    {
        certificate_ = certificate;
        key_ = key;
    }
    // Speaks TLS from the first byte (the certificate of setTls), as on port 465.
    void setImplicitTls(bool on) { implicitTls_ = on; }
    void setReply(const QByteArray &verb, const QByteArray &reply) { script_.insert(verb, reply); }
    // Sends bytes of no reply's own on the latest connection, when it still stands.
    void writeUnasked(const QByteArray &bytes)
    {
        if (socket_ && socket_->state() == QAbstractSocket::ConnectedState)
            socket_->write(bytes);
    }

    QList<QByteArray> commands;    // every line outside the data, without CR LF
    QList<QByteArray> tlsCommands; // those of them that came over TLS
    QList<QByteArray> messages;    // each message's data as received, up to the "." line
    int connections = 0;
    int disconnections = 0;
    int tlsAttempts = 0; // connections that began a TLS handshake after STARTTLS
    // Called with each command's verb before the server answers it.
    std::function<void(const QByteArray &verb)> onCommand;

    QList<QByteArray> verbs() const
    {
        QList<QByteArray> result;
        for (const QByteArray &c : commands)
            result << c.split(' ').first();
        return result;
    }

private:
    enum class Mode
    {
        Commands,
        User,
        Password,
        Data,
        Tls, // after an accepted STARTTLS: this server speaks no TLS and hangs up
    };

    void reply(QTcpSocket *socket, const QByteArray &verb, const QByteArray &fallback)
    {
        if (onCommand)
            onCommand(verb);
        const QByteArray r = script_.value(verb, fallback);
        if (r == "hangup")
            socket->disconnectFromHost();
        else if (r != "silent")
            socket->write(r + "\r\n");
    }

    void onRead(QTcpSocket *socket)
    {
        buffer_ += socket->readAll();
        if (mode_ == Mode::Tls) {
            tlsAttempts++;
            buffer_.clear();
            socket->abort();
            return;
        }
        for (qsizetype eol; (eol = buffer_.indexOf("\r\n")) >= 0;) {
            const QByteArray line = buffer_.left(eol);
            buffer_.remove(0, eol + 2);
            if (mode_ == Mode::Data) {
                if (line == ".") {
                    messages << data_;
                    data_.clear();
                    mode_ = Mode::Commands;
                    reply(socket, ".", "250 queued");
                } else {
                    data_ += line + "\r\n";
                }
                continue;
            }
            commands << line;
            if (auto *ssl = qobject_cast<QSslSocket *>(socket); ssl && ssl->isEncrypted())
                tlsCommands << line;
            if (mode_ == Mode::User) {
                mode_ = script_.value("user", "334").startsWith("334") ? Mode::Password : Mode::Commands;
                reply(socket, "user", "334 UGFzc3dvcmQ6");
                continue;
            }
            if (mode_ == Mode::Password) {
                mode_ = Mode::Commands;
                reply(socket, "password", "235 Authentication successful");
                continue;
            }
            const QByteArray verb = line.split(' ').first().toUpper();
            if (verb == "AUTH" && line.toUpper() == "AUTH LOGIN") {
                mode_ = Mode::User;
                reply(socket, verb, "334 VXNlcm5hbWU6");
            } else if (verb == "DATA") {
                const QByteArray r = script_.value(verb, "354 go ahead");
                if (r.startsWith("354"))
                    mode_ = Mode::Data;
                reply(socket, verb, r);
            } else if (verb == "STARTTLS") {
                const QByteArray r = script_.value(verb, "220 ready");
                reply(socket, verb, r);
                if (r.startsWith("220") && !key_.isNull()) {
                    auto *ssl = static_cast<QSslSocket *>(socket);
                    ssl->setLocalCertificate(certificate_);
                    ssl->setPrivateKey(key_);
                    ssl->startServerEncryption();
                } else if (r.startsWith("220")) {
                    mode_ = Mode::Tls;
                }
            } else if (verb == "QUIT") {
                reply(socket, verb, "221 bye");
                socket->disconnectFromHost();
            } else {
                reply(socket, verb, "250 OK");
            }
        }
    }

    // Hands out QSslSockets, so a connection can turn to TLS after STARTTLS.
    class Server : public QTcpServer
    {
    protected:
        void incomingConnection(qintptr descriptor) override
        {
            auto *socket = new QSslSocket(this);
            socket->setSocketDescriptor(descriptor);
            addPendingConnection(socket);
        }
    };

    Server server_;
    QSslCertificate certificate_;
    QSslKey key_;
    bool implicitTls_ = false;
    QHash<QByteArray, QByteArray> script_;
    QPointer<QTcpSocket> socket_;
    Mode mode_ = Mode::Commands;
    QByteArray buffer_;
    QByteArray data_;
};

} // namespace testutil
