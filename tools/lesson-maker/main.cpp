// varnel-make-lesson: makes a lesson (memo list, voiceprints, script) from a recording, or many.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "lesson/lesson_maker.h"
#include "lesson/word_times_maker.h"
#include "tools/lesson-maker/batch_progress.h"

namespace {

// After Ctrl+C the lesson maker gets this long to stop by itself; one stuck in a file that does
// not answer (a FIFO, a stalled network mount) is not waited for.
constexpr auto kStopGrace = std::chrono::milliseconds(1000);

const char kUsage[] =
    "usage: varnel-make-lesson RECORDING.mp3 [--script TRANSCRIPT.txt] [--out FOLDER]\n"
    "                          [--min S] [--max S] [--target S] [--stream N]\n"
    "       varnel-make-lesson [-j N] RECORDING|FOLDER... [--out FOLDER] [...]\n"
    "       varnel-make-lesson --words LESSON.wmo --script TRANSCRIPT.txt\n"
    "\n"
    "Makes a Varnel reader lesson from a recording: the memo list (RECORDING.wmo), cut at\n"
    "the pauses of the speech, and one voiceprint picture per memo (RECORDING-0000.jpg, ...).\n"
    "The recording may be any audio or video file (MP3, M4A/M4B, AAC, WAV, FLAC, Ogg, Opus,\n"
    "MP4, WebM, MKV, ...), told by its content; a lesson's recording is an MP3, so one is made\n"
    "from any other (mono, variable bit rate for speech) as RECORDING.mp3, or RECORDING-lesson.mp3\n"
    "when that name is the recording itself. The recording is never changed.\n"
    "With a transcript (UTF-8, Shift_JIS or Windows-1252 text, or SRT or WebVTT subtitles) the\n"
    "script is written as RECORDING-EditedScript.txt, every memo shows the sentence it says, found\n"
    "by speech recognition, and RECORDING-Words.txt holds each word's start and end sample. Lines\n"
    "of the transcript that are not said are on no memo and named.\n"
    "\n"
    "Several recordings, or a folder (every recording in it whose lesson is not there yet), make\n"
    "one lesson each, N at a time, each with the subtitles or transcript of its own name beside it\n"
    "(RECORDING.srt, .vtt or .txt), and end with a table of what was made.\n"
    "\n"
    "  --script FILE   the transcript or subtitles of the recording\n"
    "  --stream N      the audio stream to read, numbered as ffprobe lists them (default: the first)\n"
    "  -j, --jobs N    lessons made at a time (default: the number of processors)\n"
    "  --out FOLDER    write the lesson into FOLDER, with a copy of the recording\n"
    "                  (default: next to the recording)\n"
    "  --min S         shortest memo in seconds (default 1.5)\n"
    "  --max S         longest memo in seconds (default 12, at most 60)\n"
    "  --target S      usual memo length in seconds (default 5)\n"
    "  --by-length     place the transcript by its sentences' lengths, without speech\n"
    "                  recognition (quicker; blind to lines that are not said)\n"
    "  --words LESSON  add RECORDING-Words.txt to a lesson made earlier or elsewhere, from\n"
    "                  its recording and the transcript given with --script; the memo list,\n"
    "                  pictures and edited script are left as they are\n"
    "  --help          show this text\n"
    "  --version       show the version\n"
    "\n"
    "Nothing is overwritten: an existing lesson of the same name stops the program. A failure or\n"
    "Ctrl+C leaves no file behind (with several recordings: no lesson half made). Exit status: 0 done\n"
    "(every lesson made), 1 failed (one or more), 2 wrong arguments, 130 cancelled.\n";

// Signals that end the program: Ctrl+C, kill, and the terminal going away.
sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal);
    return set;
}

