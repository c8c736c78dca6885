#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <functional>

namespace testutil {

// A raw HTTP server on 127.0.0.1 for client tests. It records the exact
// bytes of each request (everything read up to its empty line) and hands the
// request to a script that answers on the socket as it likes: at once, in
// pieces, late, never, or by closing.
class ScriptedHttpServer : public QObject
{
public:
    using Script = std::function<void(QTcpSocket *socket, const QByteArray &request)>;

    explicit ScriptedHttpServer(Script script = {}) : script_(std::move(script))
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection()) {
                ++connections;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onRead(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    void setScript(Script script) { script_ = std::move(script); }
    quint16 port() const { return server_.serverPort(); }
    QByteArray origin() const { return "http://127.0.0.1:" + QByteArray::number(port()); }

    // The answer at once, then the close that ends it.
    static void answer(QTcpSocket *socket, const QByteArray &response)
    {
        socket->write(response);
        socket->disconnectFromHost();
    }
    // A plain answer without a declared length, so its end is the close.
    static QByteArray ok(const QByteArray &body) { return "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + body; }
    // Writes `pieces` one by one, `gapMs` apart, then closes.
    static void trickle(QTcpSocket *socket, QList<QByteArray> pieces, int gapMs)
    {
        QPointer<QTcpSocket> s(socket);
        if (pieces.isEmpty()) {
            socket->disconnectFromHost();
            return;
        }
        socket->write(pieces.takeFirst());
        QTimer::singleShot(gapMs, socket, [s, pieces, gapMs] {
            if (s)
                trickle(s, pieces, gapMs);
        });
    }

    QList<QByteArray> requests;
    int connections = 0;

private:
    void onRead(QTcpSocket *socket)
    {
        QByteArray &buffer = pending_[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        const QByteArray request = pending_.take(socket);
        requests << request;
        if (script_)
            script_(socket, request);
    }

    QTcpServer server_;
    Script script_;
    QHash<QTcpSocket *, QByteArray> pending_;
};

// A ScriptedHttpServer on a thread of its own: it goes on answering while
// the test's thread is blocked, so a test can hold back what a client queues
// to that thread until the client's work is over.
class ThreadedHttpServer
{
public:
    explicit ThreadedHttpServer(ScriptedHttpServer::Script script)
    {
        context_.moveToThread(&thread_);
        thread_.start();
        QMetaObject::invokeMethod(
            &context_, [this, script] { server_ = new ScriptedHttpServer(script); }, Qt::BlockingQueuedConnection);
        origin_ = server_->origin();
    }
    ~ThreadedHttpServer()
    {
        QMetaObject::invokeMethod(
            &context_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }

    QByteArray origin() const { return origin_; }

private:
    QThread thread_;
    QObject context_;
    ScriptedHttpServer *server_ = nullptr;
    QByteArray origin_;
};

} // namespace testutil
