/*
 * Takes subtitle bytes through each stage on the way to a lesson. The first test checks
 * recognition and parsing into timed cues, the second turns hand-made cues into a transcript of
 * timed sentences, and the last runs the whole lesson maker on a generated video and its SRT. Cue
 * times are in seconds, while the recording and the memos count in samples. The last test needs
 * ffmpeg on the PATH and keeps its files in a temporary folder.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lesson/lesson_maker.h"
#include "lesson/subtitles.h"
#include "scripts/script_refs.h"
#include "tests/support/lesson_memos.h"
#include "tests/support/spoken_recording.h"
#include "tests/support/test_paths.h"

namespace {

// Cues with an empty text stay in the result, so a comparison also shows whether a cue without
// speech was kept.
std::vector<std::string> Texts(const std::vector<SubtitleCue>& cues) {
    std::vector<std::string> out;
    for (const SubtitleCue& c : cues) out.push_back(c.text);
    return out;
}

TEST(Subtitles, SrtAndWebVttAreReadByContentWithOnlyTheSpokenWordsLeft) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> texts;
        double firstStart, firstEnd;
    } cases[] = {
        {"SRT, CR LF, tags, speaker, dash, entities",
         "\xEF\xBB\xBF" "1\r\n00:00:01,200 --> 00:00:03,450 X1:10 X2:20\r\n<i>JOHN:</i> Hello &amp; welcome.\r\n\r\n"
         "2\r\n00:00:04,000 --> 00:00:05,000\r\n- Thanks.\r\n- {\\an8}You're <b>late</b>.\r\n",
         {"Hello & welcome.", "Thanks. You're late."}, 1.2, 3.45},
        {"SRT without numbers, sound notes and song",
         "00:00:00,500 --> 00:00:02,000\n[MUSIC PLAYING]\n\n00:00:02,000 --> 00:00:04,000\n"
         "(LAUGHS) Well, (as I said) \xE2\x99\xAA la la \xE2\x99\xAA it works.\n",
         {"", "Well, (as I said) it works."}, 0.5, 2.0},
        {"WebVTT with header, note, style, settings, voice and inline times",
         "WEBVTT - a talk\n\nNOTE written by hand\n\nSTYLE\n::cue { color: red }\n\n"
         "intro\n00:01.000 --> 00:02.500 align:start position:10%\n<v Anna>Good <00:01.500>morning,</v>\n"
         "everyone.\n\n01:00:00.000 --> 01:00:01.000\n>> Dr Smith: Next question.\n",
         {"Good morning, everyone.", "Next question."}, 1.0, 2.5},
        {"rolling captions repeat the line before",
         "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nso today we\n\n00:00:02.000 --> 00:00:03.000\nso today we\n"
         "look at verbs\n",
         {"so today we", "look at verbs"}, 1.0, 2.0},
        {"code page 932", "1\r\n00:00:01,000 --> 00:00:02,000\r\n\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD\r\n",
         {"\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF"}, 1.0, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(LooksLikeSubtitles(c.bytes));
        std::vector<SubtitleCue> cues;
        std::string error;
        // This has to be an ASSERT, because cues[0] is read below; a failed parse ends the whole
        // test, not just this case.
        ASSERT_TRUE(ParseSubtitles(c.bytes, "s", cues, error)) << error;
        EXPECT_EQ(Texts(cues), c.texts);
        EXPECT_DOUBLE_EQ(cues[0].start, c.firstStart);
        EXPECT_DOUBLE_EQ(cues[0].end, c.firstEnd);
    }
    // A time line after ordinary text is not enough, the WEBVTT mark must end as a word, and a
    // leading number counts only when a time line follows it.
    for (const char* text : {"Plain text.\n00:00:01,000 --> 00:00:02,000\n", "WEBVTTX\n", "12\nnot a time\n"})
        EXPECT_FALSE(LooksLikeSubtitles(text)) << text;
    std::vector<SubtitleCue> cues;
    std::string error;
    // The header alone makes a file WebVTT, but without a cue the parse must fail. The second
    // argument is the name that appears in the message.
    EXPECT_FALSE(ParseSubtitles("WEBVTT\n\nNOTE nothing timed\n", "s.vtt", cues, error));
    EXPECT_EQ(error, "the subtitles s.vtt hold no timed cue");
}

TEST(Subtitles, CuesJoinIntoOneSentenceALineEachWithTheTimesOfItsWords) {
    // Sentences run across cue edges; each one's time runs from its first word to its last, a
    // word taking its share of its cue by letters (17 of the first cue's 25 before "We").
    const std::vector<SubtitleCue> cues = {
        {0.0, 2.0, "The river was quiet. We walked"},
        {2.0, 4.0, "along it, slowly."},
        {5.0, 6.0, ""},
        {6.0, 8.0, "Then it rained!"},
    };
    Transcript t;
    std::string error;
    ASSERT_TRUE(SubtitleTranscript(cues, "s", t, error)) << error;
    // The cue with no text adds no line and does not break the order of the sentences around it.
    EXPECT_EQ(t.lines, (std::vector<std::string>{"The river was quiet.", "We walked along it, slowly.", "Then it rained!"}));
    ASSERT_EQ(t.sentences.size(), 3u);
    // Spaces do not count but punctuation does: 3 + 5 + 3 + 6 = 17 for the first sentence, and "We
    // walked" adds 8 to make 25. The first sentence therefore ends at 1.36 s, exactly where the
    // second begins. The empty cue's 5.0 to 6.0 falls in no sentence.
    const double expected[3][2] = {{0.0, 2.0 * 17 / 25}, {2.0 * 17 / 25, 4.0}, {6.0, 8.0}};
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(t.sentences[s].first.line, s);
        // The last position is inclusive: "The river was quiet." has 20 characters, so its last
        // column is 19.
        EXPECT_EQ(t.sentences[s].last.col, static_cast<int>(t.lines[s].size()) - 1);
        EXPECT_NEAR(t.sentences[s].from, expected[s][0], 1e-9) << s;
        EXPECT_NEAR(t.sentences[s].to, expected[s][1], 1e-9) << s;
        EXPECT_GT(t.sentences[s].weight, 0);
    }
}

// A spoken recording as a video with subtitles: every sentence lands on the memo that plays it,
// even where the subtitle times are a few tenths off, and a cue past the recording's end is
// counted as unspoken rather than squeezed onto the last memo.
TEST(Subtitles, ALessonFromAVideoAndItsSrtPutsEverySentenceOnItsMemo) {
    TempDir dir;
    SpeechPlan plan;
    plan.sentences = StorySentences();
    plan.sentences.resize(8);
    // Seven pauses for the seven gaps between eight sentences; a change to the resize above needs
    // a matching change here and in the shifts below.
    plan.pauses = {0.4, 0.7, 0.3, 0.9, 0.5, 0.6, 0.35};
    SpokenRecording rec;
    std::string error;
    ASSERT_TRUE(MakeSpokenRecording(plan, dir.file("speech.mp3"), rec, error)) << error;
    const std::string video = dir.file("talk.mp4");
    // The picture comes from a generated test pattern and the sound from the speech file. The
    // pattern runs for 60 s and -shortest ends the video with the shorter of the two, so speech
    // under a minute sets the length. -nostdin keeps ffmpeg from reading the test's own input.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=5:duration=60 -i '" +
                           dir.file("speech.mp3") + "' -map 0:v -map 1:a -c:v mpeg4 -c:a aac -shortest '" + video + "'")
                              .c_str()),
              0);
    // Rounding to whole milliseconds comes before the split into fields, so a carry reaches the
    // seconds: 3.9996 becomes 4000 ms and prints as 00:00:04,000. The time must not be negative,
    // or the remainders would be negative too.
    auto clock = [](double seconds) {
        const long ms = std::lround(seconds * 1000);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld,%03ld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
        return std::string(buf);
    };
    // Each sentence in two cues split at a word gap, times shifted by up to 0.3 s either way.
    std::string srt;
    int number = 1;
    // Indexed by sentence, so there must be at least as many shifts as sentences. Their signs are
    // mixed, so no single offset over the whole file could put the cues right.
    const double shifts[] = {0.2, -0.3, 0.1, 0.3, -0.2, 0.0, -0.1, 0.25};
    for (size_t s = 0; s < rec.sentences.size(); ++s) {
        const double a = double(rec.sentences[s].start) / rec.rate + shifts[s];
        const double b = double(rec.sentences[s].end) / rec.rate + shifts[s];
        const std::string& text = rec.sentences[s].text;
        // The first space in the second half of the sentence; the sentence must have one there,
        // since both cue texts are cut at it. The cue edge falls in proportion to the characters:
        // a gap at 24 of 40 puts it 60% of the way from a to b.
        const size_t gap = text.find(' ', text.size() / 2);
        const double mid = a + (b - a) * double(gap) / text.size();
        srt += std::to_string(number++) + "\n" + clock(std::max(0.0, a)) + " --> " + clock(mid) + "\n" +
               text.substr(0, gap) + "\n\n";
        srt += std::to_string(number++) + "\n" + clock(mid) + " --> " + clock(b) + "\n" + text.substr(gap + 1) + "\n\n";
    }
    // The closing cue starts 2 s after the sound ends, far beyond the 0.3 s that the other cues
    // may be off.
    const double end = double(rec.total) / rec.rate;
    srt += std::to_string(number) + "\n" + clock(end + 2) + " --> " + clock(end + 4) + "\nThanks for watching!\n";
    WriteFileBytes(dir.file("talk.srt"), srt);

    LessonOptions o;
    o.recording = video;
    o.transcript = dir.file("talk.srt");
    o.outDir = dir.file("lesson");
    o.minSeconds = 0.5;
    o.targetSeconds = 1;
    std::atomic<bool> cancel{false};
    const LessonResult r = MakeLesson(o, nullptr, cancel);
    ASSERT_TRUE(r.ok) << r.error;
    // Sixteen cues must have joined back into eight sentences; the ninth line is the closing cue,
    // which has no speech to go with it.
    EXPECT_EQ(r.placedSentences, 8);
    EXPECT_EQ(r.unspokenLines, 1);

    const std::string file = ReadFileBytes(dir.file("lesson/talk-EditedScript.txt"));
    std::vector<std::string> lines;
    // Every line, the last one included, must end in CR LF. The lines are kept with a bare LF for
    // ScriptExcerpt below.
    for (size_t at = 0; at < file.size();) {
        const size_t e = file.find("\r\n", at);
        ASSERT_NE(e, std::string::npos);
        lines.push_back(file.substr(at, e - at) + "\n");
        at = e + 2;
    }
    // The unspoken line still stands in the edited script, after the eight placed ones.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[8], "Thanks for watching!\n");
    std::vector<LessonMemo> memos;
    ASSERT_TRUE(ReadLessonMemos(r.soundPath, memos));
    size_t next = 0;
    for (const LessonMemo& m : memos) {
        std::string said;
        for (const std::string& e : m.entries) said += ScriptExcerpt(e, lines);
        // One memo may hold several sentences, hence the loop. A sentence counts only when its
        // full text is in this memo, and then the memo's samples must enclose the sentence's true
        // start and end in the recording, not the shifted subtitle times.
        while (next < rec.sentences.size() && said.find(rec.sentences[next].text) != std::string::npos) {
            EXPECT_LE(m.start, rec.sentences[next].start) << rec.sentences[next].text;
            EXPECT_GE(m.start + m.length, rec.sentences[next].end) << rec.sentences[next].text;
            ++next;
        }
        EXPECT_EQ(said.find("Thanks"), std::string::npos);
    }
    // The index moves on only past a sentence found whole, so one that was lost, split between
    // memos or out of order would leave it short of the end.
    EXPECT_EQ(next, rec.sentences.size());
}

}  // namespace
