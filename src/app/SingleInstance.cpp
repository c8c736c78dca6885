/*
 * Decides whether this launch becomes the player or passes its command line to the one already
 * running. claim() notes why the command line could not be handed over, makes its paths absolute,
 * then goes by the session bus if it is connected and by a local socket otherwise. The bus route
 * tries to take the name before it calls the holder; the socket route tries to hand over before it
 * listens. Both end in Open() on the receiving side, which stores command lines in waiting_ until
 * startHandingOver() and from then on passes them to take().
 */
#include "app/SingleInstance.h"

#include "app/InstanceSocket.h"
#include "core/Error.h"
#include "core/Modules.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDataStream>
#include <QDir>
#include <QSysInfo>
#include <QTimer>

#include <cstdio>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace lumora {

namespace {

// Milliseconds one blocking Open call may take; claimOnBus() makes at most two, so a silent holder
// can keep a launch waiting for a minute.
constexpr int CallMs = 30000;

const QString Interface = QStringLiteral("org.lumora.Lumora");

void warn(const QString &text)
{
    std::fprintf(stderr, "lumora: %s\n", text.toLocal8Bit().constData());
}

// The reading lambda in claimSocket() must take the fields in this order and with the same stream
// version. The list comes first, so the message begins with its count, which that lambda checks
// before anything else.
QByteArray packCommandLine(const QStringList &arguments, const QString &workingDirectory)
{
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
        // An empty argument has to stay empty, since resolving it would yield the working
        // directory itself. Other arguments are resolved and cleaned: "../a.mp3" against
        // /home/u/music becomes /home/u/a.mp3.
        if (argument.contains(QStringLiteral("://")) || argument.isEmpty())
            absolute << argument;
        else
            absolute << QDir::cleanPath(base.absoluteFilePath(argument));
    }
    return absolute;
}

QString commandLineFault(const QStringList &arguments, const QString &workingDirectory)
{
    if (arguments.size() > MaxArguments)
        return QStringLiteral("more than %1 arguments").arg(MaxArguments);
    if (workingDirectory.size() > MaxArgumentChars)
        return QStringLiteral("a working directory longer than %1 characters").arg(MaxArgumentChars);
    // The bounds are inclusive and count UTF-16 units: 64 arguments of 65,536 units make exactly
    // 4,194,304 and pass, one unit more is refused. The working directory is not part of the sum.
    qsizetype total = 0;
    for (const QString &argument : arguments) {
        if (argument.size() > MaxArgumentChars)
            return QStringLiteral("an argument longer than %1 characters").arg(MaxArgumentChars);
        total += argument.size();
    }
    if (total > MaxCommandLineChars)
        return QStringLiteral("arguments longer than %1 characters in all").arg(MaxCommandLineChars);
    return {};
}

namespace {

// A local socket's address holds this many bytes of path, with a zero after.
constexpr qsizetype MaxSocketPathBytes = sizeof(sockaddr_un::sun_path) - 1;

// `path` when it fits a local socket's address; else empty, and why.
QString fittingSocketPath(const QString &path, QString *problem)
{
    // Measured in encoded bytes, not characters, as a non-ASCII name takes several bytes per
    // character. On Linux sun_path has 108 bytes, which leaves 107 for the path.
    if (QFile::encodeName(path).size() <= MaxSocketPathBytes)
        return path;
    *problem = QStringLiteral("%1 is longer than the %2 bytes a local socket's path may take")
                   .arg(path)
                   .arg(MaxSocketPathBytes);
    return {};
}

// The user's cache folder: $XDG_CACHE_HOME when absolute, else ~/.cache.
QString cacheFolder()
{
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (QDir::isAbsolutePath(cache))
        return cache;
    QString home = qEnvironmentVariable("HOME");
    // An unset or relative HOME gives way to the password database, which may have no entry for
    // the user; the result is then empty.
    if (!QDir::isAbsolutePath(home)) {
        const passwd *user = ::getpwuid(::getuid());
        home = user && user->pw_dir ? QFile::decodeName(user->pw_dir) : QString();
    }
    return QDir::isAbsolutePath(home) ? home + QStringLiteral("/.cache") : QString();
}

} // namespace

