#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "canvas/canvas_pixels.h"
#include "lesson/lesson_maker.h"
#include "lesson/speech_levels.h"
#include "lesson/transcript.h"
#include "audio/mp3_sound_device.h"
#include "listening/play_range.h"
#include "platform/vector_isa.h"
#include "scripts/script_refs.h"
#include "tests/support/lesson_memos.h"
#include "tests/support/sound_capture.h"
#include "tests/support/spoken_recording.h"
#include "tests/support/test_paths.h"
#include "tests/support/unwritten_fifo.h"

namespace {

// The first seven sentences, with pauses from 150 to 900 ms between them.
const std::vector<std::string> kSentences = [] {
    std::vector<std::string> s = StorySentences();
    s.resize(7);
    return s;
}();
const std::vector<double> kPauses = {0.25, 0.6, 0.15, 0.9, 0.3, 0.45};

std::string Transcript() {
    std::string text = "A walk by the river\n\n";
    for (size_t i = 0; i < kSentences.size(); ++i) text += kSentences[i] + (i == 2 ? "\n" : " ");
    return text + "\n";
}

std::vector<std::string> ListFolder(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

using Memo = LessonMemo;

std::vector<Memo> ReadLesson(const std::string& soundPath, int32_t* total = nullptr) {
    std::vector<Memo> memos;
    EXPECT_TRUE(ReadLessonMemos(soundPath, memos, total));
    return memos;
}

bool DecodeJpeg(const std::string& bytes, int& w, int& h, std::vector<uint8_t>& rgb) {
    tjhandle tj = tjInitDecompress();
    int sub = 0, space = 0;
    bool ok = tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<unsigned long>(bytes.size()), &w, &h, &sub, &space) == 0;
    if (ok) {
        rgb.resize(static_cast<size_t>(w) * h * 3);
        ok = tjDecompress2(tj, reinterpret_cast<const unsigned char*>(bytes.data()),
                           static_cast<unsigned long>(bytes.size()), rgb.data(), w, 0, h, TJPF_RGB, 0) == 0;
    }
    tjDestroy(tj);
    return ok;
}

// The lesson maker started as a child program, its standard output and error going to `log`.
pid_t StartMaker(const std::vector<std::string>& args, const std::string& log) {
    std::vector<std::string> all{BinPath("varnel-make-lesson")};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The child's wait status, or -1 when it did not end within `limit` (it is killed then, so that
// a regression fails the test instead of hanging it).
int WaitAtMost(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
}

// Waits (at most ten seconds) until the process `pid` has taken `signal` over, as the maker does
// first thing: before that the signal's default action ends it, which no program can prevent. The
// signal is blocked then, except while the waiting thread sits in sigtimedwait, which the second
// thread it starts right after shows; a maker that has already ended counts too.
bool AwaitSignalsTaken(pid_t pid, int signal) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto field = [](const std::string& status, const char* name) {
        const size_t at = status.find(std::string("\n") + name + ":");
        return at == std::string::npos ? std::string() : status.substr(at + std::strlen(name) + 2, 20);
    };
    while (std::chrono::steady_clock::now() < end) {
        const std::string status = ReadFileBytes("/proc/" + std::to_string(pid) + "/status");
        const std::string blocked = field(status, "SigBlk");
        if (!blocked.empty() && (std::stoull(blocked, nullptr, 16) >> (signal - 1) & 1)) return true;
        if (std::atoi(field(status, "Threads").c_str()) >= 2 || field(status, "State").find('Z') != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Waits (at most ten seconds) until `dir` holds a name that starts with `prefix`; that name.
std::string AwaitName(const std::string& dir, const std::string& prefix) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        for (const std::string& name : ListFolder(dir))
            if (name.compare(0, prefix.size(), prefix) == 0) return name;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {};
}

// Ten minutes of speech: the walk forty times over, which keeps the maker busy for a while.
std::string LongRecording(const std::string& walk, const std::string& at) {
    const std::string once = ReadFileBytes(walk);
    std::string bytes;
    for (int i = 0; i < 40; ++i) bytes += once;
    WriteFileBytes(at, bytes);
    return at;
}

// `wav` as a stereo MP3 at `rate`, made by lame with `lame` options; false when sox or lame failed.
bool Reencode(const std::string& wav, long rate, const char* lame, const std::string& mp3) {
    const std::string resampled = mp3 + ".wav";
    return std::system(("sox -D '" + wav + "' -c 2 '" + resampled + "' rate " + std::to_string(rate) +
                        " && lame --quiet " + lame + " '" + resampled + "' '" + mp3 + "'")
                           .c_str()) == 0;
}

// One spoken recording for the whole suite: espeak-ng and lame take a few seconds.
class LessonMakerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new TempDir;
        s_recording = new SpokenRecording;
        SpeechPlan plan;
        plan.sentences = kSentences;
        plan.pauses = kPauses;
        s_made = MakeSpokenRecording(plan, s_dir->file("walk.mp3"), *s_recording, s_error);
        WriteFileBytes(s_dir->file("walk.txt"), Transcript());
    }
    static void TearDownTestSuite() {
        delete s_recording;
        delete s_dir;
    }
    void SetUp() override { ASSERT_TRUE(s_made) << s_error; }

    LessonResult Make(const std::string& out, const std::string& script = "", double target = 5) {
        LessonOptions o;
        o.recording = s_dir->file("walk.mp3");
        o.transcript = script;
        o.outDir = out;
        o.targetSeconds = target;
        if (target < o.minSeconds) o.minSeconds = target;
        std::atomic<bool> cancel{false};
        return MakeLesson(o, nullptr, cancel);
    }

    static TempDir* s_dir;
    static SpokenRecording* s_recording;
    static bool s_made;
    static std::string s_error;
    TempDir m_out;
};
TempDir* LessonMakerTest::s_dir = nullptr;
SpokenRecording* LessonMakerTest::s_recording = nullptr;
bool LessonMakerTest::s_made = false;
std::string LessonMakerTest::s_error;

TEST_F(LessonMakerTest, CutsLieInThePausesAndEveryMemoIsSpeechWithItsMargins) {
    const SpokenRecording& rec = *s_recording;
    for (double target : {1.0, 5.0}) {
        SCOPED_TRACE("target " + std::to_string(target));
        TempDir out;
        const LessonResult r = Make(out.path(), "", target);
        ASSERT_TRUE(r.ok) << r.error;
        const std::string list = ReadFileBytes(r.memoListPath);
        for (size_t at = list.find('\n'); at != std::string::npos; at = list.find('\n', at + 1))
            ASSERT_TRUE(at > 0 && list[at - 1] == '\r') << "a line of the memo list ends without CR LF";
        int32_t total = 0;
        const std::vector<Memo> memos = ReadLesson(r.soundPath, &total);
        ASSERT_EQ(static_cast<int>(memos.size()), r.memos);
        EXPECT_EQ(total, rec.total);
        std::set<int64_t> edges;
        for (size_t n = 0; n < memos.size(); ++n) {
            const Memo& m = memos[n];
            EXPECT_EQ(m.rate, 44100);
            EXPECT_EQ(m.priority, 0);
            EXPECT_FALSE(rec.InsideSpeech(m.start)) << "memo " << n << " starts inside a word";
            EXPECT_FALSE(rec.InsideSpeech(m.start + m.length)) << "memo " << n << " ends inside a word";
            if (n > 0) {
                EXPECT_GE(m.start, memos[n - 1].start + memos[n - 1].length);
            }
            edges.insert(m.start);
        }
        // At the usual length every sentence lies whole in one memo, with a little room before
        // and after it; short memos may also be cut at a pause inside a sentence.
        for (const auto& s : rec.sentences) {
            if (target < 5) break;
            const auto inside = std::find_if(memos.begin(), memos.end(), [&](const Memo& m) {
                return m.start <= s.start - 2205 && s.end + 2205 <= m.start + m.length;
            });
            EXPECT_NE(inside, memos.end()) << s.text;
        }
        // With short memos wanted, every pause between sentences gets a cut; at the usual length,
        // every pause long enough to stand out between two sentences that each fill a memo.
        auto seconds = [&](const SpokenRecording::Sentence& s) { return double(s.end - s.start) / rec.rate; };
        for (size_t i = 1; i < rec.sentences.size(); ++i) {
            if (target > 1.0 && (kPauses[i - 1] < 0.45 || seconds(rec.sentences[i - 1]) < 1.5 ||
                                 seconds(rec.sentences[i]) < 1.5))
                continue;
            const bool cut = std::any_of(edges.begin(), edges.end(), [&](int64_t e) {
                return e > rec.sentences[i - 1].end && e <= rec.sentences[i].start;
            });
            EXPECT_TRUE(cut) << "no memo starts in pause " << i;
        }
    }
}

TEST_F(LessonMakerTest, AnyRateStereoOrVbrIsCutAtTheSamePauses) {
    const SpokenRecording& rec = *s_recording;
    struct Case {
        long rate;
        const char* lame;
    } cases[] = {{48000, "-V 4 -m j"}, {22050, "-b 32 -m m"}, {16000, "-V 6 -m s"}};
    const std::string wav = m_out.file("walk.wav");
    ASSERT_EQ(std::system(("mpg123 -q -w '" + wav + "' '" + s_dir->file("walk.mp3") + "'").c_str()), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " " + c.lame);
        const std::string name = "walk" + std::to_string(c.rate);
        ASSERT_TRUE(Reencode(wav, c.rate, c.lame, m_out.file(name + ".mp3")));
        LessonOptions o;
        o.recording = m_out.file(name + ".mp3");
        std::atomic<bool> cancel{false};
        const LessonResult r = MakeLesson(o, nullptr, cancel);
        ASSERT_TRUE(r.ok) << r.error;
        const double scale = double(rec.rate) / c.rate;
        for (const Memo& m : ReadLesson(r.soundPath)) {
            EXPECT_EQ(m.rate, c.rate);
            EXPECT_EQ(m.start * 1000 % c.rate, 0) << "a memo starts between two milliseconds";
            EXPECT_EQ(m.length * 1000 % c.rate, 0);
            EXPECT_FALSE(rec.InsideSpeech(static_cast<int64_t>(m.start * scale)));
            EXPECT_FALSE(rec.InsideSpeech(static_cast<int64_t>((m.start + m.length) * scale)));
        }
    }
}

