#include "download/DownloadTransfer.h"

#include "core/FileWrite.h"
#include "download/DownloadList.h"

#include "text/ByteAddress.h"
#include "text/Gbk.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>

#include "net/CurlSupport.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace lumora {

namespace {

constexpr int MaxRedirects = 20;
// Large reads keep the number of writes and reports low on fast links.
constexpr long ReadBufferSize = 512 * 1024;

// The workers still running, for waitForWorkers().
std::mutex workersMutex;
std::condition_variable workersEnded;
int workerCount = 0;

void workerStarted()
{
    std::lock_guard lock(workersMutex);
    ++workerCount;
}

void workerEnded()
{
    {
        std::lock_guard lock(workersMutex);
        --workerCount;
    }
    workersEnded.notify_all();
}

} // namespace

QString downloadFileName(const QString &url)
{
    return url.mid(url.lastIndexOf(u'/') + 1);
}

bool isSafeDownloadName(const QString &name)
{
    // get() appends the name to the folder unchanged, so a separator or ".." would lead out of
    // that folder, and the list's own name would overwrite the list.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(u'/') &&
           !name.contains(u'\\') && !name.contains(QChar(0)) &&
           name.compare(DownloadListFileName, Qt::CaseInsensitive) != 0;
}

namespace {

// The name of the file a body is written to, beside the target. A long
// song name is left out of it, so the suffix cannot make it too long.
QString partFileName(const QString &target)
{
    const qsizetype slash = target.lastIndexOf(u'/');
    QString name = target.mid(slash + 1);
    if (QFile::encodeName(name).size() > 200)
        name = QStringLiteral("download");
    return target.left(slash + 1) + name +
           QStringLiteral(".%1.part").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

std::filesystem::path fileSystemPath(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// Whether the written bytes reached the disk: a song that replaces an
// earlier one is on the disk first, as QSaveFile does it.
bool syncToDisk(QFile &file)
{
#ifdef Q_OS_WIN
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

} // namespace

// One transfer on its own thread. The body goes to a part file beside the
// target; the worker posts every report to the owner's thread, and the owner
// renames the part file over the target when it takes the success, just
// before the download is recorded. Nobody joins the worker: the owner may
// go at any time (it lets go of the job, and the worker stops at its next
// check and ends on its own). A part file that never became the target is
// gone before the end is reported: the worker removes it after a failure,
// the owner when it turns down the body; after the owner has gone, whoever
// drops the job last removes it.
class DownloadTransfer::Job : public std::enable_shared_from_this<Job>
{
public:
    Job(DownloadTransfer *owner, std::chrono::milliseconds idleLimit, std::function<void()> writeHook)
        : owner_(owner), idleLimit_(idleLimit), writeHook_(std::move(writeHook))
    {}

    ~Job()
    {
        if (!partPath_.isEmpty())
            QFile::remove(partPath_);
    }

    void start(const QByteArray &url, const QString &target, bool refused)
    {
        workerStarted();
        std::thread([job = shared_from_this(), url, target, refused]() mutable {
            QString error;
            if (refused)
                error = QStringLiteral("can't create file: ") + target;
            else
                error = job->run(text::wireAddress(url), target);
            job->finish(error);
            job.reset(); // the last holder removes an unused part file; then the worker is over
            workerEnded();
        }).detach();
    }

    void abort()
    {
        // The flag is set before the wakeup, so the woken loop finds it. An abort that comes
        // before multi_ is set leaves just the flag, which perform() hands to runMulti(). The lock
        // keeps run() from freeing the handle during the wakeup.
        cancel_ = true;
        std::lock_guard lock(multiMutex_);
        if (multi_)
            curl::api()->multi_wakeup(multi_);
    }

    // The owner is going: nothing more is posted to it, and the transfer stops.
    void release()
    {
        {
            std::lock_guard lock(ownerMutex_);
            owner_ = nullptr;
        }
        abort();
    }

    // On the owner's thread, once the worker is done: the body becomes the target.
    bool commit(QString &error)
    {
        std::error_code failure;
        std::filesystem::rename(fileSystemPath(partPath_), fileSystemPath(target_), failure);
        if (failure) {
            error = QStringLiteral("can't create file: ") + target_ + QStringLiteral(": ") +
                    QString::fromStdString(failure.message());
            return false;
        }
        partPath_.clear();
        return true;
    }

    // On the owner's thread, once the worker is done: a body that did not
    // become the target goes now, before the end is reported, rather than
    // whenever the last holder of the job lets go.
    void discard()
    {
        if (!partPath_.isEmpty() && QFile::remove(partPath_))
            partPath_.clear();
    }

private:
    // Posts `f(owner)` to the owner's thread, unless the owner has gone. Under
    // the lock the owner cannot finish going; what is posted before it goes
    // is dropped with it.
    template <typename F> void post(F &&f)
    {
        std::lock_guard lock(ownerMutex_);
        if (owner_)
            QMetaObject::invokeMethod(
                owner_, [f = std::forward<F>(f), owner = owner_]() { f(owner); }, Qt::QueuedConnection);
    }

    // One report of the counts so far; reports that pile up while the
    // window is busy merge into the next.
    void report(bool force = false)
    {
        if (!force && reportPending_.exchange(true))
            return;
        reportPending_ = true;
        post([job = shared_from_this()](DownloadTransfer *owner) {
            job->reportPending_ = false;
            const int code = job->code_.load();
            if (job->bodyStarted_)
                emit owner->packetReceived(job->received_.load(), job->total_.load());
            emit owner->statusReport(code);
        });
    }

    QString run(const QByteArray &address, const QString &target)
    {
        target_ = target;
        // The first download may be what loads libcurl: here, off the window's thread.
        const curl::Api *lib = curl::api();
        if (!lib)
            return curl::unavailableText();
        CURL *easy = lib->easy_init();
        easy_ = easy;
        CURLM *multi = lib->multi_init();
        {
            std::lock_guard lock(multiMutex_);
            multi_ = multi;
        }
        const auto setopt = lib->easy_setopt;
        setopt(easy, CURLOPT_URL, address.constData());
        setopt(easy, CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075700
        // Closing must not wait for a slow name lookup to finish.
        setopt(easy, CURLOPT_QUICK_EXIT, 1L);
#endif
        setopt(easy, CURLOPT_PROXY, "");
        setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        setopt(easy, CURLOPT_MAXREDIRS, long(MaxRedirects));
#if LIBCURL_VERSION_NUM >= 0x075500
        setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
        setopt(easy, CURLOPT_PROTOCOLS, long(CURLPROTO_HTTP | CURLPROTO_HTTPS));
        setopt(easy, CURLOPT_REDIR_PROTOCOLS, long(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
        setopt(easy, CURLOPT_HTTP09_ALLOWED, 1L);
        setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
        setopt(easy, CURLOPT_BUFFERSIZE, ReadBufferSize);
        setopt(easy, CURLOPT_HEADERFUNCTION, &Job::onHeader);
        setopt(easy, CURLOPT_HEADERDATA, this);
        setopt(easy, CURLOPT_WRITEFUNCTION, &Job::onBody);
        setopt(easy, CURLOPT_WRITEDATA, this);
        setopt(easy, CURLOPT_PREREQFUNCTION, &Job::onConnected);
        setopt(easy, CURLOPT_PREREQDATA, this);

        lastData_ = std::chrono::steady_clock::now();
        lib->multi_add_handle(multi, easy);
        const std::optional<CURLcode> result = perform(multi);
        lib->multi_remove_handle(multi, easy);
        {
            std::lock_guard lock(multiMutex_);
            multi_ = nullptr;
        }
        lib->multi_cleanup(multi);
        lib->easy_cleanup(easy);

        QString error;
        if (!result) {
            error = message_;
            // Stopped or timed out before the connection was made: it failed.
            if (!connectedOnce_)
                post([](DownloadTransfer *owner) { emit owner->connectionFailed(); });
        } else if (*result == CURLE_COULDNT_CONNECT) {
            post([](DownloadTransfer *owner) { emit owner->connectionFailed(); });
            error = curl::errorText(*result);
        } else if (*result == CURLE_WRITE_ERROR && !fileError_.isEmpty()) {
            error = fileError_;
        } else if (*result != CURLE_OK && !(*result == CURLE_PARTIAL_FILE && statusSeen_)) {
            // A close before the declared length still ends a complete
            // answer; a close before any answer, or a broken connection, not.
            error = curl::errorText(*result);
        } else if (!file_.isOpen() && !openFile()) {
            error = fileError_; // an empty body still makes its file
        }
        // Only a complete song may replace the target, and only when the
        // owner takes it; anything else leaves an earlier download of that
        // name as it was.
        if (file_.isOpen()) {
            if (error.isEmpty() && code_ < 299 && !syncToDisk(file_))
                error = QStringLiteral("can't create file: ") + target_ + QStringLiteral(": ") +
                        QString::fromLocal8Bit(std::strerror(errno));
            file_.close();
        }
        if (error.isEmpty()) {
            report(true);
            outcome_ = code_ < 299 ? Outcome::Success : Outcome::ServerError;
        }
        if (outcome_ != Outcome::Success && !partPath_.isEmpty() && QFile::remove(partPath_))
            partPath_.clear();
        return error;
    }

    std::optional<CURLcode> perform(CURLM *multi)
    {
        // lastData_ is refreshed by the header and body callbacks, so idleLimit_ bounds the
        // silence between data and not the length of the whole download.
        const curl::MultiRun run = curl::runMulti(multi, cancel_, lastData_, idleLimit_);
        switch (run.outcome) {
        case curl::MultiRun::Done:
            return run.code;
        case curl::MultiRun::MultiError:
            message_ = QString::fromLatin1(curl::api()->multi_strerror(run.multi));
            break;
        case curl::MultiRun::Cancelled:
            message_ = QStringLiteral("aborted");
            break;
        case curl::MultiRun::TimedOut:
            message_ = QStringLiteral("Connection timed out");
            break;
        }
        return std::nullopt;
    }

    void finish(const QString &error)
    {
        const Outcome outcome = error.isEmpty() ? outcome_ : Outcome::Error;
        const int code = code_;
        post([job = shared_from_this(), outcome, code, error](DownloadTransfer *owner) {
            owner->deliver(job.get(), outcome, code, error);
        });
    }

    // A new file of its own beside the target, never one that is there.
    bool openFile()
    {
        for (int attempt = 0; attempt < 8; ++attempt) {
            const QString path = partFileName(target_);
            file_.setFileName(path);
            if (file_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
                partPath_ = path;
                return true;
            }
            if (!QFileInfo::exists(path))
                break;
        }
        fileError_ = QStringLiteral("can't create file: ") + target_ + QStringLiteral(": ") + file_.errorString();
        return false;
    }

    static int onConnected(void *userdata, char *, char *, int, int)
    {
        auto *job = static_cast<Job *>(userdata);
        if (!job->connectedOnce_) {
            job->connectedOnce_ = true;
            job->post([](DownloadTransfer *owner) { emit owner->connected(); });
        }
        return CURL_PREREQFUNC_OK;
    }

    static size_t onHeader(char *data, size_t size, size_t count, void *userdata)
    {
        auto *job = static_cast<Job *>(userdata);
        const size_t n = size * count;
        // Headers count as activity too, so a slow chain of redirects is not taken for silence.
        job->lastData_ = std::chrono::steady_clock::now();
        const QByteArrayView line(data, static_cast<qsizetype>(n));
        // Each answer in a redirect chain has its own status line, so the last one decides code_.
        if (line.startsWith("HTTP/")) {
            // "HTTP/x.y NNN reason": the number after the first blank, 0 if none.
            int status = 0;
            // In "HTTP/1.1 404 Not Found" the blank is at 8, so reading starts at 9 and gives 404.
            // Without a blank i is 0 and the loop does not run.
            qsizetype i = line.indexOf(' ') + 1;
            // The cap keeps a long run of digits from overflowing: 100000 * 10 + 9 still fits an
            // int.
            for (; i > 0 && i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
                status = std::min(status * 10 + (line[i] - '0'), 100000);
            job->code_ = status;
            job->statusSeen_ = true;
        }
        return n;
    }

    static size_t onBody(char *data, size_t size, size_t count, void *userdata)
    {
        auto *job = static_cast<Job *>(userdata);
        const size_t n = size * count;
        job->lastData_ = std::chrono::steady_clock::now();
        if (!job->bodyStarted_) {
            // Bodies of followed redirections never come here: this is the final answer.
            job->statusSeen_ = true;
            curl_off_t length = -1;
            curl::api()->easy_getinfo(job->currentEasy(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            job->total_ = length > 0 ? qint64(length) : 0;
            if (!job->openFile())
                return CURL_WRITEFUNC_ERROR;
            job->bodyStarted_ = true;
        }
        if (job->writeHook_)
            job->writeHook_();
        if (!writeFully(job->file_, QByteArrayView(data, static_cast<qsizetype>(n)))) {
            job->fileError_ = job->file_.errorString();
            return CURL_WRITEFUNC_ERROR;
        }
        job->received_ += static_cast<qint64>(n);
        job->report();
        return n;
    }

    CURL *currentEasy() const
    {
        return easy_;
    }

    std::mutex ownerMutex_;
    DownloadTransfer *owner_;
    std::chrono::milliseconds idleLimit_;
    std::function<void()> writeHook_;
    std::atomic<bool> cancel_{false};
    std::mutex multiMutex_;
    CURLM *multi_ = nullptr;
    CURL *easy_ = nullptr;
    QString target_;
    QFile file_;
    QString partPath_; // the part file while it exists
    QString message_;
    QString fileError_;
    std::chrono::steady_clock::time_point lastData_;
    bool connectedOnce_ = false;
    bool statusSeen_ = false;
    std::atomic<bool> bodyStarted_{false};
    Outcome outcome_ = Outcome::Error;
    std::atomic<int> code_{0};
    std::atomic<qint64> received_{0};
    std::atomic<qint64> total_{0};
    std::atomic<bool> reportPending_{false};
};

DownloadTransfer::DownloadTransfer(std::chrono::milliseconds idleLimit, QObject *parent)
    : QObject(parent), idleLimit_(idleLimit)
{}

DownloadTransfer::~DownloadTransfer()
{
    if (job_)
        job_->release();
}

bool DownloadTransfer::get(const QString &url, const QString &folder, const QString &fileName)
{
    return get(text::toGbk(url), folder, fileName);
}

bool DownloadTransfer::get(const QByteArray &url, const QString &folder, const QString &fileName)
{
    if (job_)
        return false;
    target_ = folder + fileName;
    aborted_ = false;
    job_ = std::make_shared<Job>(this, idleLimit_, writeHook_);
    job_->start(url, target_, !isSafeDownloadName(fileName));
    return true;
}

void DownloadTransfer::abort()
{
    if (!job_)
        return;
    // Also after the worker is done: a song not yet handed over is dropped.
    aborted_ = true;
    job_->abort();
}

bool DownloadTransfer::waitForWorkers(std::chrono::milliseconds limit)
{
    std::unique_lock lock(workersMutex);
    return workersEnded.wait_for(lock, limit, [] { return workerCount == 0; });
}

void DownloadTransfer::deliver(Job *job, Outcome outcome, int code, QString error)
{
    if (job != job_.get())
        return;
    bool replaced = false;
    if (outcome != Outcome::Error && aborted_) {
        outcome = Outcome::Error;
        error = QStringLiteral("aborted");
    } else if (outcome == Outcome::Success) {
        replaced = job->commit(error);
        if (!replaced)
            outcome = Outcome::Error;
    }
    if (!replaced)
        job->discard();
    const std::shared_ptr<Job> done = std::move(job_);
    // A receiver may delete the transfer on any of these reports.
    const QPointer<DownloadTransfer> alive(this);
    if (outcome == Outcome::Success)
        emit succeeded();
    else if (outcome == Outcome::ServerError)
        emit serverError(code);
    if (alive)
        emit disconnected();
    if (alive)
        emit finished(error, replaced);
}

} // namespace lumora
