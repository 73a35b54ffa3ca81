#include "lesson/recording_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

namespace {

bool EndsWithMp3(const std::string& name) {
    if (name.size() < 4) return false;
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".mp3";
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

std::string LessonSoundPath(const std::string& recording, const std::string& outDir, bool recordingIsMp3) {
    const size_t slash = recording.rfind('/');
    const std::string name = slash == std::string::npos ? recording : recording.substr(slash + 1);
    const std::string dir = !outDir.empty() ? outDir : slash == std::string::npos ? "." : slash == 0 ? "/" : recording.substr(0, slash);
    if (recordingIsMp3 && outDir.empty() && EndsWithMp3(name)) return recording;
    std::string stem = name;
    if (EndsWithMp3(name)) {
        stem = name.substr(0, name.size() - 4);
    } else if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot != 0) {
        stem = name.substr(0, dot);
    }
    const std::string sound = (dir == "/" ? "" : dir) + "/" + stem + ".mp3";
    if (!recordingIsMp3 && SameFile(sound, recording)) return (dir == "/" ? "" : dir) + "/" + stem + "-lesson.mp3";
    return sound;
}

std::string SameStemTranscript(const std::string& recording) {
    namespace fs = std::filesystem;
    const fs::path path(recording);
    const std::string stem = path.stem().string();
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::error_code ec;
    auto isFile = [&](const fs::path& p) { return fs::is_regular_file(p, ec); };
    for (const char* ext : {".srt", ".vtt", ".SRT", ".VTT"})
        if (isFile(dir / (stem + ext))) return (dir / (stem + ext)).string();
    // Subtitles named with their language: "talk.en.srt".
    std::vector<std::string> tagged;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= stem.size() + 5 || name.compare(0, stem.size() + 1, stem + ".") != 0) continue;
        std::string ext = name.substr(name.size() - 4);
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if ((ext == ".srt" || ext == ".vtt") && isFile(it->path())) tagged.push_back(it->path().string());
    }
    if (!tagged.empty()) return *std::min_element(tagged.begin(), tagged.end());
    for (const char* ext : {".txt", ".TXT"})
        if (isFile(dir / (stem + ext)) && (dir / (stem + ext)) != path) return (dir / (stem + ext)).string();
    return {};
}

std::string RecordingFilePatterns() {
    static const char* const kExtensions[] = {"mp3", "m4a", "m4b", "aac", "mp4", "m4v", "mov", "mkv", "mka", "webm",
                                              "ogg", "oga", "opus", "flac", "wav", "wma", "wmv", "aif", "aiff",
                                              "caf", "wv", "amr", "3gp", "avi", "flv", "mpg", "mpeg", "ts"};
    std::string patterns;
    for (const char* ext : kExtensions) {
        std::string upper = ext;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        patterns += std::string(patterns.empty() ? "" : ";") + "*." + ext + ";*." + upper;
    }
    return patterns;
}
