// Whatever lies at a companion file's name, its reader neither blocks nor reads without end:
// a FIFO without a writer (open() would wait for one for good) and a device that never ends
// read as a file that is not there, or are refused with their own reason. Nor does the bookmark's
// writer wait for a FIFO's reader.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <set>

#include "download/media_download.h"
#include "canvas/picture_header.h"
#include "lesson/lesson_maker.h"
#include "lesson/transcript.h"
#include "memo/bookmark.h"
#include "memo/memo_file.h"
#include "platform/regular_file.h"
#include "platform/text_file.h"
#include "scripts/script_routine.h"
#include "scripts/script_source.h"
#include "tests/support/guarded_run.h"
#include "tests/support/test_paths.h"

namespace {

std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += (out.empty() ? "" : " | ") + line;
    return out;
}

// Puts something that is not a regular file at `path`.
using NotRegularMaker = std::function<void(const std::string& path)>;
const struct {
    const char* kind;
    NotRegularMaker make;
} kNotRegular[] = {
    {"FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }},
    {"device", [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); }},
    {"folder", [](const std::string& path) { std::filesystem::create_directory(path); }},
};

TEST(CompanionFiles, ReadersNeitherBlockNorReadWithoutEndOnFilesThatAreNotRegular) {
    const struct {
        const char* reader;
        const char* file;  // beside the lesson "story"
        std::function<std::string(const std::string& base)> read;
        const char* expected;  // what the reader says; "<file>" stands for the file's path
    } cases[] = {
        {"bookmark", "story-bookmark.txt",
         [](const std::string& base) {
             MessageLog log;
             const int number = LoadBookmarkFile(base, log.sink());
             return std::to_string(number) + " " + Joined(log.lines);
         },
         "-1 bookmark load failed."},
        {"bookmark save", "story-bookmark.txt",
         [](const std::string& base) {
             MessageLog log;
             const bool written = WriteBookmarkFile(base, 3, log.sink());
             return std::to_string(written) + " " + Joined(log.lines);
         },
         "0 bookmark save failed."},
        {"script kind", "story-ScriptUrl.txt",
         [](const std::string& base) {
             MessageLog log;
             const ScriptKindInfo info = ReadScriptKindFile(base, log.sink());
             return std::to_string(info.kind) + " " + Joined(log.lines);
         },
         "0 not exist, url file for script"},
        {"script lines", "story-EditedScript.txt",
         [](const std::string& base) {
             MessageLog log;
             std::vector<std::string> lines;
             LoadScriptLines(base, nullptr, log.sink(), ScriptEnvironment{}, lines);
             return std::to_string(lines.size()) + " " + Joined(log.lines);
         },
         "0 not exist, url file for script"},
        {"mp3 url file", "story-Mp3Url.txt",
         [](const std::string& base) {
             std::string url;
             return std::to_string(static_cast<int>(ReadUrlFile(Mp3UrlFilePath(base), "[Mp3]=", url)));
         },
         "1"},
        {"memo list import", "story.txt",
         [](const std::string& base) {
             MessageLog log;
             MemoList params, priorities;
             GroupList groups;
             ReadMemoListFile(base + ".mp3", 0, params, priorities, groups, log.sink());
             return Joined(log.lines);
         },
         "memo list read failed."},
        {"picture header", "story-0000.jpg",
         [](const std::string& base) { return ReadPictureHeaderSize(PicturePath(base, 0)) ? "size" : "none"; },
         "none"},
        {"readable check", "story.mp3",
         [](const std::string& base) { return FileReadable(base + ".mp3") ? "readable" : "not readable"; },
         "not readable"},
        {"transcript", "story.txt",
         [](const std::string& base) {
             Transcript transcript;
             std::string error;
             return LoadTranscript(base + ".txt", transcript, error) ? "read" : error;
         },
         "the transcript <file> is not a regular file"},
        {"lesson maker's transcript", "talk.txt",
         [](const std::string& base) {
             WriteFileBytes(base + ".mp3", "not looked at");
             LessonOptions options;
             options.recording = base + ".mp3";
             options.transcript = std::filesystem::path(base).parent_path().string() + "/talk.txt";
             std::atomic<bool> cancel{false};
             return MakeLesson(options, nullptr, cancel).error;
         },
         "the transcript <file> is not a regular file"},
        {"lesson maker's recording", "story.mp3",
         [](const std::string& base) {
             LessonOptions options;
             options.recording = base + ".mp3";
             std::atomic<bool> cancel{false};
             return MakeLesson(options, nullptr, cancel).error;
         },
         "<file> is not a regular file"},
    };
    for (const auto& c : cases) {
        for (const auto& kind : kNotRegular) {
            // A folder is the maker's own case ("is a folder") and reads as nothing elsewhere.
            if (std::string(kind.kind) == "folder" && std::string(c.reader) == "lesson maker's recording") continue;
            SCOPED_TRACE(std::string(c.reader) + " on a " + kind.kind);
            TempDir dir;
            const std::string path = dir.file(c.file);
            kind.make(path);
            const std::optional<std::string> said = RunGuarded([&] { return c.read(dir.file("story")); }, 5);
            if (!said) {
                ADD_FAILURE() << "blocked, ran out of memory or crashed";
                continue;
            }
            std::string expected = c.expected;
            ReplaceAll(expected, "<file>", path);
            if (std::string(kind.kind) == "folder" && std::string(c.reader).find("transcript") != std::string::npos)
                expected = "the transcript " + path + " is not a regular file";
            EXPECT_EQ(*said, expected);
        }
    }
}

