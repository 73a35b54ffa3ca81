/*
 * Works out the names of files around a recording: where a lesson's MP3 goes, which transcript
 * beside the recording fits it, and what patterns a file dialog shows. The functions share no
 * state and do not call one another. They look at the disk but create or change nothing, so an
 * answer holds only as long as the folder stays as it was. Lookups that fail count as "no such
 * file" and are not reported.
 */
#include "lesson/recording_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include "platform/safe_file.h"

namespace {

bool EndsWithMp3(const std::string& name) {
    if (name.size() < 4) return false;
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".mp3";
}

// Device and inode together identify a file, so a link or another spelling of the path counts as
// the same. False when either path cannot be looked up, such as a sound not made yet.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

std::string LessonSoundPath(const std::string& recording, const std::string& outDir, bool recordingIsMp3) {
    const std::filesystem::path path(recording);
    const std::string name = path.filename().string();
    const std::string dir = !outDir.empty() ? outDir : FolderOf(recording);
    if (recordingIsMp3 && outDir.empty() && EndsWithMp3(name)) return recording;
    const std::string stem = EndsWithMp3(name) ? name.substr(0, name.size() - 4) : path.stem().string();
    const std::string sound = (dir == "/" ? "" : dir) + "/" + stem + ".mp3";
    // A WAV at "/a/talk.mp3" with no `outDir` gives "/a/talk.mp3" above, which is the recording,
    // so "/a/talk-lesson.mp3" is returned. An `outDir` that leads back to the recording's folder
    // is caught too.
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
        // For "talk" a name needs at least ten bytes: "talk.e.srt" passes, "talk.srt" was tried
        // above. The dot in the prefix keeps "talks.en.srt" out.
        if (name.size() <= stem.size() + 5 || name.compare(0, stem.size() + 1, stem + ".") != 0) continue;
        std::string ext = name.substr(name.size() - 4);
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if ((ext == ".srt" || ext == ".vtt") && isFile(it->path())) tagged.push_back(it->path().string());
    }
    // A directory lists its entries in no fixed order; taking the smallest path gives the same
    // choice on each run.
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
