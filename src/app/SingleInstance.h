#pragma once

#include <QDBusContext>
#include <QObject>
#include <QStringList>

namespace lumora {

// The command line with its paths made absolute against `workingDirectory`;
// web addresses ("…://…") stay as they are.
QStringList absoluteArguments(const QStringList &arguments, const QString &workingDirectory);

// Bounds of a command line handed from one launch to the running player,
// far above what a shell passes (Linux takes 2 MB for a whole command line
// by default, 128 KB for one argument): a caller beyond them is refused, so
// no other program makes the player hold or lay out megabytes. The working
// directory is bounded like an argument.
inline constexpr qsizetype MaxArguments = 65536;
inline constexpr qsizetype MaxArgumentChars = 64 * 1024;
inline constexpr qsizetype MaxCommandLineChars = 4 * 1024 * 1024;
// Command lines handed over while the window is still starting.
inline constexpr qsizetype MaxWaitingCommandLines = 64;

// Why `arguments` with `workingDirectory` cannot be handed over; empty when
// they can.
QString commandLineFault(const QStringList &arguments, const QString &workingDirectory);

// The local socket the instance listens at where there is no session bus,
// in a place no other user can create: lumora-<uid> in $XDG_RUNTIME_DIR
// when that is an absolute folder of the user's that only the user may
// enter, else lumora-<host> in the folder lumora/instance of the user's
// cache folder ($XDG_CACHE_HOME, or ~/.cache), made with mode 0700 and
// refused when it is no folder of the user's. The host is in the name
// because a home may be shared by several machines. Empty when there is no
// such place, with the reason in `problem`; a path longer than a local
// socket's address holds is refused, never cut.
QString instanceSocketPath(QString *problem = nullptr);

// One player per user. The first launch claims the name org.lumora.Lumora
// on the session bus (the bus frees it when the process ends) and takes the
// command lines of later launches through its method
// org.lumora.Lumora.Open(as arguments, s workingDirectory) at
// /org/lumora/Lumora. Without a session bus, a per-user local socket
// (InstanceSocket.h) does the same.
class SingleInstance : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.lumora.Lumora")

public:
    static constexpr const char *ServiceName = "org.lumora.Lumora";
    static constexpr const char *ObjectPath = "/org/lumora/Lumora";

    using QObject::QObject;

    // Claims the instance. False when another instance holds it and took
    // `arguments` (with `workingDirectory`): this launch ends. When the
    // other instance does not answer, this one runs on its own (true).
    bool claim(const QStringList &arguments, const QString &workingDirectory);
    // Whether the instance was claimed on the session bus (MPRIS goes there).
    bool onBus() const { return onBus_; }
    // From now on handed-over command lines are passed on by
    // argumentsReceived(); those that came before wait until this is called.
    void startHandingOver();

signals:
    // A later launch's command line (absolute paths), raised after the
    // caller has had its answer.
    void argumentsReceived(const QStringList &arguments);

public slots:
    // A later launch's command line; one beyond the bounds above is
    // refused (org.freedesktop.DBus.Error.InvalidArgs on the bus).
    Q_SCRIPTABLE void Open(const QStringList &arguments, const QString &workingDirectory);

private:
    // `fault` (commandLineFault) says why the running instance would refuse
    // the command line: this launch then only tells whether there is one.
    bool claimOnBus(const QStringList &arguments, const QString &workingDirectory, const QString &fault);
    bool claimSocket(const QStringList &arguments, const QString &workingDirectory, const QString &fault);
    void take(const QStringList &arguments);

    bool onBus_ = false;
    bool handingOver_ = false;
    QList<QStringList> waiting_;
};

} // namespace lumora
