/*
 * Runs one blocking curl transfer per call and sorts its outcome into the ends of HttpGetResult. A
 * Transfer on HttpGet's stack is shared by the three callbacks: those for the body and the headers
 * stamp the time of the last byte, and the one for progress holds that stamp against the stall
 * limit. A callback that aborts sets its flag first, because curl then reports a general error
 * code. HttpGet reads the flags once curl_easy_perform has returned, to tell who ended the
 * transfer.
 */
#include "platform/http_get.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>

namespace {

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

struct Transfer {
    const HttpGetOptions& options;
    // Starts with the transfer, so connecting counts as silence too: with a stall limit of 5000
    // ms, a connection still not made after 5 seconds ends as Stalled, before the default connect
    // timeout of 15000 ms.
    std::chrono::steady_clock::time_point lastByte = std::chrono::steady_clock::now();
    bool stopped = false;
    bool stalled = false;
    bool bodyRefused = false;
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->lastByte = std::chrono::steady_clock::now();
    const std::size_t bytes = size * count;
    if (t->options.body && !t->options.body(data, bytes)) {
        t->bodyRefused = true;
        return 0;  // makes curl stop with a write error
    }
    return bytes;
}

std::size_t OnHeader(char*, std::size_t size, std::size_t count, void* user) {
    static_cast<Transfer*>(user)->lastByte = std::chrono::steady_clock::now();
    return size * count;
}

// A return other than 0 makes curl abort. The caller is asked before the clock is looked at, so a
// transfer that is both stopped and stalled ends as Stopped.
int OnProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->options.progress && !t->options.progress(total, now)) {
        t->stopped = true;
        return 1;
    }
    if (t->options.stallTimeoutMs > 0 &&
        std::chrono::steady_clock::now() - t->lastByte > std::chrono::milliseconds(t->options.stallTimeoutMs)) {
        t->stalled = true;
        return 1;
    }
    return 0;
}

// Threads making their first request at the same time wait here until the one initialisation is
// done.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

HttpGetResult HttpGet(const std::string& url, const HttpGetOptions& options) {
    HttpGetResult result;
    GlobalInit();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    // The result keeps its default end, NoTransfer, and an empty error.
    if (!curl) return result;

    char error[CURL_ERROR_SIZE] = "";
    Transfer transfer{options};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    // URLs come from lesson files: they must not reach local files or other services. A libcurl
    // that cannot be told so (older than 7.85) fetches nothing rather than anything.
    if (curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK ||
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") != CURLE_OK) {
        result.end = HttpGetResult::End::Failed;
        result.error = "this libcurl cannot be limited to http and https";
        return result;
    }
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    // Without this a 404's error page would reach options.body as if it were the file asked for.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
    if (options.totalTimeoutMs > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, options.totalTimeoutMs);
    if (options.lowSpeedSeconds > 0) {
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options.lowSpeedSeconds);
    }
    if (!options.userAgent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, options.userAgent.c_str());
    // Keeps curl from using signals for its timeouts, which would disturb a program with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    // curl leaves progress calls off by default; without them neither a stop nor a stall would be
    // noticed.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

    const CURLcode rc = curl_easy_perform(c);
    curl_off_t received = 0;
    curl_easy_getinfo(c, CURLINFO_SIZE_DOWNLOAD_T, &received);
    result.received = received;
    // curl may leave the buffer empty, and then its general text for the code is used.
    if (rc != CURLE_OK) result.error = error[0] ? error : curl_easy_strerror(rc);
    result.end = rc == CURLE_OK        ? HttpGetResult::End::Done
                 : transfer.stopped     ? HttpGetResult::End::Stopped
                 : transfer.stalled     ? HttpGetResult::End::Stalled
                 : transfer.bodyRefused ? HttpGetResult::End::BodyRefused
                                        : HttpGetResult::End::Failed;
    return result;
}
