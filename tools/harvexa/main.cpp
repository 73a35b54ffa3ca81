// harvexa URL TARGET
//
// Downloads URL into the file TARGET. Exit code 0 when the whole file arrived, non-zero
// otherwise. Progress goes to standard output, errors to standard error.
//
// TARGET only ever appears complete: the body is written to an unnamed file in TARGET's folder
// (O_TMPFILE) that is given its name only after the transfer succeeded. A failure, and even a
// SIGKILL from the reader's Cancel button, leaves no partial file behind. Where the file system
// has no unnamed files, a hidden temporary name is used and removed on failure or SIGTERM.
//
// A TARGET named *.mp3 or *.jpg (*.jpeg) must receive an MP3 or a JPEG: an error page or an empty
// body that a server sends with status 200 is a failed download and never takes the name.
#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "download/media_body.h"
#include "download/pending_download.h"
#include "platform/http_get.h"
#include "platform/safe_file.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// A server that sends nothing for this long is given up on.
constexpr long kConnectTimeoutS = 30;
constexpr long kStallSeconds = 60;

volatile std::sig_atomic_t g_stopRequested = 0;

void OnStopSignal(int) { g_stopRequested = 1; }

void PrintUsage(const char* self) {
    std::fprintf(stderr,
                 "usage: %s URL TARGET\n"
                 "  Downloads URL (http or https) into the file TARGET.\n"
                 "  Exit code 0 on success; on failure TARGET is left as it was.\n",
                 self);
}

