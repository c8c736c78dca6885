#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace lumora::mail {

// Passwords in the system keyring. Where there is none (no secret service,
// as in headless sessions) they are kept in memory for the run only: a
// password is never written to a file.
class PasswordStore : public QObject
{
    Q_OBJECT

public:
    explicit PasswordStore(QString service, QObject *parent = nullptr);

    // Calls `done` with the stored password, or nullopt when none is known.
    void read(const QString &key, std::function<void(std::optional<QString>)> done);
    // Keeps the password for the run and, when a keyring answers, in it.
    void write(const QString &key, const QString &password);
    // Drops a password that the server refused.
    void forget(const QString &key);

    bool keyringAvailable() const { return keyringAvailable_; }

private:
    QString service_;
    QHash<QString, QString> memory_;
    bool keyringAvailable_ = true;
};

} // namespace lumora::mail
