#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

namespace lumora {

class MainWindow;

// The command line with its paths made absolute against `workingDirectory`;
// web addresses ("…://…") stay as they are.
QStringList absoluteArguments(const QStringList &arguments, const QString &workingDirectory);

// The local socket the instance listens at where there is no session bus:
// lumora-<uid> in $XDG_RUNTIME_DIR, else in the folder /tmp/lumora-<uid>
// (made with mode 0700, refused when another user owns it). Empty when
// there is no safe place.
QString instanceSocketPath();

// One player per user. The first launch claims the name org.lumora.Lumora
// on the session bus (the bus frees it when the process ends) and takes the
// command lines of later launches through its method
// org.lumora.Lumora.Open(as arguments, s workingDirectory) at
// /org/lumora/Lumora. Without a session bus, a per-user local socket
// (InstanceSocket.h) does the same.
class SingleInstance : public QObject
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
    // The window that takes handed-over command lines; those that came
    // before it wait for it.
    void setWindow(MainWindow *window);

public slots:
    // A later launch's command line.
    Q_SCRIPTABLE void Open(const QStringList &arguments, const QString &workingDirectory);

private:
    bool claimOnBus(const QStringList &arguments, const QString &workingDirectory);
    bool claimSocket(const QStringList &arguments, const QString &workingDirectory);
    void take(const QStringList &arguments);

    bool onBus_ = false;
    QPointer<MainWindow> window_;
    QList<QStringList> waiting_;
};

} // namespace lumora