// Tries the runtime folder, then the cache folder. A runtime path that is too long also falls
// through to the cache folder, and each failure there overwrites `reason`, so `problem` tells of
// the last place tried.
QString instanceSocketPath(QString *problem)
{
    QString reason;
    const uid_t uid = ::getuid();
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    struct stat info = {};
    // The mask 077 picks the group and other bits: mode 0700 leaves 0 and is accepted, 0750 leaves
    // 050 and the folder is passed over.
    if (QDir::isAbsolutePath(runtime) && ::stat(QFile::encodeName(runtime).constData(), &info) == 0 &&
        S_ISDIR(info.st_mode) && info.st_uid == uid && (info.st_mode & 077) == 0) {
        const QString path = fittingSocketPath(runtime + QStringLiteral("/lumora-%1").arg(uid), &reason);
        if (!path.isEmpty())
            return path;
    }
    // Below the user's own cache folder, which no other user can write to:
    // never a fixed name in a folder everybody shares, which another user
    // could take first.
    const QString cache = cacheFolder();
    if (cache.isEmpty()) {
        reason = QStringLiteral("no home folder");
    } else {
        const QString folder = cache + QStringLiteral("/lumora/instance");
        const QByteArray fsFolder = QFile::encodeName(folder);
        // Only the parents come from mkpath; the last folder is made by mkdir so that it has mode
        // 0700 from the start. The result of mkdir is not looked at because the folder usually
        // exists already: the lstat below judges whatever is there, and a folder of the user's
        // with a wider mode, such as 0755, is narrowed by chmod.
        QDir().mkpath(cache + QStringLiteral("/lumora"));
        ::mkdir(fsFolder.constData(), 0700);
        // lstat: a link there is refused, whoever made it.
        if (::lstat(fsFolder.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != uid ||
            ((info.st_mode & 077) != 0 && ::chmod(fsFolder.constData(), 0700) != 0)) {
            reason = QStringLiteral("%1 is no folder of this user's").arg(folder);
        } else {
            QString host = QSysInfo::machineHostName();
            // A slash in the host name would otherwise split the socket's file name into folders.
            host.replace(u'/', u'_');
            const QString path = fittingSocketPath(folder + QStringLiteral("/lumora-") + host, &reason);
            if (!path.isEmpty())
                return path;
        }
    }
    if (problem)
        *problem = reason;
    return {};
}

bool SingleInstance::claim(const QStringList &arguments, const QString &workingDirectory)
{
    // A first player takes any command line; only a hand-over is bounded.
    const QString fault = commandLineFault(arguments, workingDirectory);
    const QStringList absolute = absoluteArguments(arguments, workingDirectory);
    if (QDBusConnection::sessionBus().isConnected())
        return claimOnBus(absolute, workingDirectory, fault);
    return claimSocket(absolute, workingDirectory, fault);
}

bool SingleInstance::claimOnBus(const QStringList &arguments, const QString &workingDirectory, const QString &fault)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QString::fromLatin1(ServiceName);
    const QString path = QString::fromLatin1(ObjectPath);
    // The object goes on the bus before the name, so a launch that finds the name taken can
    // already reach Open. Only slots marked Q_SCRIPTABLE are exported.
    bus.registerObject(path, this, QDBusConnection::ExportScriptableSlots);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (bus.registerService(service)) {
            onBus_ = true;
            return true;
        }
        // The name is held, so a player exists; with a fault there is nothing to send, and this
        // launch ends without calling it.
        if (!fault.isEmpty()) {
            warn(QStringLiteral("the running Lumora cannot take this command line: %1").arg(fault));
            return false;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, Interface, QStringLiteral("Open"));
        call << arguments << workingDirectory;
        const QDBusMessage reply = bus.call(call, QDBus::Block, CallMs);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return false;
        // The running player refused it: another player would not help.
        if (reply.errorName() == QDBusError::errorString(QDBusError::InvalidArgs)) {
            warn(QStringLiteral("the running Lumora refused the command line: %1").arg(reply.errorMessage()));
            return false;
        }
        // The holder may have ended in between: claim again once.
        if (attempt == 1)
            warn(QStringLiteral("the running Lumora did not answer (%1); starting another").arg(reply.errorMessage()));
    }
    onBus_ = true; // a second player, still under MPRIS
    return true;
}

