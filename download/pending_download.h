#pragma once
#include <string>

// Where the file system has no unnamed files, the download program gives a file that is still
// arriving a hidden name beside its target: the folder, "/.", the target's file name,
// ".harvexa-" and an ending of its own. A failed download may leave such a name behind (the
// program killed by Cancel cannot remove it); the reader removes it then.
inline std::string PendingDownloadPrefix(const std::string& target) {
    const std::string::size_type slash = target.rfind('/');
    if (slash == std::string::npos) return "./." + target + ".harvexa-";
    return target.substr(0, slash) + "/." + target.substr(slash + 1) + ".harvexa-";
}
