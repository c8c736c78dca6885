/*
 * Answers HTTP requests over a real local socket from a table filled by serve() and serveRaw().
 * Bytes collect per connection until the blank line that ends the header; then the request is
 * added to requests, its path looked up, the answer written and the connection closed. Connections
 * and reads are handled by signals, so the test has to let the event loop run.
 */
#pragma once

#include <QByteArray>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>

namespace testutil {

// A small HTTP/1.0 server on 127.0.0.1 for the tests: it records each
// request's bytes and answers from a table of canned responses by path.
class HttpServer : public QObject
{
public:
    HttpServer()
    {
        // Port 0 lets the system pick a free one, which port() reports.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onRead(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    quint16 port() const { return server_.serverPort(); }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path); }

    void serve(const QByteArray &path, const QByteArray &contentType, const QByteArray &body)
    {
        responses_[path] = "HTTP/1.0 200 OK\r\nContent-Type: " + contentType +
                           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }
    void serveRaw(const QByteArray &path, const QByteArray &response) { responses_[path] = response; }

    QList<QByteArray> requests;

private:
    void onRead(QTcpSocket *socket)
    {
        QByteArray &buffer = pending_[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        requests << buffer;
        // "GET /a HTTP/1.0" gives "/a"; value(1) is empty, not an error, when the line has no
        // second word.
        const QList<QByteArray> first = buffer.left(buffer.indexOf("\r\n")).split(' ');
        const QByteArray path = first.value(1);
        // buffer refers to the entry removed here, so it must not be used below.
        pending_.remove(socket);
        socket->write(responses_.value(path, "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n"
                                             "<html><body>not found</body></html>"));
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    QHash<QByteArray, QByteArray> responses_;
    QHash<QTcpSocket *, QByteArray> pending_;
};

} // namespace testutil
