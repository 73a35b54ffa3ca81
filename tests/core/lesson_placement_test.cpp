#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "lesson/lesson_maker.h"
#include "scripts/script_refs.h"
#include "tests/support/lesson_memos.h"
#include "tests/support/read_recording.h"
#include "tests/support/test_paths.h"
#include "words/word_study.h"

namespace {

struct PlacedMemo {
    int64_t start = 0;
    int64_t end = 0;
    std::string text;  // the script its references select, pieces joined by spaces
};

std::vector<std::string> ScriptLines(const std::string& file) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < file.size();) {
        const size_t end = file.find("\r\n", at);
        if (end == std::string::npos) break;
        lines.push_back(file.substr(at, end - at) + "\n");
        at = end + 2;
    }
    return lines;
}

std::vector<PlacedMemo> ReadMemos(const std::string& soundPath, const std::vector<std::string>& script) {
    std::vector<LessonMemo> read;
    EXPECT_TRUE(ReadLessonMemos(soundPath, read));
    std::vector<PlacedMemo> memos;
    for (const LessonMemo& r : read) {
        PlacedMemo m;
        m.start = r.start;
        m.end = r.start + r.length;
        for (const std::string& e : r.entries)
            if (!e.empty()) m.text += " " + ScriptExcerpt(e, script);
        memos.push_back(m);
    }
    return memos;
}

// A lesson from a read recording as learners have them: a jingle before the speech, a title and
// a chapter line nobody reads, one sentence said but missing from the transcript, and a closing
// line that is not said either.
class LessonPlacementTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new TempDir;
        s_rec = new ReadRecording;
        ReadPlan plan;
        plan.jingleSeconds = 2.5;
        std::string error;
        s_made = MakeReadRecording(plan, s_dir->file("chapter.mp3"), *s_rec, error);
        const auto u = ReadUtterances();
        WriteFileBytes(s_dir->file("chapter.txt"), "Sense and Sensibility\n\nChapter 2\n\n" + u[0].text + "\n" + u[2].text +
                                                       " " + u[3].text + "\n" + u[4].text +
                                                       "\n\nThank you for listening to this recording.\n");
    }
    static void TearDownTestSuite() {
        delete s_rec;
        delete s_dir;
    }
    void SetUp() override { ASSERT_TRUE(s_made) << "sox, lame or pocketsphinx-testdata missing"; }

    static TempDir* s_dir;
    static ReadRecording* s_rec;
    static bool s_made;
    TempDir m_out;

    // The chapter, with or without its transcript, made into a lesson in this test's folder.
    LessonOptions Chapter(bool withTranscript) const {
        LessonOptions o;
        o.recording = s_dir->file("chapter.mp3");
        if (withTranscript) o.transcript = s_dir->file("chapter.txt");
        o.outDir = m_out.file("lesson");
        return o;
    }
};
TempDir* LessonPlacementTest::s_dir = nullptr;
ReadRecording* LessonPlacementTest::s_rec = nullptr;
bool LessonPlacementTest::s_made = false;

TEST_F(LessonPlacementTest, EverySaidSentenceOnItsMemoAndNothingUnsaidShown) {
    LessonOptions o = Chapter(true);
    std::atomic<bool> cancel{false};
    const LessonResult r = MakeLesson(o, nullptr, cancel);
    ASSERT_TRUE(r.ok) << r.error;
    const std::vector<std::string> unspoken = {"Sense and Sensibility", "Chapter 2", "Thank you for listening to this recording."};
    EXPECT_EQ(r.unspoken, unspoken);

    const std::vector<std::string> script = ScriptLines(ReadFileBytes(m_out.file("lesson/chapter-EditedScript.txt")));
    const std::vector<PlacedMemo> memos = ReadMemos(r.soundPath, script);
    const auto u = ReadUtterances();
    for (const PlacedMemo& m : memos)
        for (const std::string& line : unspoken) EXPECT_EQ(m.text.find(line), std::string::npos) << m.text;
    // Each said sentence on exactly one memo, the one that plays all of it.
    const struct {
        int utterance;
        int part;
    } said[] = {{0, 1}, {2, 3}, {3, 4}, {4, 5}};
    for (const auto& s : said) {
        SCOPED_TRACE(u[s.utterance].text);
        int on = 0;
        for (const PlacedMemo& m : memos) {
            if (m.text.find(u[s.utterance].text) == std::string::npos) continue;
            ++on;
            EXPECT_LE(m.start, s_rec->parts[s.part].start);
            EXPECT_GE(m.end, s_rec->parts[s.part].end);
        }
        EXPECT_EQ(on, 1);
    }

    // The word times: CR LF lines of "start end word", each word on the memo that shows it.
    const std::string words = ReadFileBytes(m_out.file("lesson/chapter-Words.txt"));
    EXPECT_EQ(r.wordsPath, m_out.file("lesson/chapter-Words.txt"));
    ASSERT_FALSE(words.empty());
    ASSERT_EQ(words.substr(words.size() - 2), "\r\n");
    std::istringstream lines(words);
    std::string line;
    int count = 0;
    int64_t previousEnd = 0;
    while (std::getline(lines, line)) {
        ASSERT_EQ(line.back(), '\r') << line;
        std::istringstream fields(line);
        int64_t start = -1, end = -1;
        std::string word, extra;
        ASSERT_TRUE(fields >> start >> end >> word) << line;
        EXPECT_FALSE(fields >> extra) << line;
        EXPECT_LE(previousEnd, start) << line;
        EXPECT_LE(start, end) << line;
        previousEnd = end;
        bool onItsMemo = false;
        for (const PlacedMemo& m : memos)
            if (m.start <= start && end <= m.end && m.text.find(word) != std::string::npos) onItsMemo = true;
        EXPECT_TRUE(onItsMemo) << line;
        ++count;
    }
    EXPECT_GE(count, 50);  // of 56 words said and written
}