// The later part's levels are measured by a track of their own that starts where a decode block
// starts, which is mostly inside a level frame. Joined, the two tracks give the levels of one
// track fed every block, to the bit: a frame summed across the join in another order, or counted
// twice, changes a level in its last bits (too little to move the lesson test's memos).
TEST(LevelTrack, TwoPartsJoinedInsideAFrameMeasureWhatOneTrackDoes) {
    const size_t block = 65536;
    const struct {
        long rate;
        size_t split;  // in blocks
        size_t tail;   // samples of the later part
    } cases[] = {
        {48000, 3, 4 * block + 123},  // 3 blocks are 409.6 frames: the join is inside one
        {44100, 2, 5 * block},
        {32000, 5, 2 * block + 7},    // 1024 frames: the join is on a frame's edge
        {44100, 1, 100},              // the later part ends inside the frame it started in
    };
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        const size_t split = c.split * block;
        std::vector<float> x(split + c.tail);
        for (size_t i = 0; i < x.size(); ++i) x[i] = 0.2f * noise(rng) * (0.1f + std::abs(std::sin(i * 3e-5f)));
        auto feed = [&](LevelTrack& track, size_t from, size_t to) {
            for (size_t at = from; at < to; at += std::min(block, to - at)) track.Add(&x[at], std::min(block, to - at));
        };
        LevelTrack one(c.rate);
        feed(one, 0, x.size());
        one.Finish();
        LevelTrack first(c.rate), later(c.rate);
        feed(first, 0, split);
        feed(later, split - block, split);  // settles the filter, as the block before would have
        later.Restart(static_cast<int64_t>(split));
        feed(later, split, x.size());
        later.Finish();
        first.Append(later);
        first.Finish();
        EXPECT_EQ(first.Samples(), one.Samples());
        ASSERT_EQ(first.Levels().size(), one.Levels().size());
        EXPECT_EQ(std::memcmp(first.Levels().data(), one.Levels().data(), one.Levels().size() * sizeof(float)), 0);
    }
}

