/*
 * Checks how word times are parsed and read from a file, how a dictation check becomes stretches
 * of a recording to play, and how a character position maps to a word number. The tests give a
 * WordStudy its times first and then the memo on show; the flags from CheckDictationText then
 * decide what MissedSpans, NextMissed and FirstMissedRun return. Word numbers start at 0, and -1
 * stands for no word.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "listening/dictation.h"
#include "tests/support/guarded_run.h"
#include "tests/support/test_paths.h"
#include "tests/support/unwritten_fifo.h"
#include "words/word_study.h"

namespace {

// Puts the list into one string, so a single comparison covers order, times and text; the closing
// bar would show up a blank left after a word.
std::string Lines(const std::vector<TimedWord>& words) {
    std::string out;
    for (const TimedWord& w : words) out += std::to_string(w.start) + " " + std::to_string(w.end) + " " + w.text + "|";
    return out;
}

TEST(WordTimesFile, KeepsEveryGoodLineAndSkipsDamagedOnes) {
    // An end before its start drops the line ("5 4 a"), an equal one does not ("7 7 a"). The end
    // 9999999999999999 would fit 64 bits and is dropped too, so the limit on times is lower than
    // that.
    const struct {
        const char* name;
        // A std::string can hold a zero byte: the last case gives its length, 7, because a plain
        // literal would end at its first byte and only repeat the empty case.
        std::string text;
        std::string words;
    } cases[] = {
        {"plain, CR LF and a last line without its end", "10 20 the\r\n20 35 walk\n40 50 don\xE2\x80\x99t",
         "10 20 the|20 35 walk|40 50 don\xE2\x80\x99t|"},
        {"blanks around the word are not part of it", "5 9   Mr.  \n", "5 9 Mr.|"},
        {"a word of two parts stays one line", "1 2 New York\n", "1 2 New York|"},
        {"sorted by start", "30 40 b\n10 20 a\n", "10 20 a|30 40 b|"},
        {"a word that takes no time", "7 7 a\n", "7 7 a|"},
        {"damaged lines", "x 1 a\n1 x a\n1 2\n1 2 \n-1 2 a\n5 4 a\n1\t2\tok\n1.5 2 a\n99999999999999999999 1 a\n\n"
                          "1 9999999999999999 a\n3 4 good\n",
         "1 2 ok|3 4 good|"},
        {"nothing", "", ""},
        {"bytes that are not text", std::string("\0\xff\x01 2 a\n", 7), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Lines(ParseWordTimes(c.text)), c.words);
    }
}

TEST(WordTimesFile, ReadsOnlyARegularFileOfSensibleSize) {
    TempDir dir;
    std::vector<TimedWord> words;
    std::string why;
    EXPECT_EQ(ReadWordTimes(dir.file("none-Words.txt"), words, why), WordTimesRead::Missing);

    WriteFileBytes(dir.file("a-Words.txt"), "1 2 a\nbroken\n3 4 b\n");
    EXPECT_EQ(ReadWordTimes(dir.file("a-Words.txt"), words, why), WordTimesRead::Read);
    EXPECT_EQ(Lines(words), "1 2 a|3 4 b|");

    EXPECT_EQ(ReadWordTimes(dir.path(), words, why), WordTimesRead::Refused) << "a folder";
    // The list still held two words from the read before, so a refused read has to clear it.
    EXPECT_TRUE(words.empty());

    const std::string fifo = dir.file("fifo-Words.txt");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Starts at a value the check below rejects, so a read that never sets it fails. Opening a
    // FIFO for reading normally waits for a writer, and here none comes.
    WordTimesRead read = WordTimesRead::Read;
    EXPECT_TRUE(ReturnsWithoutAWriter(fifo, [&] { read = ReadWordTimes(fifo, words, why); }));
    EXPECT_EQ(read, WordTimesRead::Refused);
    EXPECT_EQ(why, "not a regular file");

    read = ReadWordTimes("/dev/zero", words, why);
    EXPECT_EQ(read, WordTimesRead::Refused) << "a device that never ends";

    // Larger than any real lesson's: refused before it is read, not parsed into memory.
    const std::string big = dir.file("big-Words.txt");
    WriteFileBytes(big, "");
    // Grows the file to one byte over the limit without writing that much data.
    ASSERT_EQ(truncate(big.c_str(), static_cast<off_t>(kMaxWordTimesBytes) + 1), 0);
    EXPECT_EQ(ReadWordTimes(big, words, why), WordTimesRead::Refused);
    EXPECT_EQ(why, "too large");
}

// A memo from sample 1000 to 2000 of a recording, its script "The cat, sat on the mat." said
// word by word, and words of the memos before and after it.
class WordStudyTest : public ::testing::Test {
protected:
    void SetUp() override {
        study.SetWordTimes(ParseWordTimes("900 990 before\n"
                                          "1010 1100 the\n1100 1200 cat\n1250 1300 sat\n1300 1400 on\n"
                                          "1400 1450 the\n1500 1700 mat\n"
                                          "1990 2100 after\n"));
        study.ShowMemo(1000, 1000, SplitWords("The cat, sat on the mat."));
    }
    // Checks with `typed` as the dictation check does.
    int Check(const std::string& typed) {
        std::string script = "The cat, sat on the mat.";
        std::vector<bool> missed;
        EXPECT_TRUE(CheckDictationText(script, typed, &missed));
        return study.Checked(missed);
    }
    WordStudy study;
};

TEST_F(WordStudyTest, MissedWordsGetTheirTimesInScriptOrder) {
    // "cat", "on" and "mat" are missed; the comma and full stop in the script do not matter.
    EXPECT_EQ(Check("the sat the"), 3);
    EXPECT_EQ(study.MissedSpans(), (std::vector<SampleSpan> {{1100, 1200}, {1300, 1400}, {1500, 1700}}));
    EXPECT_EQ(Check("the cat sat on the mat"), 0);
    EXPECT_TRUE(study.MissedSpans().empty());
    EXPECT_FALSE(study.NextMissed());
    EXPECT_FALSE(study.FirstMissedRun());
}

TEST_F(WordStudyTest, NextMissedWrapsAndARunEndsAtTheFirstWordTyped) {
    const struct {
        const char* typed;
        std::vector<SampleSpan> next;  // four presses
        SampleSpan run;
    } cases[] = {
        {"the sat the", {{1100, 1200}, {1300, 1400}, {1500, 1700}, {1100, 1200}}, {1100, 1200}},
        {"the mat", {{1100, 1200}, {1250, 1300}, {1300, 1400}, {1100, 1200}}, {1100, 1400}},
        {"cat on mat", {{1010, 1100}, {1250, 1300}, {1400, 1450}, {1010, 1100}}, {1010, 1100}},
        {"the cat on mat", {{1250, 1300}, {1250, 1300}, {1250, 1300}, {1250, 1300}}, {1250, 1300}},
        {"", {{1010, 1100}, {1100, 1200}, {1250, 1300}, {1300, 1400}}, {1010, 1700}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each check starts the presses again at the first missed word, although the case before
        // left off elsewhere. One typed "the" counts for both places in the script: "the mat"
        // misses only words 1 to 3, which makes the run 1100 to 1400.
        Check(c.typed);
        // Asked before the presses, which still begin at the first missed word: finding the run
        // does not move the place.
        EXPECT_EQ(*study.FirstMissedRun(), c.run);
        for (const SampleSpan& want : c.next) EXPECT_EQ(*study.NextMissed(), want);
    }
    // A click on a missed word makes it the one played last.
    Check("the sat the");
    EXPECT_EQ(*study.PlayWord(3), (SampleSpan {1300, 1400}));
    EXPECT_EQ(*study.NextMissed(), (SampleSpan {1500, 1700}));
    EXPECT_FALSE(study.PlayWord(6));
    EXPECT_FALSE(study.PlayWord(-1));
}

TEST_F(WordStudyTest, WordsAreMatchedByTheirLettersWithinTheMemo) {
    // A script word the recording does not say, and a heard word the script lacks, do not shift
    // the others; a word without a time is missed but has no span.
    study.SetWordTimes(ParseWordTimes("1010 1100 the\n1100 1200 CAT\n1210 1240 um\n1250 1300 sat\n"
                                      "1400 1450 the\n1500 1700 mat\n"));
    study.ShowMemo(1000, 1000, SplitWords("The cat, sat on the mat."));
    // "sat" and "on" are both missed, but only "sat" has a time, so the count is 1.
    EXPECT_EQ(Check("the cat the mat"), 1);
    EXPECT_EQ(study.MissedSpans(), (std::vector<SampleSpan> {{1250, 1300}}));
    EXPECT_EQ(*study.FirstMissedRun(), (SampleSpan {1250, 1300})) << "the run goes on over 'on', which has no time";

    // Double-byte characters of the script never match letters by their second byte
    // (0x83 0x41 is a katakana A).
    study.SetWordTimes(ParseWordTimes("1010 1100 A\n"));
    study.ShowMemo(1000, 1000, {"\x83\x41", "A"});
    // If the byte 0x41 counted as a letter, this word could take the only recorded "A" from the
    // next one.
    EXPECT_FALSE(study.PlayWord(0));
    EXPECT_EQ(*study.PlayWord(1), (SampleSpan {1010, 1100}));

    // Without word times nothing is found.
    study.SetWordTimes({});
    study.ShowMemo(1000, 1000, SplitWords("The cat"));
    EXPECT_EQ(Check("x"), 0);
    EXPECT_EQ(study.WordAt(1050), -1);
}

TEST_F(WordStudyTest, WordAtAPositionAndTheStretchThatPlaysAWord) {
    const struct {
        int64_t sample;
        int word;
    } cases[] = {{999, -1}, {1010, 0}, {1099, 0}, {1100, 1}, {1220, -1}, {1699, 5}, {1700, -1}, {2000, -1}};
    for (const auto& c : cases) EXPECT_EQ(study.WordAt(c.sample), c.word) << c.sample;

    // 120 ms at 1000 Hz: 120 samples each side, counted from the memo's start; before the
    // recording's start there is nothing to play.
    const auto s = study.SelectionFor({1100, 1200}, 1000);
    // 1100 - 120 - 1000 = -20, so the stretch may begin before the memo; its length is 100 + 2 *
    // 120 = 340.
    EXPECT_EQ(s.start, -20);
    EXPECT_EQ(s.length, 340);
    WordStudy early;
    early.ShowMemo(0, 1000, {"a"});
    const auto e = early.SelectionFor({50, 100}, 1000);
    // 50 - 120 would be -70, so the start is held at 0 and the length runs to 100 + 120 = 220.
    EXPECT_EQ(e.start, 0);
    EXPECT_EQ(e.length, 220);
}

TEST(ScriptAreaWords, PositionsMapToWordsAsTheCheckSplitsThem) {
    // The hyphens of a hidden word count as word 1, so "cat" keeps number 2 whether or not the
    // word before it is shown. Two blanks in a row make no extra word.
    const std::wstring text = L" the ---\ncat  on ";
    const struct {
        size_t pos;
        int word;
    } cases[] = {{0, -1}, {1, 0}, {3, 0}, {4, -1}, {5, 1}, {7, 1}, {8, -1}, {9, 2}, {11, 2},
                 {12, -1}, {13, -1}, {14, 3}, {15, 3}, {16, -1}, {99, -1}};
    for (const auto& c : cases) EXPECT_EQ(WordIndexAt(text, c.pos), c.word) << c.pos;
    EXPECT_EQ(CountWords(text), 4);
    size_t from = 0, to = 0;
    // The range is half open: 9 to 12 for "cat".
    ASSERT_TRUE(WordCharacters(text, 2, from, to));
    EXPECT_EQ(text.substr(from, to - from), L"cat");
    EXPECT_FALSE(WordCharacters(text, 4, from, to));
    EXPECT_FALSE(WordCharacters(text, -1, from, to));
}

}  // namespace
