#pragma once

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <csignal>
#include <fcntl.h>
#include <ftw.h>
#include <functional>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testutil {

// A port on 127.0.0.1 where nothing listens for as long as this lives: the
// socket is bound but never listening, so a connection is refused and no
// other test's server can take the port meanwhile.
class ClosedPort
{
public:
    ClosedPort()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~ClosedPort()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ClosedPort(const ClosedPort &) = delete;
    ClosedPort &operator=(const ClosedPort &) = delete;

    // 0 when no port could be held.
    quint16 port() const { return port_; }

private:
    int fd_ = -1;
    quint16 port_ = 0;
};


inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Writes a file named by its bytes on disk, which need not be UTF-8: QFile
// cannot spell such a name.
inline bool writeRawFile(const QByteArray &fsPath, const QByteArray &bytes)
{
    const int fd = ::open(fsPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), bytes.size()) == bytes.size();
    return ::close(fd) == 0 && written;
}

// Reads a file named by its bytes on disk; empty when it cannot be read.
inline QByteArray readRawFile(const QByteArray &fsPath)
{
    QFile file;
    const int fd = ::open(fsPath.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return {};
    }
    return file.readAll();
}

// Removes the tree at `fsPath`, names that are not UTF-8 too, which
// QTemporaryDir cannot remove.
inline void removeRawTree(const QByteArray &fsPath)
{
    const auto removeOne = [](const char *path, const struct stat *, int, FTW *) {
        ::remove(path);
        return 0; // on with the rest
    };
    ::nftw(fsPath.constData(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
}

// Runs `body` with the process's file size limited to `bytes`, so writes past
// it fail the way they do on a full disk (also for root, whom file modes do
// not stop).
inline void withFileSizeLimit(rlim_t bytes, const std::function<void()> &body)
{
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    auto *oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
    try {
        body();
    } catch (...) {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        throw;
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
}

// Whether process `pid` has a handler for `signal` yet: a program started
// for a test is ready for the signal only then.
inline bool catches(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}

// Runs `body` as an unprivileged user, so that file modes apply even when the
// tests run as root; returns what `body` returned. The caller's files must be
// reachable by that user.
inline bool asUnprivilegedUser(const std::function<bool()> &body)
{
    if (geteuid() != 0)
        return body();
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace testutil

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace testutil {

struct Rerun
{
    bool done = false;   // the test ran in a process of its own
    bool passed = false; // and passed there
    QByteArray output;   // what that process printed
};

// When this process runs as root, runs the current test function again,
// alone, in a new process of the unprivileged user "nobody" (with a home of
// its own), so that file modes apply to everything the test does, windows
// included. Unlike a fork, the new process starts afresh, without the
// threads and locks of the tests before it. Not root: returns done = false
// and the caller runs the test itself.
inline Rerun rerunAsUnprivilegedUser()
{
    Rerun rerun;
    if (geteuid() != 0)
        return rerun;
    rerun.done = true;
    QTemporaryDir home;
    QFile::setPermissions(home.path(), QFileDevice::Permissions(0x7777));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/.cache"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    // A data-driven test runs again for its current row only.
    QString function = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        function += u':' + QString::fromLocal8Bit(QTest::currentDataTag());
    QProcess test;
    test.setProcessEnvironment(env);
    test.setProcessChannelMode(QProcess::MergedChannels);
    test.start(QStringLiteral("setpriv"),
               {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                QStringLiteral("--"), QCoreApplication::applicationFilePath(), function});
    // A run that hangs is a failure: killed, its exit status would still
    // read as a normal exit with code 0 until the kill has been reaped.
    const bool ended = test.waitForFinished(120000);
    if (!ended) {
        test.kill();
        test.waitForFinished(5000);
    }
    rerun.output = test.readAll();
    rerun.passed = ended && test.exitStatus() == QProcess::NormalExit && test.exitCode() == 0;
    return rerun;
}

} // namespace testutil

#include <QDir>
#include <QDirIterator>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <utility>

namespace testutil {

// A home of the test's own, with a desktop folder: the first-run steps and
// the settings land there, never in the real user's.
inline bool useOwnHome(const QString &home)
{
    if (!QDir().mkpath(home + QStringLiteral("/Desktop")))
        return false;
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    return true;
}

// Copies the program's skins into a test's program folder.
inline bool installSkins(const QString &programFolder)
{
    const QString source = QStringLiteral(LUMORA_SOURCE_DIR "/skins");
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = programFolder + u'/' + QDir(source).relativeFilePath(file);
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(file, target))
            return false;
    }
    return true;
}

// Makes a lyrics database from the program's own schema, with `records`
// (name, lyrics) in that order.
inline bool makeLyricsDatabase(const QString &path, const QList<std::pair<QString, QString>> &records = {})
{
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("testutil-lyrics"));
        db.setDatabaseName(path);
        ok = db.open();
        QFile schema(QStringLiteral(LUMORA_SOURCE_DIR "/data/geci.sql"));
        ok = ok && schema.open(QIODevice::ReadOnly);
        for (const QString &statement : QString::fromUtf8(schema.readAll()).split(u';', Qt::SkipEmptyParts)) {
            if (ok && !statement.trimmed().isEmpty())
                ok = QSqlQuery(db).exec(statement);
        }
        ok = ok && db.transaction();
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO list (gm, gc) VALUES (?, ?)"));
        for (const auto &[name, lyrics] : records) {
            insert.addBindValue(name);
            insert.addBindValue(lyrics);
            ok = ok && insert.exec();
        }
        ok = ok && db.commit();
        insert = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("testutil-lyrics"));
    return ok;
}

// The lyrics table's rows as (name, lyrics) in row order, read by a
// connection of the test's own.
inline QList<std::pair<QString, QString>> lyricsRows(const QString &path)
{
    QList<std::pair<QString, QString>> result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("testutil-rows"));
        db.setDatabaseName(path);
        db.open();
        QSqlQuery q(QStringLiteral("SELECT gm, gc FROM list ORDER BY rowid"), db);
        while (q.next())
            result.append({q.value(0).toString(), q.value(1).toString()});
    }
    QSqlDatabase::removeDatabase(QStringLiteral("testutil-rows"));
    return result;
}

