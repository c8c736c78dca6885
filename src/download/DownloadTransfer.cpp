#include "download/DownloadTransfer.h"

#include "core/FileWrite.h"
#include "download/DownloadList.h"

#include "text/ByteAddress.h"
#include "text/Gbk.h"

#include <QPointer>
#include <QSaveFile>

#include "net/CurlSupport.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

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
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(u'/') &&
           !name.contains(u'\\') && !name.contains(QChar(0)) &&
           name.compare(DownloadListFileName, Qt::CaseInsensitive) != 0;
}

// One transfer on its own thread. The worker posts every report to the
// owner's thread; the owner joins the thread when the last one arrives.
class DownloadTransfer::Job
{
public:
    Job(DownloadTransfer *owner, std::chrono::milliseconds idleLimit, std::function<void()> writeHook)
        : owner_(owner), idleLimit_(idleLimit), writeHook_(std::move(writeHook))
    {}

    ~Job()
    {
        abort();
        join();
    }

    void start(const QByteArray &url, const QString &target, bool refused)
    {
        workerStarted();
        thread_ = std::thread([this, url, target, refused] {
            QString error;
            if (refused)
                error = QStringLiteral("can't create file: ") + target;
            else
                error = run(text::wireAddress(url), target);
            finish(error);
            workerEnded();
        });
    }

    void abort()
    {
        cancel_ = true;
        std::lock_guard lock(multiMutex_);
        if (multi_)
            curl::api()->multi_wakeup(multi_);
    }

    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }

private:
    enum class Outcome
    {
        Error,
        Success,
        ServerError
    };

    template <typename F> void post(F &&f)
    {
        QMetaObject::invokeMethod(owner_, std::forward<F>(f), Qt::QueuedConnection);
    }

    // One report of the counts so far; reports that pile up while the
    // window is busy merge into the next.
    void report(bool force = false)
    {
        if (!force && reportPending_.exchange(true))
            return;
        reportPending_ = true;
        post([this, owner = owner_] {
            reportPending_ = false;
            const int code = code_.load();
            if (bodyStarted_)
                emit owner->packetReceived(received_.load(), total_.load());
            emit owner->statusReport(code);
        });
    }

    QString run(const QByteArray &address, const QString &target)
    {
        file_.setFileName(target);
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
                post([owner = owner_] { emit owner->connectionFailed(); });
        } else if (*result == CURLE_COULDNT_CONNECT) {
            post([owner = owner_] { emit owner->connectionFailed(); });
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
        // The body went to a new file beside the target. Only a complete
        // song replaces the target; anything else leaves an earlier download
        // of that name as it was.
        if (error.isEmpty() && code_ < 299) {
            if (file_.commit())
                replacedTarget_ = true;
            else
                error = QStringLiteral("can't create file: ") + file_.fileName() + QStringLiteral(": ") +
                        file_.errorString();
        } else if (file_.isOpen()) {
            file_.cancelWriting();
            file_.commit(); // discards the new file
        }
        if (error.isEmpty()) {
            report(true);
            outcome_ = code_ < 299 ? Outcome::Success : Outcome::ServerError;
        }
        return error;
    }

    std::optional<CURLcode> perform(CURLM *multi)
    {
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
        const bool wrote = replacedTarget_;
        post([owner = owner_, outcome, code, error, wrote] {
            // A receiver may delete the transfer on any of these reports.
            const QPointer<DownloadTransfer> alive(owner);
            if (outcome == Outcome::Success)
                emit owner->succeeded();
            else if (outcome == Outcome::ServerError)
                emit owner->serverError(code);
            if (alive)
                emit owner->disconnected();
            if (alive)
                owner->deliver(error, wrote);
        });
    }

    bool openFile()
    {
        if (openToReplace(file_))
            return true;
        fileError_ =
            QStringLiteral("can't create file: ") + file_.fileName() + QStringLiteral(": ") + file_.errorString();
        return false;
    }

    static int onConnected(void *userdata, char *, char *, int, int)
    {
        auto *job = static_cast<Job *>(userdata);
        if (!job->connectedOnce_) {
            job->connectedOnce_ = true;
            job->post([owner = job->owner_] { emit owner->connected(); });
        }
        return CURL_PREREQFUNC_OK;
    }

    static size_t onHeader(char *data, size_t size, size_t count, void *userdata)
    {
        auto *job = static_cast<Job *>(userdata);
        const size_t n = size * count;
        job->lastData_ = std::chrono::steady_clock::now();
        const QByteArrayView line(data, static_cast<qsizetype>(n));
        if (line.startsWith("HTTP/")) {
            // "HTTP/x.y NNN reason": the number after the first blank, 0 if none.
            int status = 0;
            qsizetype i = line.indexOf(' ') + 1;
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
        qint64 left = static_cast<qint64>(n);
        for (const char *p = data; left > 0;) {
            const qint64 written = job->file_.write(p, left);
            if (written <= 0) {
                job->fileError_ = job->file_.errorString();
                return CURL_WRITEFUNC_ERROR;
            }
            p += written;
            left -= written;
        }
        job->received_ += static_cast<qint64>(n);
        job->report();
        return n;
    }

    CURL *currentEasy() const
    {
        return easy_;
    }

    DownloadTransfer *owner_;
    std::chrono::milliseconds idleLimit_;
    std::function<void()> writeHook_;
    std::thread thread_;
    std::atomic<bool> cancel_{false};
    std::mutex multiMutex_;
    CURLM *multi_ = nullptr;
    CURL *easy_ = nullptr;
    QSaveFile file_;
    QString message_;
    QString fileError_;
    std::chrono::steady_clock::time_point lastData_;
    bool connectedOnce_ = false;
    bool statusSeen_ = false;
    std::atomic<bool> bodyStarted_{false};
    bool replacedTarget_ = false;
    Outcome outcome_ = Outcome::Error;
    std::atomic<int> code_{0};
    std::atomic<qint64> received_{0};
    std::atomic<qint64> total_{0};
    std::atomic<bool> reportPending_{false};
};

DownloadTransfer::DownloadTransfer(std::chrono::milliseconds idleLimit, QObject *parent)
    : QObject(parent), idleLimit_(idleLimit)
{}

DownloadTransfer::~DownloadTransfer() = default;

bool DownloadTransfer::get(const QString &url, const QString &folder, const QString &fileName)
{
    return get(text::toGbk(url), folder, fileName);
}

bool DownloadTransfer::get(const QByteArray &url, const QString &folder, const QString &fileName)
{
    if (job_)
        return false;
    target_ = folder + fileName;
    job_ = std::make_unique<Job>(this, idleLimit_, writeHook_);
    job_->start(url, target_, !isSafeDownloadName(fileName));
    return true;
}

void DownloadTransfer::abort()
{
    if (job_)
        job_->abort();
}

bool DownloadTransfer::waitForWorkers(std::chrono::milliseconds limit)
{
    std::unique_lock lock(workersMutex);
    return workersEnded.wait_for(lock, limit, [] { return workerCount == 0; });
}

void DownloadTransfer::deliver(const QString &error, bool replacedTarget)
{
    const std::unique_ptr<Job> done = std::move(job_);
    done->join();
    emit finished(error, replacedTarget);
}

} // namespace lumora