// Returns false only when a listener took the message. Every other outcome lets this launch run as
// a player, if need be without listening for later ones.
bool SingleInstance::claimSocket(const QStringList &arguments, const QString &workingDirectory, const QString &fault)
{
    QString problem;
    const QString path = instanceSocketPath(&problem);
    if (path.isEmpty()) {
        warn(QStringLiteral("no private place for the instance socket (%1); starting another player").arg(problem));
        return true;
    }
    const InstanceSocketModule *socket = nullptr;
    try {
        // Only the loading of the module is covered by this catch; without the module the launch
        // goes on alone.
        socket = &module<InstanceSocketModule>();
    } catch (const Error &error) {
        warn(error.message());
        return true;
    }
    // An empty message is read as no command line: it only finds out
    // whether a player listens.
    const QByteArray message = fault.isEmpty() ? packCommandLine(arguments, workingDirectory) : QByteArray();
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Only NoServer leads on to listening. Failed ends the attempts at once, while a failed
        // listen() goes round once more to hand over to whoever listens by then.
        switch (socket->handOver(path, message)) {
        case InstanceSocketModule::Handed:
            if (!fault.isEmpty())
                warn(QStringLiteral("the running Lumora cannot take this command line: %1").arg(fault));
            return false;
        case InstanceSocketModule::Failed:
            warn(QStringLiteral("the running Lumora did not answer; starting another"));
            return true;
        case InstanceSocketModule::NoServer:
            break;
        }
        QString error;
        if (socket->listen(
                path, this,
                [this](const QByteArray &bytes) {
                    // The count first: Qt reserves room for as many entries
                    // as a list's count claims before reading one.
                    quint32 count = 0;
                    // A second stream reads just the count, so `in` can start again at the first
                    // byte. An empty message has no count, fails this check and is dropped, which
                    // is what lets a launch probe for a listener.
                    QDataStream peek(bytes);
                    peek >> count;
                    if (peek.status() != QDataStream::Ok || count > MaxArguments)
                        return;
                    QDataStream in(bytes);
                    QStringList args;
                    QString cwd;
                    in >> args >> cwd;
                    // A message that breaks off early is dropped whole. Open() is called directly
                    // here, so calledFromDBus() is false in it and a refusal goes to stderr.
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

void SingleInstance::startHandingOver()
{
    // Set before the list is emptied, so later calls of Open() go straight to take(). The waiting
    // command lines are passed on in the order they came.
    handingOver_ = true;
    const QList<QStringList> waiting = std::exchange(waiting_, {});
    for (const QStringList &arguments : waiting)
        take(arguments);
}

void SingleInstance::Open(const QStringList &arguments, const QString &workingDirectory)
{
    // Checked again on this side, since any program on the bus can call this method without going
    // through claim().
    QString fault = commandLineFault(arguments, workingDirectory);
    // With 64 command lines waiting the 65th is refused; once handing over has begun this bound no
    // longer applies.
    if (fault.isEmpty() && !handingOver_ && waiting_.size() >= MaxWaitingCommandLines)
        fault = QStringLiteral("more than %1 command lines while the player starts").arg(MaxWaitingCommandLines);
    if (!fault.isEmpty()) {
        // claimOnBus() in the calling launch looks for InvalidArgs: it then ends instead of
        // starting a second player.
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs, fault);
        else
            warn(QStringLiteral("a command line handed over was refused: %1").arg(fault));
        return;
    }
    // Paths sent by claim() are absolute already and come out unchanged; this serves callers that
    // send relative ones.
    const QStringList absolute = absoluteArguments(arguments, workingDirectory);
    if (!handingOver_) {
        waiting_ << absolute; // the player is still starting
        return;
    }
    take(absolute);
}

// The list is copied into the lambda because the caller's may be gone when the timer fires; with
// `this` as context, nothing is emitted after the object is destroyed.
void SingleInstance::take(const QStringList &arguments)
{
    // After the caller has its answer: opening a list may show a message.
    QTimer::singleShot(0, this, [this, arguments] { emit argumentsReceived(arguments); });
}

} // namespace lumora