// Over a long recording the quiet thresholds are found on two cores, half each: every stretch of
// the same sound is judged alike, wherever it lies. Ten minutes of 1.5 s of noise ("speech") and
// 0.5 s of near silence, at 8 kHz to keep it quick.
TEST(LevelTrack, PausesOfALongRecordingAreFoundAlikeInItsFirstAndSecondHalf) {
    const long rate = 8000;
    const int periods = 300;
    std::mt19937 rng(9);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    LevelTrack track(rate);
    std::vector<float> period(rate * 2);
    for (int p = 0; p < periods; ++p) {
        for (size_t i = 0; i < period.size(); ++i) period[i] = noise(rng) * (i < size_t(rate * 3 / 2) ? 0.2f : 0.0005f);
        track.Add(period.data(), period.size());
    }
    track.Finish();
    const SpeechMap map = FindPauses(track);
    // A pause between every two bursts, 0.5 s long give or take a frame at each edge.
    ASSERT_EQ(map.pauses.size(), size_t(periods - 1));
    for (size_t k = 0; k < map.pauses.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(double(map.pauses[k].start) / rate, 2.0 * double(k) + 1.5, 0.02);
        EXPECT_NEAR(map.pauses[k].Seconds(rate), 0.5, 0.04);
    }
}

// A long MP3's later part is decoded on a thread of its own, from a seek half way; its levels
// and picture samples join the first part's. The lesson is the same to the byte as one decoder's:
// VBR with an encoder's tag (its delay and padding cut) at 48 kHz, whose pictures take every
// second sample through a filter that looks ahead across the join, and CBR at 32 kHz, whose take
// every sample. The loops built for the baseline processor make it the same to the byte as those
// built for AVX2 (where this processor has it): a lesson does not depend on the machine.
TEST_F(LessonMakerTest, TwoDecodersAndEitherVectorBuildMakeTheLessonOneDecoderMakes) {
    const std::string wav = m_out.file("walk.wav"), three = m_out.file("three.wav");
    ASSERT_EQ(std::system(("mpg123 -q -w '" + wav + "' '" + s_dir->file("walk.mp3") + "' && sox '" + wav + "' '" + wav +
                           "' '" + wav + "' '" + three + "'").c_str()),
              0);
    struct Case {
        long rate;
        const char* lame;
    } cases[] = {{48000, "-V 4 -m j"}, {32000, "-b 48 -m m"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lame);
        const std::string name = "long" + std::to_string(c.rate);
        ASSERT_TRUE(Reencode(three, c.rate, c.lame, m_out.file(name + ".mp3")));
        struct Way {
            bool twoDecoders, baseline;
        } ways[] = {{false, false}, {true, false}, {true, true}};
        std::string lessons[3];
        for (int w = 0; w < 3; ++w) {
            TempDir out;
            LessonOptions o;
            o.recording = m_out.file(name + ".mp3");
            o.outDir = out.path();
            o.targetSeconds = 2;
            o.minSeconds = 1;
            o.twoDecoders = ways[w].twoDecoders;
            std::atomic<bool> cancel{false};
            vector_isa::ForceBaseline(ways[w].baseline);
            const LessonResult r = MakeLesson(o, nullptr, cancel);
            vector_isa::ForceBaseline(false);
            ASSERT_TRUE(r.ok) << r.error;
            ASSERT_GT(r.memos, 10);
            for (const std::string& file : ListFolder(out.path()))
                if (file[0] != '.') lessons[w] += file + "\n" + ReadFileBytes(out.file(file));
        }
        EXPECT_TRUE(lessons[0] == lessons[1]) << "two decoders make another lesson";
        EXPECT_TRUE(lessons[1] == lessons[2]) << "the baseline build makes another lesson";
    }
}

