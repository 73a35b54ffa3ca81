#pragma once
#include <string>

// Fetches an http or https URL into a file, synchronously; other schemes fail. Redirects are
// followed and an HTTP status of 400 or above is a failure. The body goes to a temporary file
// beside the target, which replaces the target only when everything arrived: a failed download
// leaves the target as it was and no partial file behind.
struct PageDownloadOptions {
    long connectTimeoutMs = 15000;
    long totalTimeoutMs = 120000;
};

bool DownloadPage(const std::string& url, const std::string& target,
                  const PageDownloadOptions& options = {}, std::string* error = nullptr);
