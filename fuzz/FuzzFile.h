#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>

#include <unistd.h>

// The readers under test read files: each input is written to a scratch
// folder of this process (in /dev/shm when it exists, so no disk is worn).
namespace fuzzing {

// Made at the first use, removed with the process's statics.
struct ScratchFolder
{
    ScratchFolder()
    {
        const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        path = base + QStringLiteral("/lumora-fuzz-%1").arg(::getpid());
        QDir().mkpath(path);
    }
    ~ScratchFolder() { QDir(path).removeRecursively(); }
    QString path;
};

inline QString scratchFolder()
{
    static const ScratchFolder folder;
    return folder.path;
}

inline QString scratchFile(const char *name, const uint8_t *data, size_t size)
{
    const QString path = scratchFolder() + u'/' + QLatin1String(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size)) != static_cast<qint64>(size))
        std::abort();
    return path;
}

inline QByteArray readBack(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed property: abort, so libFuzzer keeps the input.
inline void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace fuzzing