// The jingle and the sentence the transcript lacks show no script.
TEST_F(LessonPlacementTest, NoMemoOverTheJingleOrTheUnscriptedSentenceShowsText) {
    LessonOptions o = Chapter(true);
    std::atomic<bool> cancel{false};
    const LessonResult r = MakeLesson(o, nullptr, cancel);
    ASSERT_TRUE(r.ok) << r.error;
    const std::vector<std::string> script = ScriptLines(ReadFileBytes(m_out.file("lesson/chapter-EditedScript.txt")));
    for (const PlacedMemo& m : ReadMemos(r.soundPath, script))
        for (int p : {0, 2}) {
            const auto& part = s_rec->parts[p];
            if (m.start < part.end && m.end > part.start) {
                EXPECT_EQ(m.text, "") << "memo over part " << p;
            }
        }
}

// Without a transcript, cuts still keep the speech whole: each utterance's sound lies inside
// one memo or runs on into the next only across a cut in a pause.
TEST_F(LessonPlacementTest, WithoutTranscriptMemoEdgesStayOutOfTheWords) {
    LessonOptions o = Chapter(false);
    std::atomic<bool> cancel{false};
    const LessonResult r = MakeLesson(o, nullptr, cancel);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.wordsPath.empty());
    const std::vector<PlacedMemo> memos = ReadMemos(r.soundPath, {});
    for (size_t p = 1; p < s_rec->parts.size(); ++p) {
        const auto& part = s_rec->parts[p];
        // Speech begins and ends inside a memo, with room before and after it.
        for (int64_t edge : {part.start, part.end - 1}) {
            bool inside = false;
            for (const PlacedMemo& m : memos)
                if (m.start <= edge && edge < m.end) inside = true;
            EXPECT_TRUE(inside) << "part " << p << " at " << edge;
        }
    }
}

// A lesson made earlier (here placed by length, so without word times) gets them from the
// command line: every said word inside its part of the recording, the unsaid lines named, and
// not a byte of the memo list, pictures or edited script changed. A second run replaces nothing.
TEST_F(LessonPlacementTest, WordTimesAddedToALessonMadeEarlier) {
    LessonOptions o = Chapter(true);
    o.placeByLength = true;
    std::atomic<bool> cancel{false};
    const LessonResult r = MakeLesson(o, nullptr, cancel);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_TRUE(r.wordsPath.empty());
    std::map<std::string, std::string> before;
    for (const auto& entry : std::filesystem::directory_iterator(m_out.file("lesson")))
        before[entry.path().filename().string()] = ReadFileBytes(entry.path().string());

    const std::string log = m_out.file("log");
    const std::string command = "'" + BinPath("varnel-make-lesson") + "' --words '" + r.memoListPath + "' --script '" +
                                s_dir->file("chapter.txt") + "' >'" + log + "' 2>&1";
    int rc = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    ASSERT_EQ(WEXITSTATUS(rc), 0) << ReadFileBytes(log);
    const std::string said = ReadFileBytes(log);
    EXPECT_NE(said.find("not found in the recording: Chapter 2\n"), std::string::npos) << said;
    EXPECT_NE(said.find(" words timed in "), std::string::npos) << said;

    std::map<std::string, std::string> after;
    for (const auto& entry : std::filesystem::directory_iterator(m_out.file("lesson")))
        after[entry.path().filename().string()] = ReadFileBytes(entry.path().string());
    ASSERT_EQ(after.count("chapter-Words.txt"), 1u);
    const std::vector<TimedWord> words = ParseWordTimes(after["chapter-Words.txt"]);
    after.erase("chapter-Words.txt");
    EXPECT_TRUE(after == before) << "only the word times were added";
    EXPECT_GE(words.size(), 50u);
    // The same words at the same times as a lesson made with the transcript from the start.
    o.placeByLength = false;
    o.outDir = m_out.file("aligned");
    const LessonResult aligned = MakeLesson(o, nullptr, cancel);
    ASSERT_TRUE(aligned.ok) << aligned.error;
    EXPECT_EQ(ReadFileBytes(r.memoListPath.substr(0, r.memoListPath.size() - 4) + "-Words.txt"),
              ReadFileBytes(aligned.wordsPath));

    rc = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 1);
    EXPECT_NE(ReadFileBytes(log).find("chapter-Words.txt already exists; remove it to time the words again"),
              std::string::npos)
        << ReadFileBytes(log);
}

}  // namespace
