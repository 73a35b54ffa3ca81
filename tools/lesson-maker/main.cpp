// varnel-make-lesson: makes a lesson (memo list, voiceprints, script) from an MP3 recording.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lesson/lesson_maker.h"

namespace {

std::atomic<bool> g_cancel{false};

void OnInterrupt(int) { g_cancel.store(true); }

const char kUsage[] =
    "usage: varnel-make-lesson RECORDING.mp3 [--script TRANSCRIPT.txt] [--out FOLDER]\n"
    "                          [--min S] [--max S] [--target S]\n"
    "\n"
    "Makes a Varnel reader lesson from an MP3 recording: the memo list (RECORDING.wmo), cut at\n"
    "the pauses of the speech, and one voiceprint picture per memo (RECORDING-0000.jpg, ...).\n"
    "With a transcript (UTF-8 or Shift_JIS text) the script is written as\n"
    "RECORDING-EditedScript.txt and every memo shows the sentences it says.\n"
    "\n"
    "  --script FILE   the transcript of the recording\n"
    "  --out FOLDER    write the lesson into FOLDER, with a copy of the recording\n"
    "                  (default: next to the recording)\n"
    "  --min S         shortest memo in seconds (default 1.5)\n"
    "  --max S         longest memo in seconds (default 12, at most 60)\n"
    "  --target S      usual memo length in seconds (default 5)\n"
    "  --help          show this text\n"
    "  --version       show the version\n"
    "\n"
    "Nothing is overwritten: an existing lesson of the same name stops the program. A failure or\n"
    "Ctrl+C leaves no file behind. Exit status: 0 done, 1 failed, 2 wrong arguments, 130 cancelled.\n";

bool ParseSeconds(const char* text, double& out) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(v > 0)) return false;
    out = v;
    return true;
}

int Usage(const std::string& problem) {
    std::fprintf(stderr, "varnel-make-lesson: %s\n%s", problem.c_str(), "Try 'varnel-make-lesson --help'.\n");
    return 2;
}

std::string Clock(double seconds) {
    const long s = static_cast<long>(seconds + 0.5);
    char buf[32];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    LessonOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) return nullptr;
            (void)name;
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--version") {
            std::puts("varnel-make-lesson 1.0");
            return 0;
        } else if (arg == "--script" || arg == "--out") {
            const char* v = value(arg.c_str());
            if (!v) return Usage(arg + " needs a value");
            (arg == "--script" ? options.transcript : options.outDir) = v;
        } else if (arg == "--min" || arg == "--max" || arg == "--target") {
            const char* v = value(arg.c_str());
            double seconds = 0;
            if (!v || !ParseSeconds(v, seconds)) return Usage(arg + " needs a number of seconds");
            (arg == "--min" ? options.minSeconds : arg == "--max" ? options.maxSeconds : options.targetSeconds) = seconds;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Usage("unknown option " + arg);
        } else if (options.recording.empty()) {
            options.recording = arg;
        } else {
            return Usage("only one recording at a time");
        }
    }
    if (options.recording.empty()) return Usage("no recording given");

    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    const bool tty = isatty(STDERR_FILENO) != 0;
    int shown = -1;
    auto progress = [&](double done) {
        const int percent = static_cast<int>(done * 100);
        if (percent == shown || (!tty && percent % 10 != 0)) return;
        shown = percent;
        const int width = 40, filled = percent * width / 100;
        std::fprintf(stderr, "%s[%.*s%*s] %3d%%%s", tty ? "\r" : "", filled,
                     "########################################", width - filled, "", percent, tty ? "" : "\n");
        std::fflush(stderr);
    };
    const auto started = std::chrono::steady_clock::now();
    const LessonResult result = MakeLesson(options, progress, g_cancel);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (tty && shown >= 0) std::fputc('\n', stderr);
    if (!result.ok) {
        const char* hint = result.existingFile.empty() ? "" : "; remove it or choose another folder with --out";
        std::fprintf(stderr, "varnel-make-lesson: %s%s\n", result.error.c_str(), hint);
        return g_cancel.load() ? 130 : 1;
    }
    if (!result.warning.empty()) std::fprintf(stderr, "varnel-make-lesson: warning: %s\n", result.warning.c_str());
    std::fprintf(stderr, "%d memos, %s of speech, made in %.1f s: %s\n", result.memos,
                 Clock(result.speechSeconds).c_str(), took, result.memoListPath.c_str());
    return 0;
}
