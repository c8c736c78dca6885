#pragma once

#include <QString>

#include <curl/curl.h>

#include <atomic>
#include <chrono>

class QLibrary;

// What the search request and the downloads share about libcurl.
namespace lumora::curl {

// The libcurl functions the program calls. The library is opened on first
// use rather than linked: it brings two dozen more (TLS, Kerberos, LDAP, SSH,
// …) that cost every start-up about 20 ms and 5 MB, and only searching and
// downloading need them.
struct Api
{
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_free) free = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_cleanup) url_cleanup = nullptr;
    decltype(&::curl_url_set) url_set = nullptr;
    decltype(&::curl_url_get) url_get = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
    decltype(&::curl_multi_wakeup) multi_wakeup = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_multi_strerror) multi_strerror = nullptr;
};

// Loads `library` (unless it is loaded) and fills `api` from it. False, with
// `api` empty and `error` saying why, when it cannot be loaded or lacks one
// of the functions (an older libcurl).
bool resolveApi(QLibrary &library, Api &api, QString &error);

// The process's libcurl, loaded and curl_global_init'ed by the first call
// from any thread; nullptr when it cannot be loaded (the reason goes to the
// log once). The library is libcurl.so.4, or the file named by the
// environment variable LUMORA_CURL_LIBRARY (another build of the same ABI,
// such as libcurl-gnutls.so.4).
const Api *api();

// What a search or a download fails with when api() is nullptr.
QString unavailableText();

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