// 2,000 bytes of a broken download in the middle of the recording ended its decode there: the
// lesson covered half the speech, and the maker said nothing. It reads on past the damage now, and
// says when the decode falls short of what the recording's header announces (the frames under the
// damage, or a download cut short); a whole recording gives no such warning.
TEST_F(LessonMakerTest, DamagedRecordingIsReadPastTheDamageAndTheShortfallSaid) {
    const std::string bytes = ReadFileBytes(s_dir->file("walk.mp3"));
    std::string html;
    while (html.size() < 2000) html += "<html><body><h1>502 Bad Gateway</h1></body></html>\n";
    html.resize(2000);
    const size_t middle = bytes.size() / 2;
    const struct {
        const char* name;
        std::string bytes;
        double speechShare;  // of the whole recording's, at least
        bool warned;
    } cases[] = {
        {"whole", bytes, 1, false},
        {"damaged in the middle", bytes.substr(0, middle) + html + bytes.substr(middle + html.size()), 0.85, true},
        {"cut short", bytes.substr(0, bytes.size() * 3 / 4), 0.5, true},
    };
    const LessonResult whole = Make(m_out.file("whole"));
    ASSERT_TRUE(whole.ok) << whole.error;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = m_out.file(std::string(c.name).substr(0, 3));
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        LessonOptions o;
        o.recording = folder + "/walk.mp3";
        WriteFileBytes(o.recording, c.bytes);
        std::atomic<bool> cancel {false};
        const LessonResult r = MakeLesson(o, nullptr, cancel);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_GE(r.speechSeconds, c.speechShare * whole.speechSeconds - 0.5);
        EXPECT_EQ(r.warning.empty(), !c.warned) << r.warning;
        if (c.warned) {
            EXPECT_NE(r.warning.find("its header announces: it is damaged or cut short"), std::string::npos);
        }
    }
}

TEST_F(LessonMakerTest, SoundWithoutAnyPauseIsSplitAtItsDips) {
    // Half a minute of a buzz that swells and fades eight times a second, never quiet for long: no
    // memo may pass the maximum, and each cut falls where the sound is soft.
    const std::string mp3 = m_out.file("drone.mp3");
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 1 -b 16 '" + m_out.file("drone.wav") +
                           "' synth 30 sawtooth 180 tremolo 8 60 && lame --quiet -b 64 '" + m_out.file("drone.wav") +
                           "' '" + mp3 + "'").c_str()),
              0);
    LessonOptions o;
    o.recording = mp3;
    o.maxSeconds = 6;
    std::atomic<bool> cancel{false};
    const LessonResult r = MakeLesson(o, nullptr, cancel);
    ASSERT_TRUE(r.ok) << r.error;
    const std::vector<Memo> memos = ReadLesson(r.soundPath);
    ASSERT_GE(memos.size(), 5u);
    // Loudness of the decode in 20 ms windows; a cut must lie in the softer half of them.
    const DecodedMp3 sound = DecodeWholeMp3(mp3);
    const int16_t* pcm = reinterpret_cast<const int16_t*>(sound.pcm.data());
    const long samples = static_cast<long>(sound.pcm.size() / 2);
    auto loudness = [&](long center) {
        double sum = 0;
        for (long i = std::max(0L, center - 441); i < std::min(samples, center + 441); ++i) sum += double(pcm[i]) * pcm[i];
        return sum;
    };
    std::vector<double> levels;
    for (long at = 441; at + 441 < samples; at += 882) levels.push_back(loudness(at));
    std::sort(levels.begin(), levels.end());
    const double softHalf = levels[levels.size() / 2];
    for (size_t n = 0; n < memos.size(); ++n) {
        EXPECT_LE(memos[n].length, 6 * 44100);
        if (n == 0) continue;
        const int64_t gap = memos[n].start - (memos[n - 1].start + memos[n - 1].length);
        EXPECT_GE(gap, 0);
        EXPECT_LT(gap, 44100 / 4) << "memo " << n;
        EXPECT_LE(loudness(static_cast<long>(memos[n].start - gap / 2)), softHalf) << "memo " << n;
    }
}

