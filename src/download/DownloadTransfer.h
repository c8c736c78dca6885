#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

// One song download over HTTP or HTTPS into a file, on a worker thread.
namespace lumora {

// The file name a download is saved under: the address after its last "/"
// (a query part stays in it).
QString downloadFileName(const QString &url);

// Whether `name` may be used as a file name in the download folder. Empty
// names, "." and "..", and names holding "/" or "\" are refused, so a
// download never lands outside that folder; so is the download list's own
// name, whatever its letter case, so a download never replaces the list.
bool isSafeDownloadName(const QString &name);

// The GET of one address, its body written to a file. Reports arrive as
// queued signals on the object's thread, in this order:
//   connected()                     once, when the first connection is made
//   connectionFailed()              when no connection could be made
//   statusReport() / packetReceived() after parts of the answer; several
//                                   parts may be reported at once
//   succeeded() or serverError()    the outcome, when the answer came whole
//   disconnected()                  at the end of every get(), however it ended
//   finished(error, ...)            last: what get() itself ended with
// Redirections are followed (http and https only). The body goes to a new
// part file beside the target, made when the final answer's body begins; it
// replaces the target only as the success is reported, just before
// succeeded(), so whoever records the download finds the file in place. An
// answer below 299 (also one without a status line) ends in succeeded(),
// also when the server closes before the declared length; 299 or more ends
// in serverError(). A server that closes without answering, an unusable
// address, a refused file name, a file that cannot be created, a network
// error, `idleLimit` without any data and abort() end with an error instead,
// and so does every transfer when libcurl cannot be loaded ("无法加载网络组件
// libcurl", nothing tried). Whatever ends without succeeded() (a deleted
// transfer too) leaves the target as it was and no part file: an earlier
// download of the same name is never lost to a failed one.
class DownloadTransfer : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds DefaultIdleLimit{30000};

    explicit DownloadTransfer(std::chrono::milliseconds idleLimit = DefaultIdleLimit, QObject *parent = nullptr);
    // Stops a running transfer without waiting for it: its worker ends on its
    // own (see waitForWorkers()), and nothing more is reported.
    ~DownloadTransfer() override;

    bool isRunning() const { return job_ != nullptr; }
    const QString &target() const { return target_; }

    // Starts fetching `url` into `folder` + `fileName` (`folder` ends with its
    // separator). While a transfer runs the call is ignored and returns false.
    // `url` as text goes on the wire as its GB18030 bytes; as bytes (a
    // page's link), as those very bytes.
    bool get(const QString &url, const QString &folder, const QString &fileName);
    bool get(const QByteArray &url, const QString &folder, const QString &fileName);
    // Makes a running transfer end with an error, also one whose worker is
    // done but whose end is not reported yet; no effect otherwise.
    void abort();

    // For tests: runs on the worker before each write to the file, so a test
    // can hold a write as a slow disk does. Taken by the next get().
    void setWriteHook(std::function<void()> hook) { writeHook_ = std::move(hook); }

    // Waits up to `limit` for the workers of all transfers, deleted ones too,
    // to end; whether they have. The program's end waits this way, briefly.
    static bool waitForWorkers(std::chrono::milliseconds limit);

signals:
    void connected();
    void connectionFailed();
    void statusReport(int replyCode);
    // `total` is the declared length, 0 when the answer declares none.
    void packetReceived(qint64 received, qint64 total);
    void succeeded();
    void serverError(int replyCode);
    void disconnected();
    // `error` is empty when get() ended normally (succeeded() or serverError()
    // came first). `replacedTarget` tells whether the target file now holds
    // this answer's body, which happens only with succeeded().
    void finished(const QString &error, bool replacedTarget);

private:
    class Job;
    enum class Outcome
    {
        Error,
        Success,
        ServerError
    };
    // The worker's outcome, on this thread: reported, unless it is stale.
    void deliver(Job *job, Outcome outcome, int code, QString error);

    std::chrono::milliseconds idleLimit_;
    QString target_;
    std::function<void()> writeHook_;
    std::shared_ptr<Job> job_;
    bool aborted_ = false; // abort() was called for job_
};

} // namespace lumora
