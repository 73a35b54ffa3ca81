#include "platform/own_path.h"

#include <climits>
#include <unistd.h>

std::optional<std::string> OwnExecutablePath() {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::optional<std::string> OwnDirectory() {
    auto exe = OwnExecutablePath();
    if (!exe) return std::nullopt;
    auto slash = exe->rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    return exe->substr(0, slash + 1);
}
