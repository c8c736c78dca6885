#pragma once

#include <QString>

#include <curl/curl.h>

#include <atomic>
#include <chrono>

// What the search request and the downloads share about libcurl.
namespace lumora::curl {

// curl_global_init, once per process, before the first transfer.
void ensureGlobalInit();

// curl's description of `code` and " (Error #n)".
QString errorText(CURLcode code);

struct MultiRun
{
    enum Outcome { Done, MultiError, Cancelled, TimedOut } outcome = Done;
    CURLcode code = CURLE_OK;    // Done: the transfer's own result
    CURLMcode multi = CURLM_OK;  // MultiError
};

// Drives `multi` on the calling (worker) thread until its transfer ends.
// Gives up when `cancel` is set, when nothing has arrived for `idleLimit`
// since `lastData` (which the transfer's callbacks keep moving), or at
// `deadline` however much arrives.
MultiRun runMulti(CURLM *multi, const std::atomic<bool> &cancel,
                  const std::chrono::steady_clock::time_point &lastData, std::chrono::milliseconds idleLimit,
                  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

} // namespace lumora::curl
