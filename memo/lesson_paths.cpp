#include "memo/lesson_paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "memo/memo_file.h"
#include "platform/regular_file.h"

namespace {
// Enough of a ".txt" to find its first line that is not blank.
constexpr std::size_t kMemoListHeadBytes = 64 * 1024;

std::string AsciiLower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return s;
}
}  // namespace

LessonPaths DeriveLessonPaths(const std::string& openedPath) {
    LessonPaths paths;
    paths.soundPath = openedPath;
    std::string::size_type wmo = openedPath.rfind(".wmo");
    if (wmo != std::string::npos) {
        paths.memoFileKind = 1;
        paths.soundPath = openedPath.substr(0, wmo) + ".mp3";
    }
    if (!MemoListStem(paths.soundPath, paths.baseName)) paths.baseName = paths.soundPath;
    return paths;
}

bool MemoListStem(const std::string& soundPath, std::string& stem) {
    // Lower-casing ASCII only keeps the byte positions of the original path.
    std::string::size_type mp3 = AsciiLower(soundPath).rfind(".mp3");
    if (mp3 == std::string::npos) return false;
    stem = soundPath.substr(0, mp3);
    return true;
}

bool MemoListMissing(const std::string& soundPath) {
    std::string stem;
    if (!MemoListStem(soundPath, stem)) return false;
    struct stat st {};
    // Anything at either name, even one that cannot be read, is a memo list the user has; only
    // a ".txt" that is read and shows itself to be something else (a transcript) is none.
    if (lstat((stem + ".wmo").c_str(), &st) == 0 || errno != ENOENT) return false;
    if (lstat((stem + ".txt").c_str(), &st) != 0) return errno == ENOENT;
    std::string head;
    return ReadRegularFileHead(stem + ".txt", kMemoListHeadBytes, head) && !LooksLikeMemoList(head);
}
