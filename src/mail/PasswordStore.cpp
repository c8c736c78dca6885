/*
 * Serves passwords from memory first and from the system keyring through asynchronous QKeychain
 * jobs. Writes and removals change memory at once, then start a job; a keyring error on read or
 * write makes later calls use memory alone.
 */
#include "mail/PasswordStore.h"

#include <qt6keychain/keychain.h>

namespace lumora::mail {

PasswordStore::PasswordStore(QString service, QObject *parent) : QObject(parent), service_(std::move(service))
{}

void PasswordStore::read(const QString &key, std::function<void(std::optional<QString>)> done)
{
    // A remembered password reaches `done` before read() returns; a keyring answer comes later.
    if (const auto it = memory_.constFind(key); it != memory_.constEnd())
        return done(*it);
    if (!keyringAvailable_)
        return done(std::nullopt);
    auto *job = new QKeychain::ReadPasswordJob(service_, this);
    job->setAutoDelete(true);
    job->setKey(key);
    // `this` as context ties the callback to the store: once it is destroyed, `done` is not
    // called.
    connect(job, &QKeychain::Job::finished, this, [this, key, done = std::move(done)](QKeychain::Job *j) {
        auto *job = static_cast<QKeychain::ReadPasswordJob *>(j);
        if (job->error() == QKeychain::NoError) {
            memory_.insert(key, job->textData());
            return done(job->textData());
        }
        // A missing entry is a normal answer and keeps the keyring in use.
        if (job->error() != QKeychain::EntryNotFound)
            keyringAvailable_ = false;
        done(std::nullopt);
    });
    job->start();
}

void PasswordStore::write(const QString &key, const QString &password)
{
    // Stored first, so the password can be read back even when the keyring refuses it.
    memory_.insert(key, password);
    if (!keyringAvailable_)
        return;
    auto *job = new QKeychain::WritePasswordJob(service_, this);
    job->setAutoDelete(true);
    job->setKey(key);
    job->setTextData(password);
    connect(job, &QKeychain::Job::finished, this, [this](QKeychain::Job *job) {
        if (job->error() != QKeychain::NoError)
            keyringAvailable_ = false;
    });
    job->start();
}

void PasswordStore::forget(const QString &key)
{
    memory_.remove(key);
    if (!keyringAvailable_)
        return;
    auto *job = new QKeychain::DeletePasswordJob(service_, this);
    job->setAutoDelete(true);
    job->setKey(key);
    job->start();
}

} // namespace lumora::mail
