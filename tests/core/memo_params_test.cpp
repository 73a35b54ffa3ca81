/*
 * Checks how settings are read from a memo's text, how bookmarks are loaded and saved, how the
 * names of a lesson's files are derived, and when a lesson counts as having no memo list. Most
 * tests run a table of inputs through one function and compare its result, and where it logs, the
 * exact messages. The file tests work in a temporary directory. Cases there reuse the same names,
 * so each one must replace or remove what the last one left.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "memo/bookmark.h"
#include "memo/lesson_paths.h"
#include "memo/parameter_list.h"
#include "tests/support/guarded_run.h"
#include "tests/support/test_paths.h"

namespace {

using Lines = std::vector<std::string>;

// The key is matched with its brackets and equals sign, and the first match wins, so 8000 beats
// the later 44100. Blanks around the value and a following bracket are dropped, but the rest must
// be one whole number that fits 32 bits: "4 4", "44.1k" and 3000000000 are refused.
TEST(ParameterLookup, Values) {
    const struct {
        const char* text;
        const char* key;
        bool found;
        int32_t value;
    } cases[] = {
        {"[SampleFreq]=44100[TotalLength]=176400", "[SampleFreq]=", true, 44100},
        {"[SampleFreq]=44100   [TotalLength]=176400", "[SampleFreq]=", true, 44100},
        {"[SampleFreq]=  44100[X]=1", "[SampleFreq]=", true, 44100},
        {"[X]=1[ExcutionSize]=88200", "[ExcutionSize]=", true, 88200},
        {"[ExcutionSize]=88200 \n", "[ExcutionSize]=", true, 88200},
        {"[SampleFreq]=8000[SampleFreq]=44100", "[SampleFreq]=", true, 8000},
        {"[SampleFreq]=-1", "[SampleFreq]=", true, -1},
        {"[SampleFreq]=44.1k", "[SampleFreq]=", false, 0},
        {"[SampleFreq]=", "[SampleFreq]=", false, 0},
        {"[SampleFreq]=4 4", "[SampleFreq]=", false, 0},
        {"[SampleFreq]=3000000000", "[SampleFreq]=", false, 0},
        {"[TotalLength]=1", "[SampleFreq]=", false, 0},
        {"SampleFreq=44100", "[SampleFreq]=", false, 0},
    };
    for (const auto& c : cases) {
        int32_t value = 0;
        EXPECT_EQ(LookupParameter(c.text, c.key, value), c.found) << c.text;
        // The table's value has no meaning for a failed lookup, so only the return value is
        // compared there.
        if (c.found) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(ParameterCheck, MessagesForMemoZero) {
    // One problem is reported at a time. The empty text lacks both settings but logs just the
    // total size, which shows that it is checked first. The last case has sound text under number
    // 1 and is still refused, since the parameters must be in memo 0.
    const struct {
        const char* text;
        int number;
        Lines messages;
    } cases[] = {
        {"[SampleFreq]=44100[TotalLength]=176400", 0, {}},
        {"[SampleFreq]=44100", 0, {"mp3 total size not found, parameter list something wrong"}},
        {"[TotalLength]=1", 0, {"mp3 sample freq not found, parameter list something wrong"}},
        {"", 0, {"mp3 total size not found, parameter list something wrong"}},
        {"[SampleFreq]=44100[TotalLength]=176400", 1, {"parameter list not found, something wrong"}},
    };
    for (const auto& c : cases) {
        MemoList params;
        params.push_back(std::make_unique<CArchMemo>());
        params[0]->m_text = c.text;
        params[0]->m_number = c.number;
        MessageLog log;
        CheckParameterList(params, log.sink());
        EXPECT_EQ(log.lines, c.messages) << c.text;
    }
    // Two calls, first with an empty list and then with a null record, but one message in all.
    MemoList params;
    MessageLog log;
    CheckParameterList(params, log.sink());
    params.push_back(nullptr);
    CheckParameterList(params, log.sink());
    EXPECT_EQ(log.lines, Lines{"parameter list not found, something wrong"});
}

TEST(ParameterCheck, ExcutionSize) {
    CArchMemo memo;
    memo.m_text = "[SampleFreq]=44100[ExcutionSize]=88200";
    MessageLog log;
    int32_t samples = 0;
    EXPECT_TRUE(LookupExcutionSize(&memo, samples, log.sink()));
    EXPECT_EQ(samples, 88200);
    memo.m_text = "[SampleFreq]=44100";
    // Text without the key and a null memo both fail, each with a message of its own.
    EXPECT_FALSE(LookupExcutionSize(&memo, samples, log.sink()));
    EXPECT_FALSE(LookupExcutionSize(nullptr, samples, log.sink()));
    EXPECT_EQ(log.lines, (Lines{"ExcutionSize not found, parameter list something wrong",
                                "parameter not found, something wrong"}));
    // Neither failed call touched the output, which still holds the value from the first one.
    EXPECT_EQ(samples, 88200);
}

TEST(Bookmark, LoadsFirstLineAsAMemoNumber) {
    // The number must fill the line apart from blanks and be zero or more. Both a bad number and a
    // file that can't be read return -1, so the message is what tells them apart: a blank line is
    // a wrong number, while an empty file is a failed load.
    const struct {
        std::string bytes;
        int number;
        const char* message;
    } cases[] = {
        {"12\r\n", 12, "bookmark loaded."},
        {"12   \r\n", 12, "bookmark loaded."},
        {"  7\n9\n", 7, "bookmark loaded."},
        {"40", 40, "bookmark loaded."},
        {"0\r\n", 0, "bookmark loaded."},
        {"-3\r\n", -1, "bookmark number, something wrong."},
        {"12a\r\n", -1, "bookmark number, something wrong."},
        {"\r\n", -1, "bookmark number, something wrong."},
        {"99999999999\r\n", -1, "bookmark number, something wrong."},
        // Only 49 characters of the line are read: the rest of the number is cut off.
        {std::string(48, '0') + "1234\r\n", 1, "bookmark loaded."},
        {"", -1, "bookmark load failed."},
    };
    TempDir dir;
    const std::string base = dir.file("story");
    for (const auto& c : cases) {
        // The loader adds "-bookmark.txt" to the base name itself, so callers pass the path
        // without it.
        WriteFileBytes(base + "-bookmark.txt", c.bytes);
        MessageLog log;
        EXPECT_EQ(LoadBookmarkFile(base, log.sink()), c.number) << c.bytes;
        EXPECT_EQ(log.lines, Lines{c.message}) << c.bytes;
    }
    MessageLog log;
    // No bookmark was written under this base name, so a missing file ends like an empty one.
    EXPECT_EQ(LoadBookmarkFile(dir.file("other"), log.sink()), -1);
    EXPECT_EQ(log.lines, Lines{"bookmark load failed."});
}

TEST(Bookmark, WritesOneCrLfLine) {
    TempDir dir;
    MessageLog log;
    EXPECT_TRUE(WriteBookmarkFile(dir.file("story"), 12, log.sink()));
    EXPECT_EQ(ReadFileBytes(dir.file("story-bookmark.txt")), "12\r\n");
    EXPECT_EQ(LoadBookmarkFile(dir.file("story"), log.sink()), 12);
    // The directory "missing" doesn't exist and is not created, so the save fails. The log is
    // shared by all three calls and also proves their order.
    EXPECT_FALSE(WriteBookmarkFile(dir.file("missing/story"), 3, log.sink()));
    EXPECT_EQ(log.lines, (Lines{"bookmark set.", "bookmark loaded.", "bookmark save failed."}));
}

TEST(LessonPaths, CompanionNames) {
    // Only the file name is searched, so "/a.mp3/" survives as a directory. The extension needn't
    // come last: "x.mp3.wav" gives the base "x", and "b.wmo.mp3" is cut at ".wmo" and gets kind 1.
    // Case matters for ".wmo" but not for ".mp3", so "story.WMO" is left whole.
    const struct {
        const char* opened;
        const char* sound;
        const char* base;
        int kind;
    } cases[] = {
        {"/l/story.mp3", "/l/story.mp3", "/l/story", 0},
        {"/l/story.wmo", "/l/story.mp3", "/l/story", 1},
        {"/l/Story.MP3", "/l/Story.MP3", "/l/Story", 0},
        {"/l/story.WMO", "/l/story.WMO", "/l/story.WMO", 0},
        {"/a.wmo/b.wmo", "/a.wmo/b.mp3", "/a.wmo/b", 1},
        {"/a.mp3/b.wmo.mp3", "/a.mp3/b.mp3", "/a.mp3/b", 1},
        {"/l/story", "/l/story", "/l/story", 0},
        {"/l/x.mp3.wav", "/l/x.mp3.wav", "/l/x", 0},
    };
    for (const auto& c : cases) {
        LessonPaths paths = DeriveLessonPaths(c.opened);
        EXPECT_EQ(paths.soundPath, c.sound) << c.opened;
        EXPECT_EQ(paths.baseName, c.base) << c.opened;
        EXPECT_EQ(paths.memoFileKind, c.kind) << c.opened;
    }
}

// The reader offers to make a lesson only when there is no memo list at either name: anything at
// ".wmo", even a file it cannot read, is the user's memo list, and so is a ".txt" unless it is
// read and shows itself to be something else, such as a transcript named like the recording.
TEST(LessonPaths, MemoListMissingOnlyWhenNeitherNameHoldsOne) {
    TempDir dir;
    const std::string memoList = "Ver. 2.51\r\n0\r\n";
    // For a ".txt" the first line that isn't blank decides: a byte order mark and empty lines may
    // come before "Ver.", but "Chapter one" may not. What follows the version line can be damaged
    // or cut off. "fifo" and "dangling" are not file names but pick a special setup in the loop.
    const struct {
        const char* present;  // made beside "Story.MP3" (empty: nothing)
        std::string bytes;
        bool missing;
    } cases[] = {
        {"", "", true},
        {"Story.wmo", "", false},
        {"Story.wmo", "a transcript\n", false},
        {"Story.txt", memoList, false},
        {"Story.txt", "\xEF\xBB\xBF\r\n  \r\nVer. 2.51\r\n7\r\n", false},  // damaged, still a memo list
        {"Story.txt", "Ver. 2.51\r\n3\r\ncut off", false},
        {"Story.txt", "Good morning. Tom walks to the station.\r\n", true},
        {"Story.txt", "\r\n\r\nChapter one\nVer. 2.51\n", true},
        {"Story.txt", "", true},
        {"Story.txt", std::string(100, '\0'), true},
        {"fifo", "", false},
        {"dangling", "", false},
        {"Story-0.wmo", memoList, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.present) + ": " + c.bytes);
        // All cases share one directory, so a file left by the last case would change the answer.
        // Removing a name that isn't there is not an error, and for a link it removes the link
        // itself.
        for (const char* name : {"Story.wmo", "Story.txt", "Story-0.wmo"}) std::filesystem::remove(dir.file(name));
        const std::string present = c.present;
        // The link's target is never made. The case still expects a memo list to be present, so
        // the link itself must count, not what it points to.
        if (present == "dangling")
            std::filesystem::create_symlink(dir.file("gone"), dir.file("Story.wmo"));
        else if (present == "fifo")
            ASSERT_EQ(::mkfifo(dir.file("Story.txt").c_str(), 0644), 0);
        else if (!present.empty())
            WriteFileBytes(dir.file(c.present), c.bytes);
        // Guarded: a look at the ".txt" must not wait on a FIFO.
        const std::optional<std::string> missing =
            RunGuarded([&] { return MemoListMissing(dir.file("Story.MP3")) ? "missing" : "present"; });
        // A guarded run that gives no answer turns into "blocked", which matches neither expected
        // word, so a hang shows up as a failed check.
        EXPECT_EQ(missing.value_or("blocked"), c.missing ? "missing" : "present");
    }
    EXPECT_FALSE(MemoListMissing(dir.file("story.wav")));  // not an MP3: no memo list to look for
}

}  // namespace
