/*
 * Decides at launch whether this process becomes the player or hands its command line to one
 * already running. claim() tries the session bus or, without one, a local socket; both make at
 * most two rounds, as another process may come or go in between, and both start a player of their
 * own when the handover fails. Command lines from later launches reach Open() either way, wait in
 * waiting_ until there is a window, and are then passed to it from the event loop.
 */
#include "app/SingleInstance.h"

#include "app/InstanceSocket.h"
#include "core/Error.h"
#include "core/Modules.h"
#include "ui/MainWindow.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDataStream>
#include <QDir>
#include <QTimer>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora {

namespace {

// The longest a later launch blocks while it waits for the running player's reply.
constexpr int CallMs = 30000;

const QString Interface = QStringLiteral("org.lumora.Lumora");

void warn(const QString &text)
{
    std::fprintf(stderr, "lumora: %s\n", text.toLocal8Bit().constData());
}

QByteArray packCommandLine(const QStringList &arguments, const QString &workingDirectory)
{
    // The order, arguments and then folder, must match the reading in claimSocket().
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << arguments << workingDirectory;
    return bytes;
}

} // namespace

QStringList absoluteArguments(const QStringList &arguments, const QString &workingDirectory)
{
    QStringList absolute;
    const QDir base(workingDirectory);
    for (const QString &argument : arguments) {
        // cleanPath() would fold the double slash of an address, and an empty argument would turn
        // into the folder itself. Against /home/u, "../a.mp3" becomes /home/a.mp3.
        if (argument.contains(QStringLiteral("://")) || argument.isEmpty())
            absolute << argument;
        else
            absolute << QDir::cleanPath(base.absoluteFilePath(argument));
    }
    return absolute;
}

QString instanceSocketPath()
{
    const QString name = QStringLiteral("lumora-%1").arg(::getuid());
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    struct stat info = {};
    // The folder must belong to this user and give no rights to others: mode 0700 passes, while
    // 0750 fails as 0750 & 077 leaves 050.
    if (!runtime.isEmpty() && ::stat(QFile::encodeName(runtime).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid == ::getuid() && (info.st_mode & 077) == 0)
        return runtime + u'/' + name;
    // A folder of our own in /tmp, which nobody else may enter.
    const QString folder = QStringLiteral("/tmp/") + name;
    const QByteArray fsFolder = QFile::encodeName(folder);
    ::mkdir(fsFolder.constData(), 0700);
    // The result of mkdir is not looked at, since the folder may be there from an earlier run;
    // this check decides. lstat does not follow links, so a symbolic link under that name is
    // refused.
    if (::lstat(fsFolder.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return {};
    // A folder of our own that is too open is tightened, and refused only if that fails.
    if ((info.st_mode & 077) != 0 && ::chmod(fsFolder.constData(), 0700) != 0)
        return {};
    return folder + u'/' + name;
}

bool SingleInstance::claim(const QStringList &arguments, const QString &workingDirectory)
{
    // Resolved before anything leaves this process, as the running player has a working directory
    // of its own.
    const QStringList absolute = absoluteArguments(arguments, workingDirectory);
    if (QDBusConnection::sessionBus().isConnected())
        return claimOnBus(absolute, workingDirectory);
    return claimSocket(absolute, workingDirectory);
}

bool SingleInstance::claimOnBus(const QStringList &arguments, const QString &workingDirectory)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QString::fromLatin1(ServiceName);
    const QString path = QString::fromLatin1(ObjectPath);
    // Registered before the name is claimed, so a launch that finds the name taken can already
    // call Open().
    bus.registerObject(path, this, QDBusConnection::ExportScriptableSlots);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (bus.registerService(service)) {
            onBus_ = true;
            return true;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, Interface, QStringLiteral("Open"));
        call << arguments << workingDirectory;
        const QDBusMessage reply = bus.call(call, QDBus::Block, CallMs);
        // Open() returns nothing, so a plain reply is enough to know that the command line was
        // taken.
        if (reply.type() == QDBusMessage::ReplyMessage)
            return false;
        // The holder may have ended in between: claim again once.
        if (attempt == 1)
            warn(QStringLiteral("the running Lumora did not answer (%1); starting another").arg(reply.errorMessage()));
    }
    onBus_ = true; // a second player, still under MPRIS
    return true;
}

bool SingleInstance::claimSocket(const QStringList &arguments, const QString &workingDirectory)
{
    const QString path = instanceSocketPath();
    if (path.isEmpty()) {
        warn(QStringLiteral("no private folder for the instance socket; starting another player"));
        return true;
    }
    const InstanceSocketModule *socket = nullptr;
    // Without the module this launch still runs, only without being reachable for later ones.
    try {
        socket = &module<InstanceSocketModule>("instance");
    } catch (const Error &error) {
        warn(error.message());
        return true;
    }
    const QByteArray message = packCommandLine(arguments, workingDirectory);
    for (int attempt = 0; attempt < 2; ++attempt) {
        switch (socket->handOver(path, message)) {
        case InstanceSocketModule::Handed:
            return false;
        case InstanceSocketModule::Failed:
            warn(QStringLiteral("the running Lumora did not answer; starting another"));
            return true;
        case InstanceSocketModule::NoServer:
            // Leaves the switch, not the loop: with nobody answering, this process tries to listen
            // itself.
            break;
        }
        QString error;
        if (socket->listen(
                path, this,
                [this](const QByteArray &bytes) {
                    QDataStream in(bytes);
                    QStringList args;
                    QString cwd;
                    in >> args >> cwd;
                    // A message cut short leaves the stream in an error state and is dropped, not
                    // opened in part.
                    if (in.status() == QDataStream::Ok)
                        Open(args, cwd);
                },
                &error))
            return true;
        // Another launch began listening in between: hand over to it.
        if (attempt == 1)
            warn(QStringLiteral("cannot listen at %1: %2").arg(path, error));
    }
    return true;
}

void SingleInstance::setWindow(MainWindow *window)
{
    window_ = window;
    // Emptied before the loop, so each waiting command line is taken once.
    const QList<QStringList> waiting = std::exchange(waiting_, {});
    for (const QStringList &arguments : waiting)
        take(arguments);
}

void SingleInstance::Open(const QStringList &arguments, const QString &workingDirectory)
{
    // A caller on the bus may send relative paths. Those already made absolute by claim() come out
    // the same.
    const QStringList absolute = absoluteArguments(arguments, workingDirectory);
    if (!window_) {
        waiting_ << absolute; // the window is still starting
        return;
    }
    take(absolute);
}

void SingleInstance::take(const QStringList &arguments)
{
    // After the caller has its answer: opening a list may show a message.
    QTimer::singleShot(0, window_, [window = window_, arguments] {
        // The window may have been destroyed or have ended since the call was queued; the
        // arguments are then dropped.
        if (window && !window->hasEnded())
            window->openArguments(arguments);
    });
}

} // namespace lumora
