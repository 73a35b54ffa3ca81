/*
 * Forks a child that runs a callable under an address-space cap and an alarm, and carries its text
 * back through a pipe. The parent reads to end of file before it waits, so a result larger than
 * the pipe can hold does not block both processes.
 */
#include "tests/support/guarded_run.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

namespace {
long MappedBytes() {
    // The kernel gives VmSize in kB, so a value of 2048 becomes 2097152 bytes; stol skips the
    // padding and stops at the unit.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7)) * 1024;
    return 0;
}

void WriteAll(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}
}  // namespace

std::optional<std::string> RunGuarded(const std::function<std::string()>& work, int seconds, long memoryBytes) {
    int pipe[2];
    if (::pipe(pipe) != 0) return std::nullopt;
    // RLIMIT_AS counts the mappings inherited through the fork as well, so the allowance is added
    // to them.
    const long cap = MappedBytes() + memoryBytes;
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        ::close(pipe[0]);
        rlimit limit{static_cast<rlim_t>(cap), static_cast<rlim_t>(cap)};
        ::setrlimit(RLIMIT_AS, &limit);
        ::signal(SIGALRM, SIG_DFL);
        ::alarm(static_cast<unsigned>(seconds));
        std::string result;
        try {
            result = work();
        } catch (...) {
            ::_exit(2);
        }
        WriteAll(pipe[1], result);
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string result;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipe[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Text that arrived before a failure is dropped.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return result;
}
