#pragma once
#include <sys/types.h>

#include <ctime>
#include <set>
#include <string>
#include <vector>

// What the reader needs to run the download program for a missing MP3 file or memo picture,
// without any window: where the program lies, its argument vector, the local and remote names
// of the media, and the URL files that say where the media come from.

// File name of the download program; it lies in the reader's own folder.
extern const char* const kDownloadProgramName;

// `folder` + the program name; a '/' is put between them when `folder` lacks one.
std::string DownloadProgramPath(const std::string& folder);

// The folders the download program is looked for in, in order: the reader's own folder (a build
// folder, or a copy of the reader with its program beside it), then the libexec folder of an
// installed reader, <prefix>/libexec/varnel-reader for a reader in <prefix>/bin.
std::vector<std::string> DownloadProgramFolders(const std::string& ownFolder);

// The argument vector of one download: program, URL, target. Each is one argument, passed to the
// child as it is; nothing goes through a shell, so blanks, quotes and shell characters in a URL
// or path mean nothing special.
std::vector<std::string> DownloadArguments(const std::string& program, const std::string& url,
                                           const std::string& target);

// <base>.mp3
std::string Mp3Path(const std::string& baseName);
// <base>-NNNN.jpg with the memo number written "%04d" (wider numbers keep all their digits).
std::string PicturePath(const std::string& baseName, int memoNo);
// The remote picture ends like the local one: <stem>-NNNN.jpg.
std::string PictureUrl(const std::string& urlStem, int memoNo);
// <base>-Mp3Url.txt and <base>-ImgUrl.txt
std::string Mp3UrlFilePath(const std::string& baseName);
std::string ImgUrlFilePath(const std::string& baseName);

// Tags of the URL files.
extern const char* const kMp3UrlTag;  // "[Mp3]="
extern const char* const kImgUrlTag;  // "[Img]="

enum class UrlFileResult {
    Ok,
    NotOpened,  // the file is missing or unreadable
    Empty,      // it has no first line
    NoTag,      // its first line lacks the tag
};

// Reads the first line of a URL file (at most 999 bytes of it) and takes what follows `tag`
// in it, with trailing white space (the line break included) removed. Text before the tag is
// allowed. `url` is set only when the result is Ok.
UrlFileResult ReadUrlFile(const std::string& path, const std::string& tag, std::string& url);

// What lay at a download's target before the download program ran, so that a failed download
// removes only what the program left: the target when the program made, replaced or wrote it,
// and the hidden names of its pending files (PendingDownloadPrefix) that were not there before.
// A picture that was there and that the program never touched stays.
class DownloadLeftovers {
public:
    DownloadLeftovers() = default;
    // Looks at the target and its folder now, before the program starts.
    explicit DownloadLeftovers(const std::string& target);

    enum class Cleanup {
        Removed,       // nothing of the program's is at the target now (removed, or never made)
        Kept,          // the file that was there before is there unchanged, and stays
        RemoveFailed,  // the program's file at the target could not be removed
    };
    Cleanup RemoveAfterFailure() const;

private:
    struct Identity {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};
    };
    static Identity Look(const std::string& path);
    static bool Same(const Identity& a, const Identity& b);
    std::set<std::string> PendingFiles() const;

    std::string m_target;
    Identity m_before;
    std::set<std::string> m_pendingBefore;
};

// How an attempt to kill the download program ended.
enum class KillOutcome { Killed, BadSignal, AccessDenied, NoProcess, Error };

// The log line for a kill: "Process killed with wxSIGKILL.\n" or
// "Failed to kill process with wxSIGKILL errorcode = <reason>\n".
std::string KillMessage(KillOutcome outcome);
