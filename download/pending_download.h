#pragma once
#include <filesystem>
#include <string>

// Where the file system has no unnamed files, the download program gives a file that is still
// arriving a hidden name beside its target: the folder, "/.", the target's file name,
// ".harvexa-" and an ending of its own. A failed download may leave such a name behind (the
// program killed by Cancel cannot remove it); the reader removes it then.
inline std::string PendingDownloadPrefix(const std::string& target) {
    const std::filesystem::path path(target);
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    return (folder / ("." + path.filename().string() + ".harvexa-")).string();
}
