/*
 * Works out the path of a lesson's MP3 by splitting the recording's path into folder and stem, and
 * asks the disk only whether the result is the recording itself.
 */
#include "lesson/lesson_place.h"

#include <sys/stat.h>

#include <cctype>

namespace {

bool EndsWithMp3(const std::string& name) {
    if (name.size() < 4) return false;
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".mp3";
}

// Compares device and inode, so links and other spellings of one path match; a path that stat
// fails on, such as an MP3 not made yet, matches nothing.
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
    // The root folder is dropped here so that "/talk.wav" gives "/talk.mp3", not "//talk.mp3".
    const std::string sound = (dir == "/" ? "" : dir) + "/" + stem + ".mp3";
    if (!recordingIsMp3 && SameFile(sound, recording)) return (dir == "/" ? "" : dir) + "/" + stem + "-lesson.mp3";
    return sound;
}
