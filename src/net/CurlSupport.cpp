/*
 * Loads libcurl at run time, keeps its functions in one shared table and drives transfers through
 * it. The first request for the table loads the library, and that result, success or failure,
 * holds for the rest of the run. Error texts and the transfer loop both go through this table. The
 * loop expects a multi handle that already exists and leaves its cleanup to the caller.
 */
#include "net/CurlSupport.h"

#include "core/LibraryFunctions.h"

#include <QLibrary>

#include <algorithm>
#include <optional>

namespace lumora::curl {

bool resolveApi(QLibrary &library, Api &api, QString &error)
{
    // Cleared first, so a library that fails to load leaves no pointers from an earlier call.
    api = Api();
    if (!library.isLoaded() && !library.load()) {
        error = library.errorString();
        return false;
    }
    LibraryFunctions functions(library);
    // A function added to Api needs its own line here, or its pointer stays as Api() left it.
    functions.resolve(api.global_init, "curl_global_init");
    functions.resolve(api.free, "curl_free");
    functions.resolve(api.slist_append, "curl_slist_append");
    functions.resolve(api.slist_free_all, "curl_slist_free_all");
    functions.resolve(api.url, "curl_url");
    functions.resolve(api.url_cleanup, "curl_url_cleanup");
    functions.resolve(api.url_set, "curl_url_set");
    functions.resolve(api.url_get, "curl_url_get");
    functions.resolve(api.easy_init, "curl_easy_init");
    functions.resolve(api.easy_cleanup, "curl_easy_cleanup");
    functions.resolve(api.easy_setopt, "curl_easy_setopt");
    functions.resolve(api.easy_getinfo, "curl_easy_getinfo");
    functions.resolve(api.easy_strerror, "curl_easy_strerror");
    functions.resolve(api.multi_init, "curl_multi_init");
    functions.resolve(api.multi_cleanup, "curl_multi_cleanup");
    functions.resolve(api.multi_add_handle, "curl_multi_add_handle");
    functions.resolve(api.multi_remove_handle, "curl_multi_remove_handle");
    functions.resolve(api.multi_perform, "curl_multi_perform");
    functions.resolve(api.multi_poll, "curl_multi_poll");
    functions.resolve(api.multi_wakeup, "curl_multi_wakeup");
    functions.resolve(api.multi_info_read, "curl_multi_info_read");
    functions.resolve(api.multi_strerror, "curl_multi_strerror");
    if (!functions.complete()) {
        error = functions.missingText();
        api = Api(); // never half a table
        return false;
    }
    return true;
}

const Api *api()
{
    // A function-local static: the first caller loads, any other thread
    // asking meanwhile waits for it, and curl_global_init runs once before
    // any other curl call.
    static const std::optional<Api> loaded = []() -> std::optional<Api> {
        // Destroying a QLibrary does not unload the library, so the pointers stay valid after this
        // local object is gone.
        QLibrary library;
        const QString chosen = qEnvironmentVariable("LUMORA_CURL_LIBRARY");
        if (chosen.isEmpty())
            library.setFileNameAndVersion(QStringLiteral("curl"), 4); // the ABI's number since 2006
        else
            library.setFileName(chosen);
        Api a;
        QString error;
        // A failure is stored like a success: later calls get a null pointer without another
        // attempt or warning.
        if (!resolveApi(library, a, error)) {
            qWarning("Cannot load libcurl: %s", qPrintable(error));
            return std::nullopt;
        }
        a.global_init(CURL_GLOBAL_DEFAULT);
        return a; // the library stays loaded for the rest of the run
    }();
    return loaded ? &*loaded : nullptr;
}

QString unavailableText()
{
    return QStringLiteral("无法加载网络组件 libcurl");
}

QString errorText(CURLcode code)
{
    const Api *lib = api();
    if (!lib)
        return unavailableText();
    return QString::fromLatin1(lib->easy_strerror(code)) + QStringLiteral(" (Error #%1)").arg(int(code));
}

MultiRun runMulti(CURLM *multi, const std::atomic<bool> &cancel,
                  const std::chrono::steady_clock::time_point &lastData, std::chrono::milliseconds idleLimit,
                  std::chrono::steady_clock::time_point deadline)
{
    using namespace std::chrono;
    // Another thread may set cancel, which is atomic. lastData is a plain reference read anew each
    // round, so it must be updated on this thread, as by callbacks run inside multi_perform().
    const Api &lib = *api(); // a handle exists, so the library is loaded
    MultiRun run;
    for (;;) {
        int running = 0;
        const CURLMcode mc = lib.multi_perform(multi, &running);
        if (mc != CURLM_OK) {
            run.outcome = MultiRun::MultiError;
            run.multi = mc;
            return run;
        }
        // Tested before cancel and the clock, so a transfer that has just finished counts as
        // finished even if its time ran out meanwhile.
        if (running == 0)
            break;
        if (cancel) {
            run.outcome = MultiRun::Cancelled;
            return run;
        }
        const auto now = steady_clock::now();
        const auto idle = duration_cast<milliseconds>(now - lastData);
        // Past this check both remaining times are above zero, so the wait computed below cannot
        // be negative.
        if (idle >= idleLimit || now >= deadline) {
            run.outcome = MultiRun::TimedOut;
            return run;
        }
        // Wakes at least once a second to look at the clock and the cancel flag.
        auto wait = std::min(idleLimit - idle, milliseconds(1000));
        if (deadline - now < wait)
            wait = duration_cast<milliseconds>(deadline - now);
        // The cast drops fractions, so 0.4 ms left would become a poll of 0 and a busy loop; the
        // extra millisecond prevents that. With 200 ms left it polls for up to 201, just past the
        // limit.
        lib.multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()) + 1, nullptr);
        // Checked again before the next multi_perform(), so no further callbacks run once a cancel
        // is seen.
        if (cancel) {
            run.outcome = MultiRun::Cancelled;
            return run;
        }
    }
    int left = 0;
    // Reached only when nothing is running any more. With several transfers on the handle, the
    // result read last is the one kept.
    while (CURLMsg *msg = lib.multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE)
            run.code = msg->data.result;
    }
    return run;
}

} // namespace lumora::curl
