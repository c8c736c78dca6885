#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <cups/cups.h>
#include <sys/stat.h>

namespace testutil {

// A CUPS scheduler of the test's own: configuration, spool, queues and its
// socket live in a temporary folder, so no system printer is touched and none
// is needed, and tests running side by side do not meet. libcups (and so Qt's
// printing) finds it through CUPS_SERVER, which libcups reads once: start the
// server before anything in the test asks for printers.
class CupsServer
{
public:
    CupsServer() = default;
    CupsServer(const CupsServer &) = delete;
    CupsServer &operator=(const CupsServer &) = delete;
    ~CupsServer() { stop(); }

    // Whether the scheduler is installed here at all.
    static QString program()
    {
        return QStandardPaths::findExecutable(QStringLiteral("cupsd"),
                                              {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    }

    // Starts cupsd and waits until it answers; an empty result means it runs,
    // anything else says why it does not.
    QString start()
    {
        if (!dir_.isValid())
            return QStringLiteral("no temporary folder");
        const QString root = dir_.path();
        for (const char *sub : {"spool", "cache", "state", "ppd", "out"})
            QDir(root).mkpath(QLatin1String(sub));
        // Filters run as the scheduler's unprivileged user: they need a
        // temporary folder they may write.
        QDir(root).mkpath(QStringLiteral("tmp"));
        ::chmod(QFile::encodeName(root + QStringLiteral("/tmp")).constData(), 01777);
        socket_ = root + QStringLiteral("/cups.sock");
        const QByteArray conf = "Listen " + socket_.toUtf8() +
                                "\nLogLevel info\nBrowsing No\nWebInterface No\n"
                                "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
        const QByteArray files = "ServerRoot " + root.toUtf8() + "\nRequestRoot " + root.toUtf8() + "/spool\nTempDir " +
                                 root.toUtf8() + "/tmp\nCacheDir " + root.toUtf8() + "/cache\nStateDir " +
                                 root.toUtf8() + "/state\nErrorLog " + root.toUtf8() + "/error_log\nAccessLog " +
                                 root.toUtf8() + "/access_log\nPageLog " + root.toUtf8() +
                                 "/page_log\nFileDevice Yes\n";
        if (!writeText(root + QStringLiteral("/cupsd.conf"), conf) ||
            !writeText(root + QStringLiteral("/cups-files.conf"), files))
            return QStringLiteral("cannot write the scheduler's configuration");
        if (program().isEmpty())
            return QStringLiteral("cupsd is not installed");
        cupsd_.setProcessChannelMode(QProcess::MergedChannels);
        cupsd_.start(program(), {QStringLiteral("-f"), QStringLiteral("-c"), root + QStringLiteral("/cupsd.conf"),
                                 QStringLiteral("-s"), root + QStringLiteral("/cups-files.conf")});
        if (!cupsd_.waitForStarted(10000))
            return QStringLiteral("cupsd does not start: ") + cupsd_.errorString();
        // libcups keeps the server it first found; setting it anew also
        // drops a connection to another one.
        qputenv("CUPS_SERVER", socket_.toUtf8());
        cupsSetServer(socket_.toUtf8().constData());
        // A user's or the session's choice of printer would win over the server's default.
        qunsetenv("PRINTER");
        qunsetenv("LPDEST");
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            if (cupsd_.state() == QProcess::NotRunning)
                return QStringLiteral("cupsd ended: ") + QString::fromLocal8Bit(cupsd_.readAll()) + log();
            if (client(QStringLiteral("lpstat"), {QStringLiteral("-r")}).contains("scheduler is running"))
                return {};
            QTest::qWait(100);
        }
        return QStringLiteral("cupsd does not answer: ") + log();
    }

    void stop()
    {
        if (cupsd_.state() == QProcess::NotRunning)
            return;
        qunsetenv("CUPS_SERVER");
        cupsSetServer(nullptr);
        cupsd_.terminate();
        if (!cupsd_.waitForFinished(10000)) {
            cupsd_.kill();
            cupsd_.waitForFinished(10000);
        }
    }

    // A queue that prints each job as a PDF file in the server's folder
    // (outputOf(name)), through the same PDF filter a real PDF printer uses.
    bool addPdfQueue(const QString &name)
    {
        return admin({QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"),
                      QStringLiteral("file://") + outputOf(name), QStringLiteral("-P"),
                      QStringLiteral("/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd")});
    }

    // A queue that is up but refuses every job, as a printer does when its
    // administrator stops taking work.
    bool addRejectingQueue(const QString &name)
    {
        if (!addPdfQueue(name))
            return false;
        return !client(QStringLiteral("cupsreject"), {QStringLiteral("-r"), QStringLiteral("纸盒已空"), name}).isNull();
    }

    bool removeQueue(const QString &name) { return admin({QStringLiteral("-x"), name}); }

    bool setDefault(const QString &name) { return admin({QStringLiteral("-d"), name}); }

    QString outputOf(const QString &queue) const
    {
        return dir_.path() + QStringLiteral("/out/") + queue + QStringLiteral(".pdf");
    }

    // Waits until the queue has finished every job it took and its file is
    // written; false when a job is still pending after a generous time.
    bool waitUntilPrinted(const QString &queue)
    {
        QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired()) {
            const QByteArray pending = client(QStringLiteral("lpstat"), {QStringLiteral("-o"), queue});
            if (!pending.isNull() && pending.trimmed().isEmpty() && QFileInfo(outputOf(queue)).size() > 0)
                return true;
            QTest::qWait(100);
        }
        return false;
    }

    // How many jobs the server has taken for `queue`, finished or not.
    int jobsTaken(const QString &queue)
    {
        const QByteArray all = client(QStringLiteral("lpstat"),
                                      {QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o"), queue});
        return static_cast<int>(all.count('\n'));
    }

    QString log() const
    {
        QFile f(dir_.path() + QStringLiteral("/error_log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.read(64 * 1024)) : QString();
    }

private:
    static bool writeText(const QString &path, const QByteArray &text)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    }

    bool admin(const QStringList &args) { return !client(QStringLiteral("lpadmin"), args).isNull(); }

    // Runs a CUPS client against this server: its output, or a null array
    // when it failed.
    QByteArray client(const QString &program, const QStringList &args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CUPS_SERVER"), socket_);
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        p.setProcessEnvironment(env);
        p.start(program, args);
        if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            p.kill();
            return {};
        }
        QByteArray out = p.readAllStandardOutput();
        if (out.isNull())
            out = QByteArray("");
        return out;
    }

    QTemporaryDir dir_;
    QProcess cupsd_;
    QString socket_;
};

} // namespace testutil

// Skips a test that needs the print server when it cannot run here; where the
// suite is run for real (LUMORA_REQUIRE_CUPS), that is a failure instead.
#define REQUIRE_PRINT_SERVER(problem)                                                                                  \
    do {                                                                                                               \
        if (!(problem).isEmpty()) {                                                                                    \
            if (qEnvironmentVariableIsSet("LUMORA_REQUIRE_CUPS"))                                                      \
                QFAIL(qPrintable(QStringLiteral("no print server: ") + (problem)));                                    \
            QSKIP(qPrintable(QStringLiteral("no print server: ") + (problem)));                                        \
        }                                                                                                              \
    } while (false)
