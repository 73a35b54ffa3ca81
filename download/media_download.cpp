#include "download/media_download.h"

#include <cstdio>

#include "platform/text_file.h"

const char* const kDownloadProgramName = "harvexa";
const char* const kMp3UrlTag = "[Mp3]=";
const char* const kImgUrlTag = "[Img]=";

namespace {
// URL files are read through a line buffer of this size: a longer first line is cut.
constexpr std::size_t kUrlLineBuffer = 1000;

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
    std::string own = ownFolder;
    while (own.size() > 1 && own.back() == '/') own.pop_back();
    const std::string::size_type slash = own.rfind('/');
    const std::string prefix = slash == std::string::npos ? "." : own.substr(0, slash);
    return {own + "/", prefix + "/libexec/varnel-reader/"};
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

UrlFileResult ReadUrlFile(const std::string& path, const std::string& tag, std::string& url) {
    std::string line;
    {
        TextLineReader reader(path);
        if (!reader.isOpen()) return UrlFileResult::NotOpened;
        if (!reader.readLine(line, kUrlLineBuffer)) return UrlFileResult::Empty;
    }
    return ValueAfterTag(line, tag, url) ? UrlFileResult::Ok : UrlFileResult::NoTag;
}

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
