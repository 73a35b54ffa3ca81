#include "scripts/page_download.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// Owns the temporary file until it is renamed onto the target; removes it otherwise.
class PartFile {
public:
    explicit PartFile(const std::string& target) : m_path(target + ".part-XXXXXX") {
        int fd = ::mkstemp(&m_path[0]);
        if (fd < 0) {
            m_path.clear();
            return;
        }
        // mkstemp makes the file private to its owner; the page is a lesson file like any other.
        ::fchmod(fd, 0644);
        m_file = ::fdopen(fd, "wb");
        if (!m_file) {
            ::close(fd);
            ::unlink(m_path.c_str());
            m_path.clear();
        }
    }
    ~PartFile() {
        if (m_file) std::fclose(m_file);
        if (!m_path.empty()) ::unlink(m_path.c_str());
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    std::FILE* file() const { return m_file; }
    bool commit(const std::string& target) {
        bool ok = std::fflush(m_file) == 0 && ::fsync(fileno(m_file)) == 0;
        ok = std::fclose(m_file) == 0 && ok;
        m_file = nullptr;
        if (!ok || std::rename(m_path.c_str(), target.c_str()) != 0) return false;
        m_path.clear();
        return true;
    }

private:
    std::string m_path;
    std::FILE* m_file = nullptr;
};

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* user) {
    return std::fwrite(data, size, count, static_cast<std::FILE*>(user)) * size;
}

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

bool DownloadPage(const std::string& url, const std::string& target,
                  const PageDownloadOptions& options, std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    GlobalInit();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return fail("curl_easy_init failed");
    PartFile part(target);
    if (!part.file()) return fail("cannot create a temporary file beside " + target);

    char errorBuffer[CURL_ERROR_SIZE] = {0};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    // The URL comes from a lesson's own file: it must not reach local files or other services.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, options.totalTimeoutMs);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, part.file());
    CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) return fail(errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc));
    if (!part.commit(target)) return fail("cannot store the page at " + target);
    return true;
}
