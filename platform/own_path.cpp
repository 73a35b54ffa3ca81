/*
 * Asks the kernel's link to the running program for its path and cuts the folder out of that
 * answer.
 */
#include "platform/own_path.h"

#include <climits>
#include <filesystem>
#include <unistd.h>

std::optional<std::string> OwnExecutablePath() {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return std::nullopt;
    // readlink writes no terminating zero, so the length has to come from n.
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::optional<std::string> OwnDirectory() {
    auto exe = OwnExecutablePath();
    if (!exe) return std::nullopt;
    const std::filesystem::path folder = std::filesystem::path(*exe).parent_path();
    if (folder.empty()) return std::nullopt;
    return (folder / "").string();  // with its slash
}