TEST_F(LessonMakerTest, PlayerPlaysAMemoSampleExactAndItsPictureSpansItsColumns) {
    const LessonResult r = Make(m_out.path(), "", 3);
    ASSERT_TRUE(r.ok) << r.error;
    const std::vector<Memo> memos = ReadLesson(r.soundPath);
    ASSERT_GE(memos.size(), 3u);
    const Memo& m = memos[1];

    // The reader asks for whole milliseconds; they must name exactly the memo's samples.
    PlayRequest request;
    request.memoStart = m.start;
    request.selLength = static_cast<int32_t>(m.length);
    request.sampleRate = m.rate;
    PlayRange range;
    ASSERT_TRUE(ComputePlayRange(request, range));
    EXPECT_EQ(range.startMs * m.rate / 1000, m.start);
    EXPECT_EQ(range.endMs * m.rate / 1000, m.start + m.length);

    const std::string capture = m_out.file("played.raw");
    const DecodedMp3 reference = DecodeWholeMp3(r.soundPath);
    {
        const std::string played =
            PlayOnTheReadersDevice(r.soundPath, range.startMs, range.endMs, capture, reference.BytesPerPosition());
        const std::string expected = Sounding(reference.pcm.substr(m.start * 2, m.length * 2), 2);
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(played == expected) << played.size() << " bytes played, " << expected.size() << " expected";
    }

    // The picture: canvas-sized, dark where the memo is silent and bright where it speaks, at
    // the columns the canvas maps those samples to.
    const std::string jpeg = ReadFileBytes(r.soundPath.substr(0, r.soundPath.size() - 4) + "-0001.jpg");
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(DecodeJpeg(jpeg, w, h, rgb));
    ASSERT_EQ(w, 600);
    ASSERT_EQ(h, 300);
    int silentBright = 0, silentColumns = 0, speechBright = 0, speechColumns = 0;
    for (int x = 0; x < w; ++x) {
        double sum = 0;
        for (int y = 0; y < h; ++y)
            for (int k = 0; k < 3; ++k) sum += rgb[(static_cast<size_t>(y) * w + x) * 3 + k];
        const bool bright = sum / (h * 3) > 24;
        // Samples this column stands for, with room for the analysis window.
        const long columnStart = static_cast<long>(std::ceil((x - 2) * double(m.length) / (w - 4)));
        const long first = columnStart - 1000;
        const long last = static_cast<long>((x - 1) * double(m.length) / (w - 4)) + 1000;
        bool speech = false, silent = x < 2 || x >= w - 2;
        if (!silent) {
            silent = true;
            for (long at = first; at <= last; at += 50) {
                const bool in = s_recording->InsideSpeech(m.start + at, 25);
                speech = speech || in;
                silent = silent && !in;
            }
            EXPECT_EQ(SampleToColumn(columnStart, m.length, w), x);
        }
        if (silent) { ++silentColumns; silentBright += bright; }
        if (speech && !silent && x >= 2 && x < w - 2) { ++speechColumns; speechBright += bright; }
    }
    EXPECT_GE(silentColumns, 8);
    EXPECT_EQ(silentBright, 0);
    EXPECT_GE(speechBright, speechColumns * 8 / 10);
}

TEST_F(LessonMakerTest, ReferencesSelectTheSentencesOfTheirMemo) {
    // The same transcript in UTF-8 with typographic quotes, and in code page 932 with a Japanese
    // title; both must come out as code page 932 with the memos pointing at whole sentences.
    const std::string cp932Title = "\x90\xEC\x82\xCC\x95\xD3\x82\xE8\x82\xF0\x95\xE0\x82\xAD";  // 川の辺りを歩く
    struct Case {
        const char* name;
        std::string bytes;
        std::string firstLine;
    } cases[] = {
        {"UTF-8", "\xE2\x80\x9C" "A walk\xE2\x80\x9D\n\n" + Transcript().substr(21), "\"A walk\""},
        {"code page 932", cp932Title + "\r\n\r\n" + Transcript().substr(21), cp932Title},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir out;
        WriteFileBytes(out.file("script.txt"), c.bytes);
        const LessonResult r = Make(out.path() + "/lesson", out.file("script.txt"));
        ASSERT_TRUE(r.ok) << r.error;
        const std::string stem = r.soundPath.substr(0, r.soundPath.size() - 4);
        const std::string file = ReadFileBytes(stem + "-EditedScript.txt");
        ASSERT_EQ(file.compare(0, c.firstLine.size() + 2, c.firstLine + "\r\n"), 0);
        std::vector<std::string> lines;
        for (size_t at = 0; at < file.size();) {
            const size_t end = file.find("\r\n", at);
            ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
            lines.push_back(file.substr(at, end - at) + "\n");
            at = end + 2;
        }
        const std::vector<Memo> memos = ReadLesson(r.soundPath);
        size_t next = 0;  // sentences come in order, each once, each on the memo that plays it
        for (const Memo& m : memos) {
            std::string said;
            for (const std::string& e : m.entries) said += " " + ScriptExcerpt(e, lines);
            double shortest = 1e9;
            const size_t first = next;
            while (next < kSentences.size() && said.find(kSentences[next]) != std::string::npos) {
                const auto& s = s_recording->sentences[next];
                EXPECT_LE(m.start, s.start) << kSentences[next];
                EXPECT_GE(m.start + m.length, s.end) << kSentences[next];
                shortest = std::min(shortest, double(s.end - s.start) / s_recording->rate);
                ++next;
            }
            // A memo is one sentence, or more where one alone would be shorter than the minimum.
            if (next - first > 1) {
                EXPECT_LT(shortest, 1.5) << "memo at " << m.start << " holds sentences that fit alone";
            }
        }
        EXPECT_EQ(next, kSentences.size());
    }
}