// A second process holding a lock on an SQLite database until release():
// Exclusive (BEGIN EXCLUSIVE) keeps every other connection out, reads too;
// Shared (an open read transaction) lets others read but not commit a write.
class DatabaseLock
{
public:
    enum Kind
    {
        Exclusive,
        Shared,
    };
    DatabaseLock() = default;
    DatabaseLock(const DatabaseLock &) = delete;
    DatabaseLock &operator=(const DatabaseLock &) = delete;
    ~DatabaseLock() { release(); }

    // Starts the holder and waits until it has the lock.
    bool hold(const QString &path, Kind kind)
    {
        static const QString script = QStringLiteral("import sqlite3, sys\n"
                                                     "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                                     "if sys.argv[2] == 'exclusive':\n"
                                                     "    c.execute('BEGIN EXCLUSIVE')\n"
                                                     "else:\n"
                                                     "    c.execute('BEGIN')\n"
                                                     "    c.execute('SELECT count(*) FROM list').fetchall()\n"
                                                     "sys.stdout.write('locked\\n')\n"
                                                     "sys.stdout.flush()\n"
                                                     "sys.stdin.read()\n"
                                                     "c.execute('ROLLBACK')\n");
        process_.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral("-c"), script, path,
                        kind == Exclusive ? QStringLiteral("exclusive") : QStringLiteral("shared")});
        if (!process_.waitForStarted(10000))
            return false;
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(10000))
                return false;
        }
        return process_.readLine() == "locked\n";
    }

    // Ends the holder's transaction and waits for it to end.
    bool release()
    {
        if (process_.state() == QProcess::NotRunning)
            return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(10000);
            return false;
        }
        return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
    }

private:
    QProcess process_;
};

// A length-prefixed field of a record file: the length byte as given (it
// may lie), then `text`, then `fill` up to `capacity` bytes.
inline QByteArray recordField(int lengthByte, const QByteArray &text, int capacity, char fill = '\0')
{
    QByteArray f(1 + capacity, fill);
    f[0] = static_cast<char>(lengthByte);
    f.replace(1, text.size(), text);
    return f;
}

// Bytes that differ along the file, so a misplaced or dropped piece shows.
inline QByteArray patternBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    return bytes;
}

} // namespace testutil
