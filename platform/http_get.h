#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// One GET over http or https, as both the script download and the download program make it:
// other schemes fail, redirects (to http or https only) are followed, an HTTP status of 400 or
// above is a failure, and the proxy comes from the environment (http_proxy, https_proxy,
// no_proxy) as curl reads it.
struct HttpGetOptions {
    long connectTimeoutMs = 15000;
    long totalTimeoutMs = 0;  // 0: no limit
    // Given up when not a byte (of the headers or the body) arrives for this long; 0: never.
    long stallTimeoutMs = 0;
    // Given up by curl when less than a byte a second arrives for this long; 0: never.
    long lowSpeedSeconds = 0;
    std::string userAgent;  // empty: none sent
    // Body bytes as they arrive; false stops the transfer.
    std::function<bool(const char* data, std::size_t size)> body;
    // Called about once a second even while nothing arrives, with the bytes expected (0 while
    // unknown) and those so far; false stops the transfer.
    std::function<bool(std::int64_t total, std::int64_t now)> progress;
};

struct HttpGetResult {
    enum class End { Done, NoTransfer, Stopped, Stalled, BodyRefused, Failed };
    End end = End::NoTransfer;
    std::string error;        // curl's own words when the transfer failed
    std::int64_t received = 0;  // body bytes
};

HttpGetResult HttpGet(const std::string& url, const HttpGetOptions& options);