TEST_F(LessonMakerTest, BadInputsGiveOneLineAndLeaveNothing) {
    WriteFileBytes(m_out.file("notes.mp3"), "These are notes, not sound.\n");
    WriteFileBytes(m_out.file("binary.txt"), std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    WriteFileBytes(m_out.file("unknown.txt"), "Stop \x81 here.\n");  // no character in any of the three
    WriteFileBytes(m_out.file("plain"), "x");
    const std::string good = s_dir->file("walk.mp3");
    struct Case {
        const char* name;
        std::string recording, script, out;
        const char* says;
    } cases[] = {
        {"not an MP3", m_out.file("notes.mp3"), "", m_out.file("a"), "not an MP3"},
        {"missing recording", m_out.file("gone.mp3"), "", m_out.file("a"), "cannot read"},
        {"binary transcript", good, m_out.file("binary.txt"), m_out.file("a"), "not a text file"},
        {"undecodable transcript", good, m_out.file("unknown.txt"), m_out.file("a"), "neither UTF-8"},
        {"folder under a file", good, "", m_out.file("plain") + "/sub", "cannot make the folder"},
    };
    const std::vector<std::string> before = ListFolder(m_out.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LessonOptions o;
        o.recording = c.recording;
        o.transcript = c.script;
        o.outDir = c.out;
        std::atomic<bool> cancel{false};
        const LessonResult r = MakeLesson(o, nullptr, cancel);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
        EXPECT_EQ(r.error.find('\n'), std::string::npos);
        EXPECT_EQ(ListFolder(m_out.path()), std::vector<std::string>(before.begin(), before.end()) );
    }
}

// A FIFO named as the recording blocked the maker in its first open, where Ctrl+C could not end it.
TEST_F(LessonMakerTest, RecordingThatIsAFifoIsRefusedWithoutWaiting) {
    const std::string fifo = m_out.file("stalled.mp3");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    LessonOptions o;
    o.recording = fifo;
    o.outDir = m_out.file("a");
    std::atomic<bool> cancel {false};
    LessonResult r;
    EXPECT_TRUE(ReturnsWithoutAWriter(fifo, [&] { r = MakeLesson(o, nullptr, cancel); }));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(fifo + " is not a regular file"), std::string::npos) << r.error;
    EXPECT_EQ(ListFolder(m_out.path()), (std::vector<std::string> {".", "..", "stalled.mp3"}));
}

TEST_F(LessonMakerTest, CancelHalfWayAndAnExistingLessonLeaveTheFolderAsItWas) {
    LessonOptions o;
    o.recording = s_dir->file("walk.mp3");
    o.outDir = m_out.path();
    std::atomic<bool> cancel{false};
    // At the first report the recording's copy is under way on a thread of its own; by 0.7 the
    // pictures are.
    for (const double at : {0.0, 0.7}) {
        SCOPED_TRACE(at);
        cancel = false;
        const LessonResult cancelled = MakeLesson(o, [&](double done) { if (done >= at) cancel = true; }, cancel);
        EXPECT_FALSE(cancelled.ok);
        EXPECT_EQ(cancelled.error, "cancelled");
        EXPECT_EQ(ListFolder(m_out.path()), (std::vector<std::string>{".", ".."}));
    }

    cancel = false;
    ASSERT_TRUE(MakeLesson(o, nullptr, cancel).ok);
    const std::vector<std::string> made = ListFolder(m_out.path());
    const std::string list = ReadFileBytes(m_out.file("walk.wmo"));
    const LessonResult again = MakeLesson(o, nullptr, cancel);
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.error, m_out.file("walk.wmo") + " already exists");
    EXPECT_EQ(again.existingFile, m_out.file("walk.wmo"));
    EXPECT_EQ(ListFolder(m_out.path()), made);
    EXPECT_EQ(ReadFileBytes(m_out.file("walk.wmo")), list);
}

