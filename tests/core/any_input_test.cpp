#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "audio/ffmpeg_library.h"
#include "audio/media_decoder.h"
#include "audio/recording_reader.h"
#include "lesson/lesson_maker.h"
#include "listening/play_range.h"
#include "tests/support/lesson_memos.h"
#include "tests/support/sound_capture.h"
#include "tests/support/spoken_recording.h"
#include "tests/support/test_paths.h"

namespace {

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string Q(const std::string& path) { return "'" + path + "'"; }

// Four spoken sentences, as an MP3 (with where each one lies) and as a stereo WAV, made once:
// every other format is made from the WAV by ffmpeg.
struct Speech {
    TempDir dir;
    SpokenRecording rec;
    std::string wav;
    std::string error;
    Speech() {
        SpeechPlan plan;
        plan.sentences = StorySentences();
        plan.sentences.resize(4);
        plan.pauses = {0.6, 0.8, 0.5};
        const std::string mp3 = dir.file("spoken.mp3");
        wav = dir.file("spoken.wav");
        if (!MakeSpokenRecording(plan, mp3, rec, error)) return;
        if (!Shell("mpg123 -q -w " + Q(dir.file("mono.wav")) + " " + Q(mp3) + " && sox " + Q(dir.file("mono.wav")) +
                 " -c 2 " + Q(wav)))
            error = "mpg123 or sox failed";
    }
};

const Speech& Source() {
    static const Speech speech;
    return speech;
}

// The recording decoded by ffmpeg to mono at `rate`: what the lesson's MP3 must give back, as
// nearly as a lossy copy can, at the same positions.
std::vector<int16_t> FfmpegMono(const std::string& file, const std::string& map, long rate, const std::string& raw) {
    std::vector<int16_t> out;
    if (!Shell("ffmpeg -nostdin -loglevel error -y -i " + Q(file) + " -map " + map + " -ac 1 -ar " + std::to_string(rate) +
             " -f s16le " + Q(raw)))
        return out;
    const std::string bytes = ReadFileBytes(raw);
    out.resize(bytes.size() / 2);
    std::copy(bytes.begin(), bytes.begin() + static_cast<long>(out.size() * 2), reinterpret_cast<char*>(out.data()));
    return out;
}

// The shift of `b` against `a` (within +-range samples) at which the two agree best.
int BestLag(const std::vector<int16_t>& a, const int16_t* b, size_t bSize, int range) {
    int best = 0;
    double bestScore = -1e300;
    for (int lag = -range; lag <= range; ++lag) {
        double score = 0;
        for (size_t i = static_cast<size_t>(range); i + range < std::min(a.size(), bSize); i += 3)
            score += double(a[i]) * b[static_cast<long>(i) + lag];
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

// Plays memo `m` of the lesson on the reader's sound device and compares what it played with a
// decode of the lesson's MP3.
void ExpectMemoPlaysSampleExact(const std::string& soundPath, const LessonMemo& m, const std::string& capture) {
    PlayRequest request;
    request.memoStart = m.start;
    request.selLength = static_cast<int32_t>(m.length);
    request.sampleRate = m.rate;
    PlayRange range;
    ASSERT_TRUE(ComputePlayRange(request, range));
    const DecodedMp3 reference = DecodeWholeMp3(soundPath);
    const std::string played =
        PlayOnTheReadersDevice(soundPath, range.startMs, range.endMs, capture, reference.BytesPerPosition());
    const std::string expected =
        Sounding(reference.pcm.substr(static_cast<size_t>(m.start) * 2, static_cast<size_t>(m.length) * 2), 2);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(played == expected) << played.size() << " bytes played, " << expected.size() << " expected";
}

class AnyInputTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Source().error.empty()) << Source().error; }
    static LessonResult Make(const std::string& recording, const std::string& out, int stream = -1) {
        LessonOptions o;
        o.recording = recording;
        o.outDir = out;
        o.stream = stream;
        std::atomic<bool> cancel{false};
        return MakeLesson(o, nullptr, cancel);
    }
    TempDir m_dir;
};

