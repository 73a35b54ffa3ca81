#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "settings/settings_file.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using Entries = std::vector<SettingsEntry>;

// What the reader and the toolkit write reads back as written; a damaged line is skipped and
// counted while the lines around it still count.
TEST(SettingsFile, ParseTakesOnlyWhatIsSure) {
    struct Case {
        const char* name;
        std::string text;
        Entries entries;
        int damaged;
    };
    const Case cases[] = {
        {"as the reader writes it",
         "[Playback]\nSpeed=80\nDrillRepeats=3\n[RecentLessons]\nfile1=/home/a/b c.wmo\n",
         {{"Playback", "Speed", "80"}, {"Playback", "DrillRepeats", "3"}, {"RecentLessons", "file1", "/home/a/b c.wmo"}},
         0},
        {"a key without a name", "[Playback]\n=5\nSpeed=90\n", {{"Playback", "Speed", "90"}}, 1},
        {"CR LF, a byte order mark, comments, blanks around '='",
         "\xEF\xBB\xBF# mine\r\n; also mine\r\n\r\n[Playback]  ; speed\r\n  Speed = 70\r\n",
         {{"Playback", "Speed", "70"}},
         0},
        {"root entries, nested groups",
         "top=1\n[A/B]\nk=2\n",
         {{"", "top", "1"}, {"A/B", "k", "2"}},
         0},
        {"the toolkit's escapes and quotes",
         "[G]\na=x\\ty\\\\z\nb=\" lead\\\"q\\\"\"\nc=mid\"quote\nd=\ne=\\n\n",
         {{"G", "a", "x\ty\\z"}, {"G", "b", " lead\"q\""}, {"G", "c", "mid\"quote"}, {"G", "d", ""}, {"G", "e", "\n"}},
         0},
        {"bad escapes and quotes",
         "[G]\na=x\\q\nb=x\\\nc=\"open\nd=\"a\"b\"\ne=\"esc\\\"\nok=1\n",
         {{"G", "ok", "1"}},
         5},
        {"names that are not ours",
         "[]\nx=1\n[A//B]\ny=2\n[ok]\nwith space=3\n!immutable=4\n.dot=5\nz=6\n",
         {{"ok", "z", "6"}},
         7},
        {"junk after a header, an unclosed header", "[A] junk\nx=1\n[B\ny=2\n[C]\nz=3\n", {{"C", "z", "3"}}, 4},
        {"a repeat counts once, groups and keys regardless of case",
         "[Playback]\nSpeed=80\n[playback]\nspeed=60\nDrillRepeats=2\n",
         {{"Playback", "Speed", "80"}, {"Playback", "DrillRepeats", "2"}},
         1},
        {"not UTF-8, NUL, a lone CR",
         "[G]\na=\xFF\xFE\nb=x\0y\nc=x\ry\nd=\xC3\xA9\n"s,
         {{"G", "d", "\xC3\xA9"}},
         3},
        {"random bytes", "\x8F\x01=\x9A[\xFF]\n\x00\x00\n]]==["s, {}, 3},
        {"the last line without its LF", "[G]\nk=v", {{"G", "k", "v"}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SettingsText parsed = ParseSettingsText(c.text);
        EXPECT_EQ(parsed.entries, c.entries);
        EXPECT_EQ(parsed.damagedLines, c.damaged);
    }
}

// A group keeps the spelling it was first seen with, a parent that of its own first sight: the
// toolkit would merge them so.
TEST(SettingsFile, GroupsAreSpelledAsFirstSeen) {
    const SettingsText parsed = ParseSettingsText("[A/b]\nx=1\n[a]\ny=2\n[a/B/c]\nz=3\n");
    EXPECT_EQ(parsed.entries, (Entries{{"A/b", "x", "1"}, {"A", "y", "2"}, {"A/b/c", "z", "3"}}));
}

// Whatever sits at the path, reading returns at once; only a missing file is no problem.
TEST(SettingsFile, ReadRefusesWhatIsNotASmallRegularFile) {
    TempDir dir;
    EXPECT_EQ(ReadSettingsFile(dir.file("missing.conf")).problem, "");

    WriteFileBytes(dir.file("ok.conf"), "[G]\nk=v\n");
    const SettingsFileRead ok = ReadSettingsFile(dir.file("ok.conf"));
    EXPECT_EQ(ok.problem, "");
    EXPECT_EQ(ok.bytes, "[G]\nk=v\n");

    ASSERT_EQ(0, ::mkfifo(dir.file("fifo.conf").c_str(), 0600));  // nobody ever writes to it
    EXPECT_EQ(ReadSettingsFile(dir.file("fifo.conf")).problem, dir.file("fifo.conf") + " is not a regular file");
    fs::create_directory(dir.file("dir.conf"));
    EXPECT_EQ(ReadSettingsFile(dir.file("dir.conf")).problem, dir.file("dir.conf") + " is not a regular file");
    WriteFileBytes(dir.file("big.conf"), std::string(kMaxSettingsBytes + 1, '#'));
    const SettingsFileRead big = ReadSettingsFile(dir.file("big.conf"));
    EXPECT_EQ(big.problem, dir.file("big.conf") + " is larger than 1 MB");
    EXPECT_TRUE(big.bytes.empty());
    WriteFileBytes(dir.file("config"), "");  // a file where the folder should be
    EXPECT_EQ(ReadSettingsFile(dir.file("config/x.conf")).problem,
              "cannot read " + dir.file("config/x.conf") + ": Not a directory");
}

TEST(SettingsFile, WriteReplacesInOneStepOrLeavesAllAsItWas) {
    TempDir dir;
    // The folder is made when missing; a new file is its owner's only.
    const std::string path = dir.file("config/varnel-reader.conf");
    std::string error;
    ASSERT_TRUE(WriteSettingsFile(path, "[G]\nk=1\n", error)) << error;
    EXPECT_EQ(ReadFileBytes(path), "[G]\nk=1\n");
    struct stat st {};
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A replaced file keeps its mode; nothing else is left in the folder.
    ASSERT_EQ(0, ::chmod(path.c_str(), 0640));
    ASSERT_TRUE(WriteSettingsFile(path, "[G]\nk=2\n", error)) << error;
    EXPECT_EQ(ReadFileBytes(path), "[G]\nk=2\n");
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(FilesIn(dir.file("config")), std::set<std::string>{"varnel-reader.conf"});

    // A folder at the file's path, a file at the folder's: why, and nothing left behind.
    fs::create_directory(dir.file("taken.conf"));
    EXPECT_FALSE(WriteSettingsFile(dir.file("taken.conf"), "x", error));
    EXPECT_EQ(error, "cannot write " + dir.file("taken.conf") + ": Is a directory");
    EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"config", "taken.conf"}));
    WriteFileBytes(dir.file("file"), "");
    EXPECT_FALSE(WriteSettingsFile(dir.file("file/sub/x.conf"), "x", error));
    EXPECT_EQ(error.rfind("cannot make " + dir.file("file/sub") + ": ", 0), 0u) << error;
}

}  // namespace