TEST_F(LessonMakerTest, CommandLineExitsWithItsStatusAndSaysWhatHappened) {
    WriteFileBytes(m_out.file("notes.mp3"), "not sound");
    struct Case {
        std::string args;
        int status;
        const char* says;  // on standard error, or standard output for --help
    } cases[] = {
        {"--help", 0, "usage: varnel-make-lesson RECORDING.mp3"},
        {"", 2, "no recording given"},
        {"x.mp3 --min", 2, "--min needs a number of seconds"},
        {"x.mp3 --frobnicate", 2, "unknown option --frobnicate"},
        {"--version", 0, "varnel-make-lesson " VARNEL_VERSION "\n"},
        // Numbers that are numbers but not allowed are wrong arguments too.
        {"x.mp3 --max 61", 2, "the longest memo may be at most 60 seconds"},
        {"x.mp3 --min 0.2", 2, "the shortest memo must be at least 0.5 seconds"},
        {"x.mp3 --min 6", 2, "memo lengths must satisfy shortest <= target <= longest"},
        {"'" + m_out.file("notes.mp3") + "' --out '" + m_out.file("a") + "'", 1, "is not an MP3 file"},
        {"'" + s_dir->file("walk.mp3") + "' --out '" + m_out.file("b") + "' --target 3", 0, " memos, 0:"},
        // The lesson made just now stops a second one; the hint names this program's option.
        {"'" + s_dir->file("walk.mp3") + "' --out '" + m_out.file("b") + "'", 1,
         "walk.wmo already exists; remove it or choose another folder with --out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string log = m_out.file("log");
        const int rc = std::system(("'" + BinPath("varnel-make-lesson") + "' " + c.args + " >'" + log + "' 2>&1").c_str());
        ASSERT_TRUE(WIFEXITED(rc));
        EXPECT_EQ(WEXITSTATUS(rc), c.status);
        const std::string said = ReadFileBytes(log);
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
    EXPECT_FALSE(ListFolder(m_out.file("b")).empty());
}

// A plain MP3 is read without FFmpeg, and a lesson without a transcript needs no espeak-ng: the
// maker loads neither, whose libraries cost every start more than all the others together.
TEST_F(LessonMakerTest, AnMp3LessonLoadsNeitherFfmpegNorEspeak) {
    const std::string log = m_out.file("log");
    const int rc = std::system(("LD_DEBUG=files '" + BinPath("varnel-make-lesson") + "' '" + s_dir->file("walk.mp3") +
                                "' --out '" + m_out.file("lesson") + "' >'" + log + "' 2>&1")
                                   .c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 0);
    const std::string loaded = ReadFileBytes(log);
    if (loaded.find("libmpg123") == std::string::npos) GTEST_SKIP() << "the dynamic loader does not say what it loads";
    EXPECT_EQ(loaded.find("libavformat"), std::string::npos);
    EXPECT_EQ(loaded.find("libavcodec"), std::string::npos);
    EXPECT_EQ(loaded.find("libespeak"), std::string::npos);
}

// Ctrl+C, kill and a closed terminal end the maker at once wherever it is, blocked on a FIFO
// given as the recording or the transcript or at work, and leave everything as it was.
TEST_F(LessonMakerTest, StopSignalsEndTheMakerPromptlyAndLeaveNothing) {
    TempDir in;
    const std::string longer = LongRecording(s_dir->file("walk.mp3"), in.file("long.mp3"));
    ASSERT_EQ(mkfifo(in.file("fifo.mp3").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo(in.file("fifo.txt").c_str(), 0644), 0);
    const std::vector<std::string> inBefore = ListFolder(in.path());
    const std::string out = m_out.file("lesson");
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* workPrefix;  // at work: the signal comes once this work folder is there
    } cases[] = {
        {"FIFO recording", {in.file("fifo.mp3"), "--out", out}, nullptr},
        {"FIFO transcript", {s_dir->file("walk.mp3"), "--script", in.file("fifo.txt"), "--out", out}, nullptr},
        {"at work", {longer, "--out", out}, ".long-lesson-"},
    };
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", signal " + std::to_string(signal));
            const pid_t maker = StartMaker(c.args, m_out.file("log"));
            ASSERT_GT(maker, 0);
            ASSERT_TRUE(AwaitSignalsTaken(maker, signal));
            if (c.workPrefix)
                EXPECT_NE(AwaitName(out, c.workPrefix), "");
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            kill(maker, signal);
            const int status = WaitAtMost(maker, std::chrono::seconds(5));
            ASSERT_NE(status, -1) << "still running five seconds after the signal";
            ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
            // Cancelled, or (a FIFO) refused before the signal came.
            EXPECT_NE(WEXITSTATUS(status), 0);
            if (c.workPrefix) {
                EXPECT_EQ(WEXITSTATUS(status), 130) << ReadFileBytes(m_out.file("log"));
            }
            EXPECT_FALSE(std::filesystem::exists(out)) << testing::PrintToString(ListFolder(out));
            EXPECT_EQ(ListFolder(in.path()), inBefore);
        }
    }
}

