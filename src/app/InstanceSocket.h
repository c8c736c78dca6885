#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QObject;

// The single instance's fallback where there is no session bus: a local
// socket per user. It lives in the module "instance" (lumora-instance.so),
// opened only when there is no bus, so QtNetwork stays off the normal start.
namespace lumora {

struct InstanceSocketModule
{
    static constexpr char Name[] = "instance";
    enum HandOver
    {
        Handed,   // the instance listening at the path took the message
        NoServer, // nothing listens there (a stale socket file is removed)
        Failed,   // something listens but did not take it
    };
    // Hands `message` to the instance listening at `path` and waits until
    // it has been read. A socket file whose connect is refused is a dead
    // instance's: it is removed, and the answer is NoServer.
    HandOver (*handOver)(const QString &path, const QByteArray &message);
    // Listens at `path` (mode 0700) and gives each message read to `take`.
    // The server is a child of `parent`; null when it cannot listen (the
    // path is taken), with the reason in `error`.
    QObject *(*listen)(const QString &path, QObject *parent, std::function<void(const QByteArray &)> take,
                       QString *error);
};

} // namespace lumora
