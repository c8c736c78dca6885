#include "search/SearchRequest.h"

#include "core/Error.h"
#include "text/Gbk.h"

#include "net/CurlSupport.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#ifndef _WIN32
#include <sys/socket.h>
#endif

namespace lumora {

namespace {

// More hops than any real service needs; a redirection loop ends here.
constexpr int MaxRedirects = 20;
// No results page comes near this; an answer that grows beyond it is no page.
constexpr qsizetype MaxBodyBytes = 16 * 1024 * 1024;

QByteArray trimmedControls(QByteArray bytes)
{
    const auto isControlOrBlank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end && isControlOrBlank(bytes[begin]))
        ++begin;
    while (end > begin && isControlOrBlank(bytes[end - 1]))
        --end;
    return bytes.sliced(begin, end - begin);
}

bool isUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// The untranslated description, like the fixed texts of the other failures.
QString socketErrorText(int error)
{
#ifdef __GLIBC__
    const char *description = strerrordesc_np(error);
#else
    const char *description = std::strerror(error);
#endif
    return QString::fromLatin1(description ? description : "Unknown error");
}

QString withNumber(const QString &description, long number)
{
    return description + QStringLiteral(" (Error #%1)").arg(number);
}

struct CurlUrlDeleter
{
    void operator()(CURLU *u) const { curl::api()->url_cleanup(u); }
};
struct CurlSlistDeleter
{
    void operator()(curl_slist *list) const { curl::api()->slist_free_all(list); }
};
struct CurlEasyDeleter
{
    void operator()(CURL *easy) const { curl::api()->easy_cleanup(easy); }
};
struct CurlStringDeleter
{
    void operator()(char *s) const { curl::api()->free(s); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

std::optional<QByteArray> urlPart(CURLU *url, CURLUPart part, unsigned flags)
{
    char *value = nullptr;
    if (curl::api()->url_get(url, part, &value, flags) != CURLUE_OK)
        return std::nullopt;
    CurlString owned(value);
    return QByteArray(value);
}

} // namespace

QByteArray searchKeyword(QStringView text)
{
    const QByteArray bytes = trimmedControls(text::toGbk(text));
    QByteArray encoded;
    encoded.reserve(bytes.size() * 3);
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (c == ' ') {
            encoded += '+';
        } else if (isUnreserved(c)) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += hex[b >> 4];
            encoded += hex[b & 15];
        }
    }
    return encoded;
}

QByteArray searchAddress(QStringView site, QStringView text, quint16 page)
{
    return site.toUtf8() + "/vip/search.asp?key=" + searchKeyword(text) +
           "&fmp3=1&frm=1&page=" + QByteArray::number(page);
}

// One fetch, hop by hop, on its own thread. The owner's thread starts it,
// may cancel it, and takes the outcome after joining it.
// The first search opens libcurl here, on the window's thread: a one-off
// pause of about 20 ms in place of the same cost at every start-up.
class SearchRequest::Transfer
{
public:
    Transfer(SearchRequest *owner, std::chrono::milliseconds idleLimit, std::chrono::milliseconds totalLimit)
        : owner_(owner), idleLimit_(idleLimit), deadline_(std::chrono::steady_clock::now() + totalLimit),
          curl_(curl::api()), multi_(curl_ ? curl_->multi_init() : nullptr)
    {}

    ~Transfer()
    {
        cancel_ = true;
        if (multi_)
            curl_->multi_wakeup(multi_);
        join();
        if (multi_)
            curl_->multi_cleanup(multi_);
    }

    void start(const QByteArray &address, quint64 number)
    {
        thread_ = std::thread([this, address, number] {
            run(address);
            if (cancel_)
                return;
            SearchRequest *owner = owner_;
            QMetaObject::invokeMethod(
                owner, [owner, number] { owner->deliver(number); }, Qt::QueuedConnection);
        });
    }

    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }

    bool ok = false;
    QByteArray body;
    QString message;