// The file the body is written to until it is complete.
class PendingFile {
public:
    explicit PendingFile(const std::string& target) : m_target(target) {}
    ~PendingFile() { discard(); }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    bool open() {
        m_fd = ::open(FolderOf(m_target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
        if (m_fd >= 0) return true;
        // No unnamed files here (some network and older file systems): fall back to a name.
        std::string pattern = PendingDownloadPrefix(m_target) + "XXXXXX";
        m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (m_fd < 0) return false;
        ::fchmod(m_fd, 0644);
        m_tempName = pattern;
        return true;
    }

    bool write(const char* data, size_t size) {
        while (size > 0) {
            ssize_t n = ::write(m_fd, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            data += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    // Gives the finished file the name TARGET, replacing what was there.
    bool publish() {
        if (::fsync(m_fd) != 0) return false;
        if (m_tempName.empty()) {
            // An unnamed file can only be linked to a free name; link it beside the target first
            // and rename that over the target, which replaces it in one step.
            std::string linkName = PendingDownloadPrefix(m_target) + std::to_string(::getpid());
            std::string procPath = "/proc/self/fd/" + std::to_string(m_fd);
            ::unlink(linkName.c_str());
            if (::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, linkName.c_str(),
                         AT_SYMLINK_FOLLOW) != 0)
                return false;
            m_tempName = linkName;
        }
        if (::rename(m_tempName.c_str(), m_target.c_str()) != 0) return false;
        m_tempName.clear();
        ::close(m_fd);
        m_fd = -1;
        return true;
    }

    void discard() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
        if (!m_tempName.empty()) ::unlink(m_tempName.c_str());
        m_tempName.clear();
    }

private:
    std::string m_target;
    std::string m_tempName;  // empty while the file has no name
    int m_fd = -1;
};

struct Transfer {
    PendingFile* file;
    MediaKind kind;
    std::string head;  // the body's first bytes, kept to judge what arrived
    bool writeFailed = false;
    bool wrongBody = false;
    int64_t lastShownNow = -1;
    std::time_t lastShownAt = 0;
};

// Keeps the body's first bytes to judge what arrives; false stops the transfer.
bool OnBody(Transfer& t, const char* data, size_t bytes) {
    if (t.head.size() < kMediaHeadSize) {
        t.head.append(data, std::min(bytes, kMediaHeadSize - t.head.size()));
        // An error page is given up at its first bytes rather than fetched whole.
        if (t.head.size() == kMediaHeadSize && !MediaBodyStartFits(t.kind, t.head)) {
            t.wrongBody = true;
            return false;
        }
    }
    if (!t.file->write(data, bytes)) {
        t.writeFailed = true;
        return false;
    }
    return true;
}

bool OnProgress(Transfer& t, int64_t total, int64_t now) {
    if (g_stopRequested) return false;
    // One line a second at most: the reader drains the output but never shows it.
    std::time_t current = std::time(nullptr);
    if (now != t.lastShownNow && current != t.lastShownAt) {
        if (total > 0)
            std::printf("%" PRId64 " of %" PRId64 " bytes (%d%%)\n", now, total,
                        static_cast<int>(now * 100 / total));
        else
            std::printf("%" PRId64 " bytes\n", now);
        std::fflush(stdout);
        t.lastShownNow = now;
        t.lastShownAt = current;
    }
    return true;
}

int Download(const std::string& url, const std::string& target) {
    PendingFile file(target);
    if (!file.open()) {
        std::fprintf(stderr, "harvexa: cannot write in the folder of %s: %s\n", target.c_str(),
                     std::strerror(errno));
        return kExitFailed;
    }

    Transfer transfer{&file, MediaKindOfTarget(target), {}};
    HttpGetOptions get;
    get.connectTimeoutMs = kConnectTimeoutS * 1000;
    get.lowSpeedSeconds = kStallSeconds;
    get.userAgent = "harvexa/1.0";
    get.body = [&transfer](const char* data, size_t size) { return OnBody(transfer, data, size); };
    get.progress = [&transfer](int64_t total, int64_t now) { return OnProgress(transfer, total, now); };

    std::printf("downloading %s\n", url.c_str());
    std::fflush(stdout);
    const HttpGetResult got = HttpGet(url, get);
    if (got.end == HttpGetResult::End::NoTransfer) {
        std::fprintf(stderr, "harvexa: cannot start the transfer\n");
        return kExitFailed;
    }

    // A body shorter than the head (an empty one too) is judged now that it is complete.
    const bool done = got.end == HttpGetResult::End::Done;
    if (done && !MediaBodyStartFits(transfer.kind, transfer.head)) transfer.wrongBody = true;
    if (transfer.wrongBody) {
        std::fprintf(stderr, "harvexa: %s: what arrived is not %s\n", url.c_str(),
                     transfer.kind == MediaKind::Mp3 ? "an MP3 file" : "a JPEG picture");
        return kExitFailed;
    }
    if (!done) {
        if (transfer.writeFailed)
            std::fprintf(stderr, "harvexa: cannot write %s: %s\n", target.c_str(),
                         std::strerror(errno));
        else if (g_stopRequested)
            std::fprintf(stderr, "harvexa: stopped\n");
        else
            std::fprintf(stderr, "harvexa: %s: %s\n", url.c_str(), got.error.c_str());
        return kExitFailed;
    }
    if (!file.publish()) {
        std::fprintf(stderr, "harvexa: cannot store %s: %s\n", target.c_str(),
                     std::strerror(errno));
        return kExitFailed;
    }
    std::printf("saved %" PRId64 " bytes to %s\n", got.received, target.c_str());
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("harvexa %s\n", VARNEL_VERSION);
        return kExitOk;
    }
    if (argc != 3 || argv[1][0] == '\0' || argv[2][0] == '\0') {
        PrintUsage(argc > 0 ? argv[0] : "harvexa");
        return kExitUsage;
    }
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // The reader may close its end of the output pipe first; a failed progress line is harmless.
    std::signal(SIGPIPE, SIG_IGN);

    if (curl_global_init(CURL_GLOBAL_DEFAULT) != 0) {
        std::fprintf(stderr, "harvexa: cannot initialise libcurl\n");
        return kExitFailed;
    }
    int result = Download(argv[1], argv[2]);
    curl_global_cleanup();
    return result;
}