// A transcript larger than the limit is refused before it is read (the file here is sparse:
// reading it would take the limit in memory); one at the limit is read.
TEST(CompanionFiles, TranscriptLargerThanTheLimitIsRefusedUnread) {
    TempDir dir;
    const std::string path = dir.file("talk.txt");
    const struct {
        std::uint64_t size;
        std::uint64_t limit;
        const char* expected;  // empty: read
    } cases[] = {
        {kMaxTranscriptBytes + 1, kMaxTranscriptBytes, "is larger than 16 MB, too large for a transcript"},
        {20, 19, "is larger than 19 bytes, too large for a transcript"},
        {20, 20, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        WriteFileBytes(path, "Tom walks. He sings.");  // 20 bytes
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.size)), 0);
        const std::optional<std::string> said = RunGuarded(
            [&] {
                Transcript transcript;
                std::string error;
                return LoadTranscript(path, transcript, error, c.limit) ? std::to_string(transcript.sentences.size())
                                                                        : error;
            },
            10, 64L * 1024 * 1024);
        ASSERT_TRUE(said.has_value());
        if (*c.expected)
            EXPECT_EQ(*said, "the transcript " + path + " " + c.expected);
        else
            EXPECT_EQ(*said, "2");
    }
}

// The lesson maker's command with a transcript that is no file of text: refused at once, with
// the reason, before the recording is looked at. It runs with a time limit and far less memory
// than reading /dev/zero to its end would take.
TEST(CompanionFiles, MakerCommandRefusesATranscriptThatIsNoTextFile) {
    TempDir dir;
    WriteFileBytes(dir.file("talk.mp3"), "not looked at");
    ASSERT_EQ(::mkfifo(dir.file("fifo.txt").c_str(), 0644), 0);
    WriteFileBytes(dir.file("huge.txt"), "");
    ASSERT_EQ(::truncate(dir.file("huge.txt").c_str(), static_cast<off_t>(kMaxTranscriptBytes + 1)), 0);
    const struct {
        std::string script;
        const char* says;
    } cases[] = {
        {"/dev/zero", "the transcript /dev/zero is not a regular file"},
        {dir.file("fifo.txt"), "is not a regular file"},
        {dir.file("huge.txt"), "is larger than 16 MB, too large for a transcript"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const std::string log = dir.file("log");
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer reserves terabytes of address space for its shadow, which ulimit -v
        // forbids; its own cap on resident memory stands in.
        const std::string memoryCap = "export ASAN_OPTIONS=\"$ASAN_OPTIONS:hard_rss_limit_mb=1024\"; ";
#else
        const std::string memoryCap = "ulimit -v 1048576; ";
#endif
        const std::string command = memoryCap + "timeout -s KILL 20 '" + BinPath("varnel-make-lesson") + "' '" +
                                    dir.file("talk.mp3") + "' --script '" + c.script + "' >'" + log + "' 2>&1";
        const int rc = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(rc));
        EXPECT_EQ(WEXITSTATUS(rc), 1) << "137: killed by the time limit";
        const std::string said = ReadFileBytes(log);
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
    EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"fifo.txt", "huge.txt", "log", "talk.mp3"}));
}

// The open stays usable as an ordinary blocking file once it is known to be regular.
TEST(CompanionFiles, RegularFileIsReadWholeAndSaysWhatElseItFound) {
    TempDir dir;
    WriteFileBytes(dir.file("a"), std::string(200000, 'x'));
    std::string bytes;
    EXPECT_EQ(ReadRegularFile(dir.file("a"), 200000, bytes), FileReadResult::Ok);
    EXPECT_EQ(bytes.size(), 200000u);
    EXPECT_EQ(ReadRegularFile(dir.file("a"), 199999, bytes), FileReadResult::TooLarge);
    EXPECT_TRUE(bytes.empty());
    int error = 0;
    EXPECT_EQ(ReadRegularFile(dir.file("missing"), 10, bytes, &error), FileReadResult::CannotOpen);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(ReadRegularFile(dir.path(), 10, bytes, &error), FileReadResult::NotRegular);
    EXPECT_EQ(error, EISDIR);
    EXPECT_TRUE(ReadRegularFileHead(dir.file("a"), 10, bytes));
    EXPECT_EQ(bytes, std::string(10, 'x'));
}

}  // namespace