private:
    // What one hop leaves behind besides its body.
    struct Hop
    {
        Transfer *transfer;
        QByteArray body;
        std::optional<QString> statusFailure;
        bool statusSeen = false;
        bool tooLarge = false;
        int socketError = 0;
    };

    void run(QByteArray address)
    {
        if (!multi_) {
            message = curl_ ? curl::errorText(CURLE_OUT_OF_MEMORY) : curl::unavailableText();
            return;
        }
        for (int redirects = 0;; ++redirects) {
            QByteArray location;
            if (!fetchOnce(address, location))
                return;
            if (location.isEmpty()) {
                ok = true;
                return;
            }
            if (redirects == MaxRedirects) {
                message = curl::errorText(CURLE_TOO_MANY_REDIRECTS);
                return;
            }
            address = location;
        }
    }

    // Fetches one address into `body`; sets `location` when the answer
    // redirects. False on a failure (in `message`) or when cancelled.
    bool fetchOnce(const QByteArray &address, QByteArray &location)
    {
        CurlUrl url(curl_->url());
        // The address goes out as composed: no dot segments squashed.
        if (curl_->url_set(url.get(), CURLUPART_URL, address.constData(), CURLU_GUESS_SCHEME | CURLU_PATH_AS_IS) !=
            CURLUE_OK) {
            message = curl::errorText(CURLE_URL_MALFORMAT);
            return false;
        }
        // Only http and https: a redirection must not lead to a local file.
        const std::optional<QByteArray> scheme = urlPart(url.get(), CURLUPART_SCHEME, 0);
        if (!scheme ||
            (scheme->compare("http", Qt::CaseInsensitive) != 0 && scheme->compare("https", Qt::CaseInsensitive) != 0)) {
            message = curl::errorText(CURLE_UNSUPPORTED_PROTOCOL);
            return false;
        }
        unsigned hostFlags = 0;
#ifdef CURLU_PUNYCODE
        hostFlags |= CURLU_PUNYCODE;
#endif
        const std::optional<QByteArray> host = urlPart(url.get(), CURLUPART_HOST, hostFlags);
        if (!host) {
            message = curl::errorText(CURLE_URL_MALFORMAT);
            return false;
        }
        // The port only when the address names one other than the scheme's.
        const std::optional<QByteArray> port = urlPart(url.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT);

        // The empty "Host:" stops curl from placing its own Host line first;
        // ours then follows Accept and User-Agent, as the service expects.
        // Rebuilt for every hop, so a redirection names its own host.
        curl_slist *list = nullptr;
        for (const QByteArray &line :
             {QByteArrayLiteral("Host:"),
              QByteArrayLiteral("Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*"),
              QByteArrayLiteral("User-Agent: Mozilla/3.0 (compatible)"),
              QByteArray("Host: " + *host + (port ? ':' + *port : QByteArray()))})
            list = curl_->slist_append(list, line.constData());
        const std::unique_ptr<curl_slist, CurlSlistDeleter> headers(list);

        Hop hop{this, {}, {}, false, 0};
        const std::unique_ptr<CURL, CurlEasyDeleter> easyOwner(curl_->easy_init());
        CURL *easy = easyOwner.get();
        const auto setopt = curl_->easy_setopt;
        setopt(easy, CURLOPT_CURLU, url.get());
        setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
        setopt(easy, CURLOPT_HTTPHEADER, headers.get());
        setopt(easy, CURLOPT_PROXY, "");
        setopt(easy, CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075700
        // Closing must not wait for a slow name lookup to finish.
        setopt(easy, CURLOPT_QUICK_EXIT, 1L);
#endif
        setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
        setopt(easy, CURLOPT_FORBID_REUSE, 1L);
        // curl itself is held to the same two protocols.
#if LIBCURL_VERSION_NUM >= 0x075500
        setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
#else
        setopt(easy, CURLOPT_PROTOCOLS, long(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
        // The body is everything up to the server's close, whatever length
        // the answer declares, and kept as it came.
        setopt(easy, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
        setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
        setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
        setopt(easy, CURLOPT_HEADERDATA, &hop);
        setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
        setopt(easy, CURLOPT_WRITEDATA, &hop);
#ifndef _WIN32
        setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &Transfer::onOpenSocket);
        setopt(easy, CURLOPT_OPENSOCKETDATA, &hop);
#endif

        lastData_ = std::chrono::steady_clock::now();
        curl_->multi_add_handle(multi_, easy);
        const std::optional<CURLcode> result = perform();
        curl_->multi_remove_handle(multi_, easy);
        if (!result)
            return false;

        if (hop.statusFailure) {
            message = *hop.statusFailure;
            return false;
        }
        if (hop.tooLarge) {
            // Ended like a lost connection: what came is no answer.
            message = withNumber(socketErrorText(ECONNRESET), ECONNRESET);
            return false;
        }
        const CURLcode code = *result;
        // A server that closes early has answered with what it sent.
        const bool closedEarly =
            code == CURLE_PARTIAL_FILE || code == CURLE_GOT_NOTHING || (code == CURLE_RECV_ERROR && hop.statusSeen);
        if (code != CURLE_OK && !closedEarly) {
            message = failureText(code, easy, hop.socketError);
            return false;
        }
        char *redirect = nullptr;
        curl_->easy_getinfo(easy, CURLINFO_REDIRECT_URL, &redirect);
        location = redirect ? QByteArray(redirect) : QByteArray();
        body = std::move(hop.body);
        return true;
    }

    // Runs the hop until it ends; nothing when cancelled or out of time
    // (then `message` says so).
    std::optional<CURLcode> perform()
    {
        const curl::MultiRun run = curl::runMulti(multi_, cancel_, lastData_, idleLimit_, deadline_);
        switch (run.outcome) {
        case curl::MultiRun::Done:
            return run.code;
        case curl::MultiRun::MultiError:
            message = withNumber(QString::fromLatin1(curl_->multi_strerror(run.multi)), run.multi);
            break;
        case curl::MultiRun::TimedOut:
            message = withNumber(socketErrorText(ETIMEDOUT), ETIMEDOUT);
            break;
        case curl::MultiRun::Cancelled:
            break;
        }
        return std::nullopt;
    }

    static QString failureText(CURLcode code, CURL *easy, int socketError)
    {
        if (code == CURLE_COULDNT_RESOLVE_HOST)
            return QStringLiteral("can't resolve hostname to IP address");
        if (socketError != 0)
            return QStringLiteral("can't connect: ") + withNumber(socketErrorText(socketError), socketError);
        long osError = 0;
        curl::api()->easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError);
        if (osError != 0)
            return withNumber(socketErrorText(static_cast<int>(osError)), osError);
        return curl::errorText(code);
    }

    static size_t onHeader(char *data, size_t size, size_t count, void *userdata)
    {
        auto *hop = static_cast<Hop *>(userdata);
        const size_t n = size * count;
        hop->transfer->lastData_ = std::chrono::steady_clock::now();
        QByteArrayView line(data, static_cast<qsizetype>(n));
        if (!line.startsWith("HTTP/"))
            return n;
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        hop->statusSeen = true;
        // "HTTP/x.y NNN reason"
        int status = 0;
        const qsizetype codeStart = line.indexOf(' ') + 1;
        qsizetype codeEnd = codeStart;
        for (; codeEnd > 0 && codeEnd < line.size() && line[codeEnd] >= '0' && line[codeEnd] <= '9'; ++codeEnd)
            status = std::min(status * 10 + (line[codeEnd] - '0'), 1000);
        if (status >= 400) {
            // The reason phrase; the rest of the answer is not read. Without
            // one the code stands in, so the failure still has a text.
            const QByteArrayView reason = line.size() > 13 ? line.sliced(13) : QByteArrayView();
            hop->statusFailure = text::fromGbk(reason.isEmpty() ? line.sliced(codeStart, codeEnd - codeStart) : reason);
            return 0;
        }
        return n;
    }

    static size_t onBody(char *data, size_t size, size_t count, void *userdata)
    {
        auto *hop = static_cast<Hop *>(userdata);
        const size_t n = size * count;
        hop->transfer->lastData_ = std::chrono::steady_clock::now();
        if (hop->body.size() + static_cast<qsizetype>(n) > MaxBodyBytes) {
            hop->tooLarge = true;
            return 0; // ends the transfer
        }
        hop->body.append(data, static_cast<qsizetype>(n));
        return n;
    }

#ifndef _WIN32
    static curl_socket_t onOpenSocket(void *userdata, curlsocktype, curl_sockaddr *address)
    {
        int type = address->socktype;
#ifdef SOCK_CLOEXEC
        type |= SOCK_CLOEXEC;
#endif
        const curl_socket_t s = ::socket(address->family, type, address->protocol);
        if (s == CURL_SOCKET_BAD)
            static_cast<Hop *>(userdata)->socketError = errno;
        return s;
    }
#endif

    SearchRequest *owner_;
    std::chrono::milliseconds idleLimit_;
    std::chrono::steady_clock::time_point deadline_; // for all hops together
    const curl::Api *curl_; // nullptr when libcurl cannot be loaded
    CURLM *multi_;
    std::thread thread_;
    std::atomic<bool> cancel_{false};
    std::chrono::steady_clock::time_point lastData_;
};

SearchRequest::SearchRequest(std::chrono::milliseconds idleLimit, std::chrono::milliseconds totalLimit,
                             QObject *parent)
    : QObject(parent), idleLimit_(idleLimit), totalLimit_(totalLimit)
{}

SearchRequest::~SearchRequest() = default;

void SearchRequest::get(const QByteArray &address)
{
    if (transfer_)
        throw Error(QStringLiteral("HTTP component is busy"));
    transfer_ = std::make_unique<Transfer>(this, idleLimit_, totalLimit_);
    transfer_->start(address, ++fetches_);
}

void SearchRequest::cancel()
{
    // The transfer's destructor stops and joins its thread; a report it
    // already queued carries an old number and is dropped by deliver().
    transfer_.reset();
}

void SearchRequest::deliver(quint64 fetch)
{
    if (!transfer_ || fetch != fetches_)
        return; // cancelled after its report was queued
    const std::unique_ptr<Transfer> done = std::move(transfer_);
    done->join();
    if (done->ok)
        emit finished(done->body);
    else
        emit failed(done->message);
}

} // namespace lumora
