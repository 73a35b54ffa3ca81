#pragma once
#include <atomic>
#include <string>

// Fetches an http or https URL into a file, synchronously; other schemes fail. Redirects are
// followed and an HTTP status of 400 or above is a failure. The body goes to a temporary file
// beside the target, which replaces the target only when everything arrived: a failed or
// cancelled download leaves the target as it was and no partial file behind.
struct PageDownloadOptions {
    long connectTimeoutMs = 15000;
    long totalTimeoutMs = 120000;
    // A server that sends not a byte for this long is given up on: one that accepts and never
    // answers would otherwise hold the download for the whole total time.
    long stallTimeoutMs = 20000;
    // Set from another thread to give up; noticed within about a second.
    const std::atomic<bool>* cancel = nullptr;
};

// How a download that the user may cancel ended.
enum class PageFetch { Done, Failed, Cancelled };

bool DownloadPage(const std::string& url, const std::string& target,
                  const PageDownloadOptions& options = {}, std::string* error = nullptr);
