#include "net/CurlSupport.h"

#include <algorithm>
#include <mutex>

namespace lumora::curl {

void ensureGlobalInit()
{
    static std::once_flag ready;
    std::call_once(ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QString errorText(CURLcode code)
{
    return QString::fromLatin1(curl_easy_strerror(code)) + QStringLiteral(" (Error #%1)").arg(int(code));
}

MultiRun runMulti(CURLM *multi, const std::atomic<bool> &cancel,
                  const std::chrono::steady_clock::time_point &lastData, std::chrono::milliseconds idleLimit,
                  std::chrono::steady_clock::time_point deadline)
{
    using namespace std::chrono;
    MultiRun run;
    for (;;) {
        int running = 0;
        const CURLMcode mc = curl_multi_perform(multi, &running);
        if (mc != CURLM_OK) {
            run.outcome = MultiRun::MultiError;
            run.multi = mc;
            return run;
        }
        if (running == 0)
            break;
        if (cancel) {
            run.outcome = MultiRun::Cancelled;
            return run;
        }
        const auto now = steady_clock::now();
        const auto idle = duration_cast<milliseconds>(now - lastData);
        if (idle >= idleLimit || now >= deadline) {
            run.outcome = MultiRun::TimedOut;
            return run;
        }
        // Wakes at least once a second to look at the clock and the cancel flag.
        auto wait = std::min(idleLimit - idle, milliseconds(1000));
        if (deadline - now < wait)
            wait = duration_cast<milliseconds>(deadline - now);
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()) + 1, nullptr);
        if (cancel) {
            run.outcome = MultiRun::Cancelled;
            return run;
        }
    }
    int left = 0;
    while (CURLMsg *msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE)
            run.code = msg->data.result;
    }
    return run;
}

} // namespace lumora::curl
