/*
 * Makes lessons from a whole course folder, through the command line and through LessonBatch
 * directly, and checks the table, the exit status and the files. The fixture speaks one short
 * recording and stores it in the course folder in three formats. Captured output and the source
 * recording stay in a separate scratch folder, because the tests compare listings of the course
 * folder and stray files there would count.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "lesson/lesson_batch.h"
#include "tests/support/spoken_recording.h"
#include "tests/support/test_paths.h"

namespace {

// The redirections are added at the end, so in a compound command they would cover just the last
// part. True means exit status 0.
bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Runs the lesson maker with `args`; its exit status, and what it printed in `out` and `err`.
int MakeLessons(const std::string& args, std::string& out, std::string& err, const TempDir& scratch,
                const std::string& wrapper = "") {
    // `wrapper` goes right before the quoted program path and must end with a blank. `args`
    // reaches the shell as it is, so callers quote their paths themselves.
    const int rc = std::system((wrapper + "'" + BinPath("varnel-make-lesson") + "' " + args + " >'" +
                                scratch.file("out") + "' 2>'" + scratch.file("err") + "'")
                                   .c_str());
    out = ReadFileBytes(scratch.file("out"));
    err = ReadFileBytes(scratch.file("err"));
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// A course folder: three spoken episodes in three formats, subtitles for one of them, and files
// that are no recordings.
class LessonBatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        SpeechPlan plan;
        plan.sentences = StorySentences();
        plan.sentences.resize(3);
        // Two pauses for the gaps between three sentences.
        plan.pauses = {0.6, 0.7};
        SpokenRecording rec;
        std::string error;
        // A fatal failure in SetUp keeps the test body from running on a half-filled course
        // folder.
        ASSERT_TRUE(MakeSpokenRecording(plan, m_scratch.file("speech.mp3"), rec, error)) << error;
        const std::string in = "ffmpeg -nostdin -loglevel error -y -i '" + m_scratch.file("speech.mp3") + "' ";
        ASSERT_TRUE(Shell(in + "'" + m_course.file("ep1.m4a") + "'"));
        ASSERT_TRUE(Shell(in + "'" + m_course.file("ep2.flac") + "'"));
        ASSERT_TRUE(Shell("cp '" + m_scratch.file("speech.mp3") + "' '" + m_course.file("ep3.mp3") + "'"));
        auto clock = [&](int64_t sample) {
            char buf[32];
            // Multiplied before dividing to keep the milliseconds: at 44100 Hz, sample 110250
            // gives 2500 ms, written 00:00:02,500. Hours and minutes are fixed at zero, so the
            // speech must stay under a minute.
            const long ms = static_cast<long>(sample * 1000 / rec.rate);
            std::snprintf(buf, sizeof buf, "00:00:%02ld,%03ld", ms / 1000, ms % 1000);
            return std::string(buf);
        };
        std::string srt;
        for (size_t s = 0; s < rec.sentences.size(); ++s)
            srt += std::to_string(s + 1) + "\n" + clock(rec.sentences[s].start) + " --> " + clock(rec.sentences[s].end) +
                   "\n" + rec.sentences[s].text + "\n\n";
        // It shares its stem with ep2.flac, which ties the subtitles to that episode and to no
        // other.
        WriteFileBytes(m_course.file("ep2.srt"), srt);
        WriteFileBytes(m_course.file("notes.txt"), "Episode notes.\n");
        WriteFileBytes(m_course.file("cover.bin"), std::string(4096, '\x42'));
    }
    TempDir m_scratch;
    TempDir m_course;
};

TEST_F(LessonBatchTest, AFolderBecomesOneLessonPerRecordingWithATableAndAgainSkipsThem) {
    std::string out, err;
    ASSERT_EQ(MakeLessons("-j 2 '" + m_course.path() + "'", out, err, m_scratch), 0) << out << err;
    for (const char* stem : {"ep1", "ep2", "ep3"}) {
        EXPECT_TRUE(FilesIn(m_course.path()).count(std::string(stem) + ".wmo")) << stem;
        EXPECT_TRUE(FilesIn(m_course.path()).count(std::string(stem) + ".mp3")) << stem;
    }
    // Only the subtitled episode has a script: three sentences, all spoken.
    EXPECT_TRUE(FilesIn(m_course.path()).count("ep2-EditedScript.txt"));
    EXPECT_FALSE(FilesIn(m_course.path()).count("ep1-EditedScript.txt"));
    // The first column is as wide as the longest path, here that of ep2.flac, one letter longer
    // than the others. "file" takes four places, so the padding is the path's length less 4.
    EXPECT_EQ(out.substr(0, out.find('\n')), "file" + std::string(m_course.file("ep2.flac").size() - 4, ' ') +
                                                  "  memos  placed sentences  unspoken lines  error");
    const size_t row = out.find(m_course.file("ep2.flac"));
    ASSERT_NE(row, std::string::npos) << out;
    // Splitting at blanks works as long as the path has none. Four cells fill a good row, so a
    // fifth would be the start of an error text.
    std::istringstream cells(out.substr(row, out.find('\n', row) - row));
    std::string file, memos, placed, unspoken, rest;
    cells >> file >> memos >> placed >> unspoken;
    EXPECT_GE(std::atoi(memos.c_str()), 1);
    EXPECT_EQ(placed, "3");
    EXPECT_EQ(unspoken, "0");
    EXPECT_FALSE(cells >> rest) << "an error in the row: " << rest;
    EXPECT_NE(out.find("3 lessons made, 0 failed\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("notes"), std::string::npos);
    // One progress line per lesson.
    for (const char* name : {"ep1.m4a", "ep2.flac", "ep3.mp3"}) EXPECT_NE(err.find(name), std::string::npos) << err;

    // Made once, the folder has nothing left to do; a file named as well that fails says why,
    // and the status says not all were made.
    WriteFileBytes(m_course.file("broken.wav"), "RIFF....WAVEfmt ");
    // The five skipped are the three episodes and the sounds ep1.mp3 and ep2.mp3 that the first
    // run put beside them. broken.wav lies in the folder and is named too, yet counts as one
    // failure.
    ASSERT_EQ(MakeLessons("'" + m_course.path() + "' '" + m_course.file("broken.wav") + "'", out, err, m_scratch), 1);
    EXPECT_NE(out.find("0 lessons made, 1 failed, 5 skipped (their lessons are there already)"), std::string::npos) << out;
    EXPECT_NE(out.find(m_course.file("broken.wav")), std::string::npos);
}

TEST_F(LessonBatchTest, CancellingLeavesNoLessonHalfMade) {
    // Long enough to be under way when the cancel comes, however fast the machine.
    ASSERT_TRUE(Shell("sox -n -r 8000 -c 1 '" + m_course.file("long1.wav") + "' synth 1800 sine 200 tremolo 2 90"));
    ASSERT_TRUE(Shell("cp '" + m_course.file("long1.wav") + "' '" + m_course.file("long2.wav") + "'"));
    // Taken once both long recordings are there, so that later differences come from the lesson
    // maker alone.
    const std::set<std::string> before = FilesIn(m_course.path());
    LessonBatch batch;
    std::string error;
    ASSERT_TRUE(batch.Collect({m_course.file("long1.wav"), m_course.file("long2.wav")}, LessonOptions(), error)) << error;
    // Atomic because the progress callback may set it on one thread while the batch reads it on
    // another.
    std::atomic<bool> cancel{false};
    batch.Run(
        2, nullptr, [&](size_t, double done) { if (done > 0.2) cancel = true; }, nullptr, cancel);
    EXPECT_FALSE(batch.AllMade());
    // A single report above 0.2 sets the flag, but both recordings must end as cancelled, not just
    // the one that reported.
    for (const LessonBatch::Entry& e : batch.Entries()) EXPECT_EQ(e.result.error, "cancelled");
    EXPECT_EQ(FilesIn(m_course.path()), before);

    // The same from the command line with Ctrl+C.
    std::string out, err;
    // timeout sends SIGINT after half a second, and --preserve-status hands on the program's own
    // status in place of timeout's 124. The expected 130 is 128 + 2, the shell's usual number for
    // SIGINT.
    EXPECT_EQ(MakeLessons("-j 2 '" + m_course.file("long1.wav") + "' '" + m_course.file("long2.wav") + "'", out, err,
                          m_scratch, "timeout --preserve-status -s INT 0.5 "),
              130)
        << out << err;
    // The listing from before the first cancel still serves, as that run had to leave the folder
    // unchanged.
    EXPECT_EQ(FilesIn(m_course.path()), before);
}

}  // namespace
