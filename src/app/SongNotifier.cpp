/*
 * Sends a notification for a started song over the session bus, with at most one Notify call under
 * way. songStarted() either sends at once or stores the song in next_; the reply gives the number
 * the next call replaces and releases the stored song.
 */
#include "app/SongNotifier.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QFileInfo>
#include <QUrl>
#include <QVariantMap>

#include <utility>

namespace lumora {

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");

QString bounded(const QString &text)
{
    return text.left(SongNotifier::MaxTextChars);
}

} // namespace

SongNotifier::SongNotifier(QObject *parent)
    : QObject(parent)
    , watcher_(new QDBusServiceWatcher(Service, QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForOwnerChange,
                                       this))
{
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &owner) {
                available_ = !owner.isEmpty();
                lastId_ = 0; // a new server knows nothing of the old one's numbers
            });
    // The watcher reports only changes of owner, so a service that is already running has to be
    // asked for once.
    QDBusConnection bus = QDBusConnection::sessionBus();
    available_ = bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(Service).value();
}

void SongNotifier::songStarted(const QString &title, const QString &artist, const QString &coverFile)
{
    if (!enabled_ || !available_ || QApplication::activeWindow())
        return;
    // Only the newest song is kept: if B and then C start while A is being sent, C follows A and B
    // is never shown.
    if (waiting_)
        next_.emplace(title, artist, coverFile);
    else
        send(title, artist, coverFile);
}

void SongNotifier::send(const QString &title, const QString &artist, const QString &coverFile)
{
    QVariantMap hints;
    if (!coverFile.isEmpty() && QFileInfo(coverFile).isFile())
        hints.insert(QStringLiteral("image-path"), QUrl::fromLocalFile(coverFile).toString(QUrl::FullyEncoded));
    QDBusMessage notify = QDBusMessage::createMethodCall(Service, QStringLiteral("/org/freedesktop/Notifications"),
                                                         Service, QStringLiteral("Notify"));
    // Servers may read the body as markup; the summary is plain text.
    notify << QStringLiteral("Lumora") << lastId_ << QStringLiteral("lumora") << bounded(title)
           << bounded(artist).toHtmlEscaped() << QStringList() << hints << -1;
    waiting_ = true;
    auto *call = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(notify), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *watcher) {
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isValid())
            lastId_ = reply.value();
        watcher->deleteLater();
        // Cleared before send(), which sets it again for the stored song; a failed call keeps the
        // old number and still releases that song.
        waiting_ = false;
        if (next_) {
            const auto [title, artist, coverFile] = *std::exchange(next_, std::nullopt);
            send(title, artist, coverFile);
        }
    });
}

} // namespace lumora
