/*
 * Builds the names and arguments of a download, reads its address from a URL file, and cleans up
 * when it fails. The cleanup compares two looks at the disk: constructing a DownloadLeftovers
 * records the target and the pending files, and RemoveAfterFailure looks again and removes what is
 * new or changed. An object built after the program has started would take the program's own files
 * for old ones.
 */
#include "download/media_download.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "download/pending_download.h"
#include "platform/text_file.h"

const char* const kDownloadProgramName = "harvexa";
const char* const kMp3UrlTag = "[Mp3]=";
const char* const kImgUrlTag = "[Img]=";

namespace {
// URL files are read through a line buffer of this size: a longer first line is cut.
constexpr std::size_t kUrlLineBuffer = 1000;

// Memo 7 gives "-0007.jpg" and 12345 gives "-12345.jpg"; 32 bytes hold any int.
std::string MemoNumberSuffix(int memoNo) {
    char number[32];
    std::snprintf(number, sizeof number, "-%04d.jpg", memoNo);
    return number;
}
}  // namespace

std::string DownloadProgramPath(const std::string& folder) {
    if (folder.empty() || folder.back() == '/') return folder + kDownloadProgramName;
    return folder + "/" + kDownloadProgramName;
}

std::vector<std::string> DownloadProgramFolders(const std::string& ownFolder) {
    // Trailing slashes go first because the parent of "/usr/bin/" is "/usr/bin", which would put
    // libexec under bin instead of "/usr".
    std::string own = ownFolder;
    while (own.size() > 1 && own.back() == '/') own.pop_back();
    std::filesystem::path prefix = std::filesystem::path(own).parent_path();
    // A bare relative folder such as "bin" has an empty parent, which stands for the current
    // directory.
    if (prefix.empty()) prefix = ".";
    return {own + "/", (prefix / "libexec/varnel-reader/").string()};
}

std::vector<std::string> DownloadArguments(const std::string& program, const std::string& url,
                                           const std::string& target) {
    return {program, url, target};
}

std::string Mp3Path(const std::string& baseName) { return baseName + ".mp3"; }

std::string PicturePath(const std::string& baseName, int memoNo) {
    return baseName + MemoNumberSuffix(memoNo);
}

std::string PictureUrl(const std::string& urlStem, int memoNo) {
    return urlStem + MemoNumberSuffix(memoNo);
}

std::string Mp3UrlFilePath(const std::string& baseName) { return baseName + "-Mp3Url.txt"; }
std::string ImgUrlFilePath(const std::string& baseName) { return baseName + "-ImgUrl.txt"; }

// Only the first line counts: a tag further down still gives NoTag.
UrlFileResult ReadUrlFile(const std::string& path, const std::string& tag, std::string& url) {
    std::string line;
    {
        TextLineReader reader(path);
        if (!reader.isOpen()) return UrlFileResult::NotOpened;
        if (!reader.readLine(line, kUrlLineBuffer)) return UrlFileResult::Empty;
    }
    return ValueAfterTag(line, tag, url) ? UrlFileResult::Ok : UrlFileResult::NoTag;
}

// PendingFiles() reads m_target, so m_target must stay declared before m_pendingBefore.
DownloadLeftovers::DownloadLeftovers(const std::string& target)
    : m_target(target), m_before(Look(target)), m_pendingBefore(PendingFiles()) {}

// lstat describes a symbolic link itself, so a dangling link still exists here. Any lstat failure,
// not just a missing file, reads as absent.
DownloadLeftovers::Identity DownloadLeftovers::Look(const std::string& path) {
    Identity identity;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return identity;
    identity.exists = true;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = info.st_size;
    identity.modified = info.st_mtim;
    identity.changed = info.st_ctim;
    return identity;
}

// The change time also reveals a rewrite that kept the size and put the old modification time
// back.
bool DownloadLeftovers::Same(const Identity& a, const Identity& b) {
    auto equal = [](const timespec& x, const timespec& y) { return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec; };
    return a.exists == b.exists && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           equal(a.modified, b.modified) && equal(a.changed, b.changed);
}

std::set<std::string> DownloadLeftovers::PendingFiles() const {
    std::set<std::string> found;
    if (m_target.empty()) return found;
    const std::string prefix = PendingDownloadPrefix(m_target);
    const std::filesystem::path folder = std::filesystem::path(prefix).parent_path();
    // With an error code the scan does not throw: a folder that can't be read ends it with the
    // names found so far.
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string path = (folder / it->path().filename()).string();
        if (path.compare(0, prefix.size(), prefix) == 0) found.insert(path);
    }
    return found;
}

// New pending files go first, whatever becomes of the target. A default-constructed object has an
// empty target, so nothing is deleted and the result is Removed.
DownloadLeftovers::Cleanup DownloadLeftovers::RemoveAfterFailure() const {
    for (const std::string& pending : PendingFiles())
        if (!m_pendingBefore.count(pending)) ::unlink(pending.c_str());
    const Identity now = Look(m_target);
    if (!now.exists) return Cleanup::Removed;
    if (m_before.exists && Same(now, m_before)) return Cleanup::Kept;
    std::error_code error;
    std::filesystem::remove(m_target, error);
    // symlink_status does not follow links, so a dangling link left behind is not mistaken for a
    // removed target.
    const bool gone = !error && !std::filesystem::exists(std::filesystem::symlink_status(m_target));
    return gone ? Cleanup::Removed : Cleanup::RemoveFailed;
}

// Each outcome either returns or sets `reason`; a new one needs its own case, or a null pointer
// would reach the string concatenation.
std::string KillMessage(KillOutcome outcome) {
    const char* reason = nullptr;
    switch (outcome) {
    case KillOutcome::Killed: return "Process killed with wxSIGKILL.\n";
    case KillOutcome::BadSignal: reason = "signal not supported"; break;
    case KillOutcome::AccessDenied: reason = "permission denied"; break;
    case KillOutcome::NoProcess: reason = "no such process"; break;
    case KillOutcome::Error: reason = "unspecified error"; break;
    }
    return std::string("Failed to kill process with wxSIGKILL errorcode = ") + reason + "\n";
}
