#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <vector>

// Adds the word times (`<stem>-Words.txt`) to a lesson made earlier or elsewhere: the lesson's
// recording, named by its memo list, is aligned to a transcript and the words heard are written
// beside it. Nothing else of the lesson is read or changed (its memo list, pictures and edited
// script stay as they are), and a word times file already there is never replaced.
struct WordTimesResult {
    bool ok = false;
    std::string error;         // one line, set when !ok
    std::string existingFile;  // set when the word times file is there already
    std::string wordsPath;
    std::string transcriptEncoding;
    int words = 0;  // words placed
    // Transcript sentences not found in the recording (UTF-8, one line each): they have no times.
    std::vector<std::string> unspoken;
};

// `lesson`: the memo list (.wmo) or the MP3 of the lesson. May run on any thread; `progress`
// gets the share done (0 to 1) from that thread, and when `cancel` becomes true the work stops
// soon with the error "cancelled", leaving no file behind.
WordTimesResult AddWordTimes(const std::string& lesson, const std::string& transcriptPath,
                             const std::function<void(double fractionDone)>& progress,
                             const std::atomic<bool>& cancel);