// A caller that cannot wait for a stuck lesson (here held in its progress report, as it would
// be by a file that does not answer) takes its work folder and new output folder away at once.
TEST_F(LessonMakerTest, DiscardingAStuckLessonLeavesNothing) {
    LessonOptions o;
    o.recording = s_dir->file("walk.mp3");
    o.outDir = m_out.file("new");
    std::atomic<bool> stuck{false}, release{false}, cancel{false};
    LessonResult result;
    std::thread maker([&] {
        result = MakeLesson(o, [&](double) {
            stuck = true;
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }, cancel);
    });
    for (int i = 0; i < 10000 && !stuck; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(stuck);
    EXPECT_NE(AwaitName(o.outDir, ".walk-lesson-"), "");
    DiscardUnfinishedLessons();
    EXPECT_FALSE(std::filesystem::exists(o.outDir));
    release = true;
    maker.join();
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(std::filesystem::exists(o.outDir));
}

// Someone who can write beside the lesson plants links in the work folder while the maker works:
// nothing is written through them and none becomes a lesson file.
TEST_F(LessonMakerTest, LinksPlantedInTheWorkFolderAreNotWrittenThrough) {
    TempDir elsewhere;
    const std::string out = m_out.file("lesson");
    LessonOptions o;
    o.recording = s_dir->file("walk.mp3");
    o.transcript = s_dir->file("walk.txt");
    o.outDir = out;
    std::atomic<bool> cancel{false};
    bool planted = false;
    const LessonResult r = MakeLesson(o, [&](double done) {
        if (planted || done < 0.6) return;
        const std::string work = out + "/" + AwaitName(out, ".walk-lesson-");
        for (const char* name : {"script", "sound", "memos", "walk-0001.jpg"}) {
            WriteFileBytes(elsewhere.file(name), "victim");
            symlink(elsewhere.file(name).c_str(), (work + "/" + name).c_str());
        }
        planted = true;
    }, cancel);
    ASSERT_TRUE(planted);
    EXPECT_TRUE(r.ok) << r.error;
    for (const std::string& name : FilesIn(elsewhere.path()))
        EXPECT_TRUE(ReadFileBytes(elsewhere.file(name)) == "victim") << name << " was written through a link";
    for (const std::string& name : FilesIn(out)) {
        struct stat st {};
        ASSERT_EQ(lstat((out + "/" + name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << name << " is not a plain file";
    }
}

// A maker killed outright (SIGKILL, a power cut) leaves its work folder; the next run in that
// folder takes it away, but not one another maker still holds, nor a link named like one.
TEST_F(LessonMakerTest, TheNextRunRemovesTheWorkFolderOfAKilledMaker) {
    TempDir in, elsewhere;
    const std::string longer = LongRecording(s_dir->file("walk.mp3"), in.file("long.mp3"));
    const std::string out = m_out.file("lesson");
    const pid_t killed = StartMaker({longer, "--out", out}, m_out.file("log"));
    ASSERT_GT(killed, 0);
    const std::string left = AwaitName(out, ".long-lesson-");
    kill(killed, SIGKILL);
    ASSERT_NE(WaitAtMost(killed, std::chrono::seconds(5)), -1);
    ASSERT_NE(left, "");
    ASSERT_TRUE(std::filesystem::is_directory(out + "/" + left));
    // File times count in the kernel's ticks: the next run must start a tick after the leftover
    // last changed to see it as older than itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    const std::string held = out + "/.talk-lesson-Held00";
    ASSERT_EQ(mkdir(held.c_str(), 0700), 0);
    WriteFileBytes(held + "/samples", "another maker's");
    const int lock = open(held.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    WriteFileBytes(elsewhere.file("keep"), "not the maker's");
    ASSERT_EQ(symlink(elsewhere.path().c_str(), (out + "/.link-lesson-Link00").c_str()), 0);

    const pid_t next = StartMaker({s_dir->file("walk.mp3"), "--out", out}, m_out.file("log"));
    const int status = WaitAtMost(next, std::chrono::seconds(60));
    close(lock);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFileBytes(m_out.file("log"));
    EXPECT_FALSE(std::filesystem::exists(out + "/" + left));
    EXPECT_EQ(ReadFileBytes(held + "/samples"), "another maker's");
    EXPECT_EQ(ReadFileBytes(out + "/.link-lesson-Link00/keep"), "not the maker's");
}

// Off a terminal the progress is one line per tenth, every tenth; a name as long as the lesson's
// own file names allow still makes a lesson.
TEST_F(LessonMakerTest, CommandLineShowsEveryTenthAndTakesLongNames) {
    const std::string stem(245, 'w');
    ASSERT_EQ(std::system(("cp '" + s_dir->file("walk.mp3") + "' '" + m_out.file(stem + ".mp3") + "'").c_str()), 0);
    const pid_t maker = StartMaker({m_out.file(stem + ".mp3")}, m_out.file("log"));
    ASSERT_GT(maker, 0);
    const int status = WaitAtMost(maker, std::chrono::seconds(60));
    const std::string log = ReadFileBytes(m_out.file("log"));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << log;
    EXPECT_TRUE(std::filesystem::exists(m_out.file(stem + ".wmo"))) << log;
    std::vector<int> shown;
    for (size_t at = log.find("%\n"); at != std::string::npos; at = log.find("%\n", at + 1))
        shown.push_back(std::atoi(log.substr(at - 3, 3).c_str()));
    EXPECT_EQ(shown, (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100})) << log;
}

TEST(TranscriptSentences, EndAtFullStopsAndParagraphEndsButNotAtTitlesOfAddress) {
    struct Case {
        const char* text;
        std::vector<std::string> sentences;
    } cases[] = {
        {"Mr. Smith went to Washington. He stayed!\r\nDid he? Yes.",
         {"Mr. Smith went to Washington.", "He stayed!", "Did he?", "Yes."}},
        {"She said \"Stop.\" Then she left...\nTitle line\n\nNext one.",
         {"She said \"Stop.\"", "Then she left...", "Title line", "Next one."}},
        {"It cost 3.5 dollars, e.g. a lot. Fine", {"It cost 3.5 dollars, e.g. a lot.", "Fine"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ::Transcript t;
        std::string error;
        ASSERT_TRUE(ParseTranscript(c.text, "t", t, error)) << error;
        std::vector<std::string> got;
        for (const ScriptPiece& p : t.sentences) {
            std::string s;
            for (int l = p.first.line; l <= p.last.line; ++l) {
                const std::string& line = t.lines[l];
                const int from = l == p.first.line ? p.first.col : 0;
                const int to = l == p.last.line ? p.last.col : static_cast<int>(line.size()) - 1;
                s += (l > p.first.line ? "\n" : "") + line.substr(from, to - from + 1);
            }
            got.push_back(s);
        }
        EXPECT_EQ(got, c.sentences);
    }
}

}  // namespace
