#pragma once
#include <optional>
#include <string>

// The running program's executable path (from /proc/self/exe), or nothing when it cannot be had.
std::optional<std::string> OwnExecutablePath();
// Its folder, ending with '/'; the converter and the download program are looked up there first.
std::optional<std::string> OwnDirectory();
