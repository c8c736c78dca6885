#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <tuple>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

namespace lumora {

// A desktop notification (freedesktop notifications on the session bus)
// when a song starts, while the user looks at another program: one at a
// time, each replacing the one before.
class SongNotifier : public QObject
{
    Q_OBJECT

public:
    explicit SongNotifier(QObject *parent = nullptr);

    // A notification service owns its name on the bus; watched, since one
    // may start (or end) later. Without one nothing is sent.
    bool isAvailable() const { return available_; }
    void setEnabled(bool on) { enabled_ = on; }
    bool isEnabled() const { return enabled_; }

    // Tells of the song now started, unless a window of the program is
    // active; replaces its own previous notification. `coverFile` (a PNG)
    // may be empty.
    void songStarted(const QString &title, const QString &artist, const QString &coverFile);

    // What a notification's texts are cut to.
    static constexpr qsizetype MaxTextChars = 256;

private:
    void send(const QString &title, const QString &artist, const QString &coverFile);

    QDBusServiceWatcher *watcher_;
    bool available_ = false;
    bool enabled_ = true;
    uint lastId_ = 0;
    // One Notify at a time, so the next replaces the one it answered for;
    // songs started meanwhile: the latest waits.
    bool waiting_ = false;
    std::optional<std::tuple<QString, QString, QString>> next_;
};

} // namespace lumora