TEST_F(AnyInputTest, EveryFormatBecomesALessonWhoseMp3KeepsTheRecordingsPositions) {
    const std::string wav = Source().wav;
    const std::string video = "-f lavfi -i testsrc=size=64x48:rate=5:duration=30 ";
    struct Case {
        const char* name;
        const char* file;
        std::string make;  // ffmpeg's arguments between the input and the output
        long rate;
        int stream;        // for --stream; -1: the first audio stream
        const char* map;   // the same stream for ffmpeg
    } cases[] = {
        {"M4A (AAC)", "talk.m4a", "-i " + Q(wav) + " -c:a aac -b:a 96k", 44100, -1, "0:a:0"},
        {"Opus", "talk.opus", "-i " + Q(wav) + " -c:a libopus -b:a 32k", 48000, -1, "0:a:0"},
        {"FLAC", "talk.flac", "-i " + Q(wav), 44100, -1, "0:a:0"},
        {"WAV named .mp3", "talk.mp3", "-i " + Q(wav) + " -f wav -c:a pcm_s16le", 44100, -1, "0:a:0"},
        {"MP4 with its picture first", "talk.mp4",
         video + "-i " + Q(wav) + " -map 0:v -map 1:a -c:v mpeg4 -c:a aac -shortest", 44100, -1, "0:a:0"},
        // Stream 1 is a tone in another language track; the speech is stream 2.
        {"MKV, second audio stream", "talk.mkv",
         video + "-f lavfi -i sine=frequency=440:sample_rate=22050:duration=30 -i " + Q(wav) +
             " -map 0:v -map 1:a -map 2:a -c:v mpeg4 -c:a:0 libvorbis -c:a:1 flac -shortest",
         44100, 2, "0:a:1"},
    };
    const SpokenRecording& rec = Source().rec;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = dir.file(c.file);
        ASSERT_TRUE(Shell("ffmpeg -nostdin -loglevel error -y " + c.make + " " + Q(file)));
        const std::string original = ReadFileBytes(file);
        const LessonResult r = Make(file, dir.file("lesson"), c.stream);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(ReadFileBytes(file), original) << "the recording was changed";
        EXPECT_EQ(r.soundPath, dir.file("lesson/talk.mp3"));

        // The lesson's MP3 is mono at the recording's rate, as long as the memo list says, and its
        // samples sit where ffmpeg's decode of the recording has them.
        const DecodedMp3 lesson = DecodeWholeMp3(r.soundPath);
        EXPECT_EQ(lesson.channels, 1);
        EXPECT_EQ(lesson.rate, c.rate);
        std::vector<LessonMemo> memos;
        int32_t total = 0;
        ASSERT_TRUE(ReadLessonMemos(r.soundPath, memos, &total));
        EXPECT_EQ(static_cast<size_t>(total), lesson.pcm.size() / 2);
        const std::vector<int16_t> ffmpeg = FfmpegMono(file, c.map, c.rate, dir.file("ffmpeg.raw"));
        ASSERT_FALSE(ffmpeg.empty());
        EXPECT_EQ(static_cast<size_t>(total), ffmpeg.size());
        EXPECT_EQ(BestLag(ffmpeg, reinterpret_cast<const int16_t*>(lesson.pcm.data()), lesson.pcm.size() / 2, 300), 0);

        // Cut at the pauses of the speech, as from the MP3 it was made from.
        ASSERT_GE(memos.size(), 2u);
        const double scale = double(rec.rate) / c.rate;
        for (const LessonMemo& m : memos) {
            EXPECT_EQ(m.rate, c.rate);
            EXPECT_FALSE(rec.InsideSpeech(std::llround(m.start * scale))) << m.start;
            EXPECT_FALSE(rec.InsideSpeech(std::llround((m.start + m.length) * scale))) << m.start + m.length;
        }
        ExpectMemoPlaysSampleExact(r.soundPath, memos[1], dir.file("played.raw"));
    }
}

TEST_F(AnyInputTest, AWavNamedMp3BesideItselfGetsALessonOfItsOwnNameAndIsNotTouched) {
    const std::string file = m_dir.file("talk.mp3");
    ASSERT_TRUE(Shell("cp " + Q(Source().wav) + " " + Q(file)));
    const std::string original = ReadFileBytes(file);
    const LessonResult r = Make(file, "");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.soundPath, m_dir.file("talk-lesson.mp3"));
    EXPECT_EQ(r.memoListPath, m_dir.file("talk-lesson.wmo"));
    EXPECT_EQ(ReadFileBytes(file), original);
    const std::set<std::string> made = FilesIn(m_dir.path());
    const LessonResult again = Make(file, "");
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.error, m_dir.file("talk-lesson.wmo") + " already exists");
    EXPECT_EQ(FilesIn(m_dir.path()), made);
}

