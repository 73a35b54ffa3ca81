/*
 * Downloads a page into a SafeFile and commits it only after the transfer ended as Done. HttpGet
 * passes the body to the temporary file's stream and polls the cancel flag through its progress
 * callback; each failure leaves through one helper that fills in the optional error text.
 */
#include "scripts/page_download.h"

#include <cstdio>

#include "platform/http_get.h"
#include "platform/safe_file.h"

bool DownloadPage(const std::string& url, const std::string& target,
                  const PageDownloadOptions& options, std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // A download that was killed left its temporary file; this one is the next run in that folder.
    RemoveStaleTemporaries(FolderOf(target));
    SafeFile part(target);
    std::FILE* body = part.stream();
    if (!body) return fail("cannot create a temporary file beside " + target);

    HttpGetOptions get;
    get.connectTimeoutMs = options.connectTimeoutMs;
    get.totalTimeoutMs = options.totalTimeoutMs;
    get.stallTimeoutMs = options.stallTimeoutMs;
    // A short write, as on a full disk, is reported to HttpGet as false.
    get.body = [body](const char* data, std::size_t size) { return std::fwrite(data, 1, size, body) == size; };
    get.progress = [&options](std::int64_t, std::int64_t) { return !(options.cancel && options.cancel->load()); };
    const HttpGetResult got = HttpGet(url, get);
    using End = HttpGetResult::End;
    if (got.end == End::NoTransfer) return fail("curl_easy_init failed");
    // The flag is read once more because it may be set after the last progress call; a finished
    // transfer is then still not committed. Testing it before the remaining outcomes also makes a
    // cancel win over a stall or an error.
    if (got.end == End::Stopped || (options.cancel && options.cancel->load())) return fail("cancelled");
    if (got.end == End::Stalled)
        return fail("nothing arrived for " + std::to_string(options.stallTimeoutMs) + " ms");
    if (got.end != End::Done) return fail(got.error);
    if (!part.commit()) return fail("cannot store the page at " + target);
    return true;
}
