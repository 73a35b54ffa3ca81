#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <vector>

// Makes a lesson from a recording: the memo list (memos cut at the pauses of the speech), one
// voiceprint picture per memo and, when a transcript is given, the edited script with each memo
// pointing at its sentences. The recording is decoded as it is read, so memory does not grow with
// its length. Everything is written under temporary names and moved into place at the end: a
// failure or a cancel leaves no file behind.
struct LessonOptions {
    std::string recording;   // any audio or video file; an MP3 becomes the lesson's recording as it is
    int stream = -1;         // the audio stream to read (ffprobe's number); -1: the first one
    std::string transcript;  // UTF-8 or code page 932 text; empty: a lesson without script
    // Empty: next to the recording; otherwise the recording (or the MP3 made from it) is put there.
    std::string outDir;
    double minSeconds = 1.5;
    double maxSeconds = 12;
    double targetSeconds = 5;
    // Place the transcript's sentences by their spoken length alone, without recognising the
    // speech: quicker, but blind to text that is not said and speech that is not written.
    bool placeByLength = false;
    // A long MP3's later part is decoded by a second decoder on a thread of its own, beside the
    // first; the lesson is the same either way.
    bool twoDecoders = true;
};

struct LessonResult {
    bool ok = false;
    std::string error;         // one line, set when !ok
    // One line, set when the lesson was made but the recording decoded to less than its header
    // announces (damaged, or cut short): the lesson covers what could be decoded.
    std::string warning;
    // Set when the lesson would replace this file (error "<file> already exists"): the caller
    // says how its user chooses another place.
    std::string existingFile;
    int memos = 0;
    double speechSeconds = 0;  // total length of the memos
    int placedSentences = 0;   // transcript sentences on a memo
    int unspokenLines = 0;     // transcript lines that no memo says (not found, or subtitles past the recording's end)
    std::string soundPath;     // the lesson's MP3: open this (or memoListPath) in the reader
    std::string memoListPath;
    std::string wordsPath;     // the word times, when the transcript was placed by what is said
    std::string transcriptEncoding;  // how the transcript was read, e.g. "UTF-8"
    // Transcript sentences not found in the recording (UTF-8, one line each): on no memo.
    std::vector<std::string> unspoken;
    // Other things the user should know (one line each), e.g. why the script was placed by length.
    std::vector<std::string> notes;
};

// Empty when the memo lengths make sense, else what is wrong with them (one line).
std::string LessonOptionsProblem(const LessonOptions& options);

// "1 memo", "12 memos": how the maker's messages count a lesson's memos.
std::string MemoCount(int memos);

// May run on any thread. `progress` is called from that thread with the share done (0 to 1);
// when `cancel` becomes true the work stops soon, cleans up and gives an error "cancelled".
LessonResult MakeLesson(const LessonOptions& options,
                        const std::function<void(double fractionDone)>& progress,
                        const std::atomic<bool>& cancel);

// For a caller that has to end the process now and cannot wait for a MakeLesson stuck in a file
// that does not answer (a stalled network mount): removes the work folders and the new output
// folders of every lesson still being made in this process. Those MakeLesson calls then fail;
// the caller is expected to exit right after.
void DiscardUnfinishedLessons();