TEST_F(AnyInputTest, AnMp3UnderAnotherNameIsUsedAsItIs) {
    const std::string file = m_dir.file("talk.m4a");
    ASSERT_TRUE(Shell("cp " + Q(Source().dir.file("spoken.mp3")) + " " + Q(file)));
    const LessonResult r = Make(file, "");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.soundPath, m_dir.file("talk.mp3"));
    EXPECT_EQ(ReadFileBytes(r.soundPath), ReadFileBytes(file)) << "copied, not encoded again";
}

TEST_F(AnyInputTest, WhatIsNoRecordingGivesOneLineAndLeavesNothing) {
    const std::string m4a = m_dir.file("talk.m4a");
    ASSERT_TRUE(Shell("ffmpeg -nostdin -loglevel error -y -i " + Q(Source().wav) + " -c:a aac " + Q(m4a)));
    const std::string bytes = ReadFileBytes(m4a);
    WriteFileBytes(m_dir.file("cut.m4a"), bytes.substr(0, bytes.size() / 3));
    WriteFileBytes(m_dir.file("notes.m4a"), "These are notes, not sound.\n");
    ASSERT_TRUE(Shell("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=64x48 -frames:v 1 " +
                    Q(m_dir.file("picture.png"))));
    ASSERT_TRUE(Shell("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=5:duration=2 -i " +
                    Q(m4a) + " -map 0:v -map 1:a -c:v mpeg4 -c:a copy -shortest " + Q(m_dir.file("video.mp4"))));
    struct Case {
        const char* name;
        const char* file;
        int stream;
        const char* says;
    } cases[] = {
        {"text", "notes.m4a", -1, "is not an MP3 file or any other audio or video file FFmpeg can read"},
        {"picture", "picture.png", -1, "is not an MP3 file or any other audio or video file FFmpeg can read"},
        {"cut short before its index", "cut.m4a", -1, "cut.m4a"},
        {"the video stream asked for", "video.mp4", 0, "stream 0 of " },
        {"no such stream", "video.mp4", 7, "is not an audio stream (its audio streams: 1)"},
        {"missing", "gone.flac", -1, "cannot read"},
    };
    const std::set<std::string> before = FilesIn(m_dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LessonResult r = Make(m_dir.file(c.file), "", c.stream);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
        EXPECT_EQ(r.error.find('\n'), std::string::npos);
        EXPECT_EQ(FilesIn(m_dir.path()), before);
    }
}

// FFmpeg is opened only when a recording needs it; a system without one of its libraries gets a
// message naming the library instead of a program that does not start, and a file that is not
// there is still reported as such.
TEST(MediaDecoder, WithoutAnFfmpegLibraryOpeningSaysWhichOne) {
    FfmpegLibrary::Sonames sonames = FfmpegLibrary::BuiltWith();
    sonames.avcodec = "libavcodec.so.0.not-installed";
    const FfmpegLibrary missing(sonames);
    EXPECT_FALSE(missing.IsLoaded());
    EXPECT_TRUE(FfmpegLibrary(FfmpegLibrary::BuiltWith()).IsLoaded());

    TempDir dir;
    const std::string file = dir.file("talk.wav");
    WriteFileBytes(file, "RIFF....WAVE");
    MediaDecoder decoder(missing);
    std::string error;
    EXPECT_FALSE(decoder.Open(file, -1, error));
    EXPECT_TRUE(decoder.LibraryMissing());
    EXPECT_EQ(error.rfind(file + ": only MP3 recordings can be read without FFmpeg, and FFmpeg's library "
                                 "libavcodec.so.0.not-installed cannot be loaded (", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);

    EXPECT_FALSE(decoder.Open(dir.file("gone.wav"), -1, error));
    EXPECT_FALSE(decoder.LibraryMissing());
    EXPECT_EQ(error.rfind("cannot read " + dir.file("gone.wav") + ": ", 0), 0u) << error;

    // A folder of recordings or the reader's open dialog hands such a file on to the lesson
    // maker, which names the library, rather than passing it over as no recording at all.
    EXPECT_EQ(ProbeRecording(file, &missing), RecordingKind::Other);
    EXPECT_EQ(ProbeRecording(dir.file("gone.wav"), &missing), RecordingKind::None);
    EXPECT_EQ(ProbeRecording(file), RecordingKind::None);
}

}  // namespace
