/*
 * Runs a shell command in a forked child and reports its wall time, processor time and peak
 * memory. Measure wraps the command in /usr/bin/time, takes processor time from wait4, and reads
 * the peak back from a temporary file named by process id. The remaining functions are small
 * helpers for paths, files and machine load.
 */
#include "bench/measure_child.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

std::string Quote(const std::string& s) {
    std::string q = "'";
    // A quote inside closes the string, adds an escaped quote and reopens it: a'b becomes
    // 'a'\''b'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

bool Exists(const std::string& p) {
    struct stat st {};
    return stat(p.c_str(), &st) == 0;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string OwnFolder() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string p(buf, static_cast<size_t>(n));
    return p.substr(0, p.rfind('/'));
}

Child Measure(const std::string& command) {
    Child c;
    const std::string peakFile = "/tmp/lesson-bench-peak-" + std::to_string(getpid());
    const std::string timed = "/usr/bin/time -f %M -o " + Quote(peakFile) + " /bin/sh -c " + Quote(command);
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", timed.c_str(), static_cast<char*>(nullptr));
        // _exit keeps the child from running the parent's exit handlers or flushing its copied
        // stdio buffers.
        _exit(127);
    }
    int status = 0;
    struct rusage ru {};
    if (pid < 0 || wait4(pid, &status, 0, &ru) != pid) return c;
    c.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Includes descendants, provided their own parents waited for them.
    c.cpu = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
    // A missing file reads as an empty string, which gives 0.
    c.maxRssKb = std::atol(ReadAll(peakFile).c_str());
    std::remove(peakFile.c_str());
    c.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return c;
}

std::string LoadAverages() {
    double l[3] = {0, 0, 0};
    if (getloadavg(l, 3) < 0) return "unknown";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f", l[0], l[1], l[2]);
    return buf;
}