// Carries on after a short write or an interrupted call. Any other error ends it quietly, as there
// is nowhere left to report it.
void Say(const char* text) {
    // Straight to the descriptor: the worker may hold the stream's lock, blocked on a full pipe.
    for (size_t done = 0, size = std::strlen(text); done < size;) {
        const ssize_t n = write(STDERR_FILENO, text + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
}

// The whole text must be a number above zero: "2.5" passes, while "", "5s", "0" and "-1" are
// refused and leave `out` as it was.
bool ParseSeconds(const char* text, double& out) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // Written as !(v > 0) and not v <= 0, because strtod also reads "nan", for which both
    // comparisons are false.
    if (end == text || *end != '\0' || !(v > 0)) return false;
    out = v;
    return true;
}

// Returns the exit status for wrong arguments, so that main can report and leave in one statement.
int Usage(const std::string& problem) {
    std::fprintf(stderr, "varnel-make-lesson: %s\n%s", problem.c_str(), "Try 'varnel-make-lesson --help'.\n");
    return 2;
}

std::string Clock(double seconds) {
    // Rounding comes before the split into units, so 59.7 becomes 60 and shows as 1:00, never as
    // 0:60. In the same way 3725 shows as 1:02:05.
    const long s = static_cast<long>(seconds + 0.5);
    char buf[32];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

// Takes decimal numbers from 0 to 4096 with nothing after them. The limits also catch the extreme
// values strtol returns on overflow, and they make the cast to int exact. Zero passes here; where
// it makes no sense the caller must refuse it.
bool ParseCount(const char* text, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 0 || v > 4096) return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

// Settles which of three tasks is wanted (one lesson, a batch, or word times for an existing
// lesson), runs it on a worker thread while this thread waits for stop signals, and reports the
// outcome once the worker has ended.
int main(int argc, char** argv) {
    LessonOptions options;
    std::vector<std::string> recordings;
    int jobs = 0;  // 0: not given
    std::string wordsLesson;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves `i` on to the option's value, so the loop does not read it again as an argument.
        // Null when the option comes last. Whatever follows is taken, even if it begins with a
        // dash.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) return nullptr;
            (void)name;
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--version") {
            std::puts("varnel-make-lesson " VARNEL_VERSION);
            return 0;
        } else if (arg == "--by-length") {
            options.placeByLength = true;
        } else if (arg == "--script" || arg == "--out" || arg == "--words") {
            // The nested conditional below picks the string to assign to, so a repeated option
            // replaces its earlier value.
            const char* v = value(arg.c_str());
            if (!v) return Usage(arg + " needs a value");
            (arg == "--script" ? options.transcript : arg == "--out" ? options.outDir : wordsLesson) = v;
        } else if (arg == "--min" || arg == "--max" || arg == "--target") {
            const char* v = value(arg.c_str());
            double seconds = 0;
            if (!v || !ParseSeconds(v, seconds)) return Usage(arg + " needs a number of seconds");
            (arg == "--min" ? options.minSeconds : arg == "--max" ? options.maxSeconds : options.targetSeconds) = seconds;
        } else if (arg == "--stream" || arg == "-j" || arg == "--jobs") {
            const char* v = value(arg.c_str());
            int n = 0;
            // Stream 0 is valid, but a job count must be at least 1, which leaves 0 free to mean
            // that no count was given.
            if (!v || !ParseCount(v, n) || (arg != "--stream" && n < 1)) return Usage(arg + " needs a number");
            (arg == "--stream" ? options.stream : jobs) = n;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Usage("unknown option " + arg);
        } else {
            // A lone "-" also lands here, as a path.
            recordings.push_back(arg);
        }
    }
    if (!wordsLesson.empty()) {
        if (!recordings.empty()) return Usage("--words takes the lesson alone, no recording");
        if (options.transcript.empty()) return Usage("--words needs the transcript (--script)");
        // ParseCount cannot yield -1, so a stream given on the command line always differs from
        // it.
        if (!options.outDir.empty() || options.placeByLength || jobs > 0 || options.stream != -1)
            return Usage("--words writes beside the lesson: --out, --by-length, --jobs and --stream do not apply");
        // Gives the checks below a first entry to work with; AddWordTimes itself is passed
        // wordsLesson.
        recordings.push_back(wordsLesson);
    }
    if (recordings.empty()) return Usage("no recording given");
    std::error_code ec;
    // A single folder is a batch, and so is a single file given with --jobs, even --jobs 1. With
    // `ec`, a path that does not exist counts as no directory instead of throwing.
    const bool batch = wordsLesson.empty() &&
                       (recordings.size() > 1 || jobs > 0 || std::filesystem::is_directory(recordings[0], ec));
    if (batch && !options.transcript.empty())
        return Usage("--script goes with one recording; with several, each takes the transcript of its own name");
    // In a batch this is just the first path, set before the shared options are checked.
    options.recording = recordings[0];
    if (const std::string problem = LessonOptionsProblem(options); !problem.empty()) return Usage(problem);

    // The signals are taken by this thread alone, with sigtimedwait, while another one makes the
    // lesson: a handler could not interrupt an open or a read that never returns, and one installed
    // with SA_RESTART does not even try.
    const sigset_t stops = StopSignals();
    // Must come before the worker starts, because a new thread inherits the mask. With the signals
    // unblocked in the worker, one could be delivered there and end the process by its default
    // action.
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    // A closed pipe on standard error then fails a write instead of killing the program mid-lesson.
    signal(SIGPIPE, SIG_IGN);

    const bool tty = isatty(STDERR_FILENO) != 0;
    // The last percentage printed, -1 before the first. Atomic because the worker writes it while
    // this thread may read it to see whether a progress bar is on the screen.
    std::atomic<int> shown{-1};
    auto progress = [&](double done) {
        const int percent = static_cast<int>(done * 100);
        // Progress that repeats or falls back prints nothing. Off a terminal, a jump from 20 to 47
        // prints 30 and 40 and leaves `shown` at 40, so 50 is the next line due.
        if (percent <= shown) return;
        // Off a terminal every tenth is one line, none skipped however far a step jumps.
        for (int step = tty ? percent : (shown < 0 ? 0 : shown / 10 * 10 + 10); step <= percent; step += tty ? 1 : 10) {
            // The format cuts the string of 40 marks to `filled` and pads the rest with blanks: 25
            // percent gives 10 marks and 30 blanks.
            const int width = 40, filled = step * width / 100;
            std::fprintf(stderr, "%s[%.*s%*s] %3d%%%s", tty ? "\r" : "", filled,
                         "########################################", width - filled, "", step, tty ? "" : "\n");
            shown = step;
        }
        std::fflush(stderr);
    };
    // This thread sets `cancel` and the worker is handed it to watch; `finished` goes the other
    // way.
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
    // The results and batchStatus need no lock: the worker writes them, and this thread reads them
    // only after join.
    LessonResult result;
    WordTimesResult timed;
    const auto started = std::chrono::steady_clock::now();
    int batchStatus = 0;
    std::thread worker([&] {
        if (batch) {
            // hardware_concurrency may return 0 when the number is not known, hence the lower
            // bound of 1 below.
            const int cores = static_cast<int>(std::thread::hardware_concurrency());
            batchStatus = MakeLessonsInBatch(recordings, options, jobs > 0 ? jobs : std::max(cores, 1), cancel);
        } else if (!wordsLesson.empty()) {
            timed = AddWordTimes(wordsLesson, options.transcript, progress, cancel);
        } else {
            result = MakeLesson(options, progress, cancel);
        }
        // Set last, since it ends the waiting loop below.
        finished = true;
    });
    std::chrono::steady_clock::time_point stopAsked{};
    while (!finished) {
        // Each wait lasts at most 50 ms, so the end of the worker and the end of the grace period
        // are both noticed soon without spinning.
        const timespec poll{0, 50 * 1000 * 1000};
        if (sigtimedwait(&stops, nullptr, &poll) > 0) {
            // exchange returns the earlier value, so true means a second signal. Moving stopAsked
            // back by the whole grace period makes the test below pass at once.
            if (cancel.exchange(true)) stopAsked -= kStopGrace;  // asked twice: no more waiting
            else stopAsked = std::chrono::steady_clock::now();
        }
        // `finished` is looked at again because the worker may have ended during the wait; its own
        // result is then reported in the usual way.
        if (cancel && !finished && std::chrono::steady_clock::now() - stopAsked >= kStopGrace) {
            // Has to come before _exit, which runs no destructors that could tidy up.
            DiscardUnfinishedLessons();
            // On a terminal the progress bar ends without a line break, so the message brings one.
            Say(tty && shown >= 0 ? "\nvarnel-make-lesson: cancelled\n" : "varnel-make-lesson: cancelled\n");
            // The worker may be stuck for good, so it is not joined. _exit also leaves the stdio
            // streams unflushed, where exit could block on a lock the worker holds.
            _exit(130);
        }
    }
    worker.join();
    // The batch has already printed its lines and its table.
    if (batch) return batchStatus;
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (tty && shown >= 0) std::fputc('\n', stderr);
    if (!wordsLesson.empty()) {
        if (!timed.ok) {
            const char* hint = timed.existingFile.empty() ? "" : "; remove it to time the words again";
            std::fprintf(stderr, "varnel-make-lesson: %s%s\n", timed.error.c_str(), hint);
            // A failure after a stop signal counts as cancelled. Work that still succeeded is
            // reported as done, with status 0.
            return cancel.load() ? 130 : 1;
        }
        std::fprintf(stderr, "the transcript was read as %s text\n", timed.transcriptEncoding.c_str());
        for (const std::string& line : timed.unspoken)
            std::fprintf(stderr, "not found in the recording: %s\n", line.c_str());
        std::fprintf(stderr, "%d %s timed in %.1f s: %s\n", timed.words, timed.words == 1 ? "word" : "words", took,
                     timed.wordsPath.c_str());
        return 0;
    }
    if (!result.ok) {
        // Unlike the hint for --words, this one can offer --out, which that mode refuses.
        const char* hint = result.existingFile.empty() ? "" : "; remove it or choose another folder with --out";
        std::fprintf(stderr, "varnel-make-lesson: %s%s\n", result.error.c_str(), hint);
        return cancel.load() ? 130 : 1;
    }
    // Warnings and notes accompany a lesson that was made, so the status stays 0.
    if (!result.warning.empty()) std::fprintf(stderr, "varnel-make-lesson: warning: %s\n", result.warning.c_str());
    if (!result.transcriptEncoding.empty())
        std::fprintf(stderr, "the transcript was read as %s text\n", result.transcriptEncoding.c_str());
    for (const std::string& note : result.notes) std::fprintf(stderr, "varnel-make-lesson: %s\n", note.c_str());
    // Text that is not said is on no memo; the user should know which lines those are.
    for (const std::string& line : result.unspoken)
        std::fprintf(stderr, "not found in the recording: %s\n", line.c_str());
    // The first time is the length of the speech, the second how long the work took: 754.8 seconds
    // of speech show as 12:35.
    std::fprintf(stderr, "%s, %s of speech, made in %.1f s: %s\n", MemoCount(result.memos).c_str(),
                 Clock(result.speechSeconds).c_str(), took, result.memoListPath.c_str());
    return 0;
}
