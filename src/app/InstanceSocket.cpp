#include "app/InstanceSocket.h"

#include "core/Modules.h"

#include <QDataStream>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QtEndian>

namespace lumora {

namespace {

constexpr int ConnectMs = 3000;
constexpr int TakenMs = 15000;
// Twice what the longest command line a launch hands over takes as UTF-16
// (SingleInstance.h): a message announcing more is dropped unread.
constexpr quint32 MaxMessageBytes = 16 * 1024 * 1024;

InstanceSocketModule::HandOver handOver(const QString &path, const QByteArray &message)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(ConnectMs)) {
        switch (socket.error()) {
        case QLocalSocket::ServerNotFoundError:
            return InstanceSocketModule::NoServer;
        case QLocalSocket::ConnectionRefusedError:
            // The file is there but nobody listens: a killed instance's.
            QLocalServer::removeServer(path);
            return InstanceSocketModule::NoServer;
        // Other errors, a connect timeout among them, do not prove the instance is dead, so its
        // socket file stays.
        default:
            return InstanceSocketModule::Failed;
        }
    }
    {
        // QDataStream puts a 32-bit length before the bytes, which lets the receiver tell when the
        // message is complete: "abc" travels as seven bytes.
        QDataStream out(&socket);
        out << message;
    }
    socket.flush();
    // The instance answers one byte once it has read the whole message.
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(TakenMs))
            return InstanceSocketModule::Failed;
    }
    return InstanceSocketModule::Handed;
}

QObject *listen(const QString &path, QObject *parent, std::function<void(const QByteArray &)> take, QString *error)
{
    auto *server = new QLocalServer(parent);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        if (error)
            *error = server->errorString();
        delete server;
        return nullptr;
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server, take = std::move(take)] {
        while (QLocalSocket *socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // A launch hands its message over at once; no connection stays.
            const auto drop = [socket] {
                socket->abort();
                socket->deleteLater();
            };
            QTimer::singleShot(TakenMs, socket, drop);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, take, drop] {
                char size[sizeof(quint32)];
                if (socket->peek(size, sizeof size) == sizeof size) {
                    const quint32 bytes = qFromBigEndian<quint32>(size);
                    if (bytes != 0xFFFFFFFF && bytes > MaxMessageBytes) {
                        drop();
                        return;
                    }
                }
                QDataStream in(socket);
                in.startTransaction();
                QByteArray message;
                in >> message;
                if (!in.commitTransaction())
                    return; // more to come
                socket->write("k");
                socket->flush();
                socket->disconnectFromServer();
                take(message);
            });
        }
    });
    return server;
}

const InstanceSocketModule instanceModule{&handOver, &listen};
const ModuleRegistration registration(instanceModule);

} // namespace

} // namespace lumora
