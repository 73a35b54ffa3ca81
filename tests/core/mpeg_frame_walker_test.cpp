#include <gtest/gtest.h>

#include <mpg123.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/media_decoder.h"
#include "audio/mp3_decoder.h"
#include "audio/mpeg_frame_walker.h"
#include "tests/support/test_paths.h"

namespace {

// What libmpg123 itself finds reading the file frame by frame, set up as the decoder sets it up:
// its index of frame offsets, a run per change of format, whether it called the stream a
// Frankenstein, and the frames the tag announces when it gives the encoder's delays.
MpegIndex WalkWithLibrary(const std::string& path) {
    MpegIndex walk;
    mpg123_init();
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_FUZZY, 0);
    mpg123_param(mh, MPG123_INDEX_SIZE, -4096, 0);
    mpg123_param(mh, MPG123_RESYNC_LIMIT, -1, 0);
    if (mpg123_open(mh, path.c_str()) == MPG123_OK) {
        const off_t announced = mpg123_framelength(mh);
        long delay = -1;
        double unused = 0;
        if (mpg123_getstate(mh, MPG123_ENC_DELAY, &delay, &unused) == MPG123_OK && delay >= 0)
            walk.tagFrames = std::max<off_t>(announced, 0);
        for (;;) {
            const int rc = mpg123_framebyframe_next(mh);
            mpg123_frameinfo2 info {};
            if ((rc != MPG123_OK && rc != MPG123_NEW_FORMAT) || mpg123_info2(mh, &info) != MPG123_OK) break;
            MpegIndex::Run run;
            run.firstFrame = walk.runs.empty() ? 0 : mpg123_tellframe(mh);
            run.rate = info.rate;
            run.layer = info.layer;
            run.version = info.version;
            run.mono = info.mode == MPG123_M_MONO;
            run.freeFormat = info.bitrate == 0;
            if (walk.runs.empty() || !(walk.runs.back() == run)) walk.runs.push_back(run);
        }
        long frankenstein = 0;
        walk.pastTagEnd = mpg123_getstate(mh, MPG123_FRANKENSTEIN, &frankenstein, &unused) == MPG123_OK &&
                          frankenstein != 0;
        off_t* offsets = nullptr;
        off_t step = 0;
        size_t fill = 0;
        if (mpg123_index(mh, &offsets, &step, &fill) == MPG123_OK) {
            walk.offsets.assign(offsets, offsets + fill);
            walk.step = step;
        }
    }
    mpg123_delete(mh);
    return walk;
}

// Frames made by hand, zeros after the header (nothing here is decoded), every third one padded.
// `versionBits`: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5; `bytes`: an unpadded frame, header included, as
// the standard gives it for the bit rate; a padded one is a slot longer (4 bytes in layer I).
std::string MadeFrames(int versionBits, int layer, int bitrateIndex, int rateField, bool mono, int bytes, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        const bool padded = i % 3 == 2;
        const uint32_t head = 0xffe00000u | uint32_t(versionBits) << 19 | uint32_t(4 - layer) << 17 | 0x10000u |
                              uint32_t(bitrateIndex) << 12 | uint32_t(rateField) << 10 | (padded ? 0x200u : 0u) |
                              (mono ? 0xc0u : 0u);
        std::string frame(static_cast<size_t>(bytes + (padded ? (layer == 1 ? 4 : 1) : 0)), '\0');
        for (int b = 0; b < 4; ++b) frame[b] = static_cast<char>(head >> (24 - 8 * b));
        out += frame;
    }
    return out;
}

std::string Noise(size_t n, uint32_t seed) {
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 24);
    return out;
}

// An ID3v2.3 tag holding a title, with `padding` zeros after it.
std::string Id3v2(size_t padding) {
    const std::string title = std::string("\0Morning walk", 13);
    std::string frames = "TIT2" + std::string("\0\0\0", 3) + char(title.size()) + std::string(2, '\0') + title;
    frames += std::string(padding, '\0');
    const size_t n = frames.size();
    std::string head = "ID3\x03";
    head += std::string(2, '\0');  // revision, flags
    for (int shift : {21, 14, 7, 0}) head += static_cast<char>((n >> shift) & 0x7f);
    return head + frames;
}

// An APE tag as taggers append it (an item whose value holds what looks like a frame header),
// then an ID3v1 tag.
std::string ApeAndId3v1() {
    const std::string value = "\xff\xfb\x90\x64 cover";
    std::string item;
    for (uint32_t v : {uint32_t(value.size()), 0u})
        for (int b = 0; b < 4; ++b) item += static_cast<char>((v >> (8 * b)) & 0xff);
    item += std::string("Cover\0", 6) + value;
    auto block = [&](bool header) {
        std::string s = "APETAGEX";
        for (uint32_t v : {2000u, uint32_t(item.size() + 32), 1u, header ? 0xa0000000u : 0x80000000u})
            for (int b = 0; b < 4; ++b) s += static_cast<char>((v >> (8 * b)) & 0xff);
        return s + std::string(8, '\0');
    };
    std::string id3v1 = "TAGMorning walk";
    id3v1.resize(128, ' ');
    return block(true) + item + block(false) + id3v1;
}

std::string Riff(const std::string& frames) {
    std::string fmt = "fmt " + std::string("\x1e\0\0\0", 4) + std::string(30, '\x01');
    return "RIFF" + std::string(4, '\x7f') + "WAVE" + fmt + "data" + std::string(4, '\x7f') + frames;
}

}  // namespace

// The seek index comes from the walker, and the decoder counts frames its own way: every frame it
// finds must be one the walker found, at the same offset and with the same number, or each seek
// after a difference lands a frame away. Each fixture is walked by both; the runs of formats, the
// Frankenstein flag and the frames the tag announces must agree as well.
TEST(MpegFrameWalker, FindsTheFramesLibmpg123Finds) {
    const std::string sweep = ReadFileBytes(TestDataPath("sound/sweep.mp3"));
    const std::string joined = ReadFileBytes(TestDataPath("sound/joined.mp3"));
    const size_t middle = sweep.size() / 2;
    std::string html;
    while (html.size() < 2000) html += "<html><body><h1>502 Bad Gateway</h1></body></html>\n";
    html.resize(2000);
    // MPEG-1 layer II free format at 48 kHz: the frame length is up to the next header (here
    // 600 bytes, 601 padded), no bit rate says it.
    const std::string freeFormat = MadeFrames(3, 2, 0, 1, false, 600, 40);
    const struct {
        const char* name;
        std::string bytes;
        int minFrames;
    } cases[] = {
        {"lame VBR with its Xing/LAME tag frame", sweep, 100},
        {"ID3v2 before; an APE tag and ID3v1 after", Id3v2(700) + sweep + ApeAndId3v1(), 100},
        {"random bytes between frames", sweep.substr(0, middle) + Noise(2000, 7) + sweep.substr(middle), 100},
        {"text over frames", sweep.substr(0, middle) + html + sweep.substr(middle + 2000), 80},
        {"junk with false headers before the first frame", Noise(3000, 11) + sweep, 100},
        {"two files joined in one format (the second tag frame is sound)", sweep + sweep, 200},
        {"files joined at different rates and channels", joined, 50},
        {"last frame cut short", sweep.substr(0, sweep.size() - 100), 100},
        {"layer I, MPEG-1, 48 kHz, 384 kbit/s", MadeFrames(3, 1, 12, 1, false, 384, 40), 40},
        {"layer II, MPEG-2, 24 kHz mono, 64 kbit/s", MadeFrames(2, 2, 8, 1, true, 384, 40), 40},
        {"layer III, MPEG-2.5, 8 kHz, 32 kbit/s", MadeFrames(0, 3, 4, 2, false, 288, 40), 40},
        {"free format", freeFormat, 30},
        {"free format after junk", Noise(500, 3) + freeFormat, 30},
        {"layer II then layer I at 48 kHz",
         MadeFrames(3, 2, 8, 1, false, 384, 20) + MadeFrames(3, 1, 12, 1, false, 384, 20), 40},
        {"MP3 in a RIFF wrapper", Riff(MadeFrames(3, 3, 9, 0, false, 417, 30)), 30},
        {"a single frame", MadeFrames(3, 3, 9, 0, false, 417, 1), 0},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file("walked.mp3");
        WriteFileBytes(file, c.bytes);
        const MpegIndex library = WalkWithLibrary(file);
        std::atomic<bool> cancel {false};
        const std::shared_ptr<const MpegIndex> index = BuildMpegIndex(file, cancel);
        const std::vector<off_t> walked = index ? index->offsets : std::vector<off_t>();
        ASSERT_EQ(library.step, index ? 1 : library.step);
        EXPECT_GE(static_cast<int>(walked.size()), c.minFrames);
        EXPECT_EQ(walked.size(), library.offsets.size());
        size_t differ = 0;
        while (differ < walked.size() && differ < library.offsets.size() && walked[differ] == library.offsets[differ])
            ++differ;
        EXPECT_EQ(differ, library.offsets.size()) << "the first frame found elsewhere";
        if (!index) continue;
        ASSERT_EQ(index->runs.size(), library.runs.size());
        for (size_t r = 0; r < library.runs.size(); ++r) {
            EXPECT_TRUE(index->runs[r] == library.runs[r]) << "run " << r;
            EXPECT_EQ(index->runs[r].firstFrame, library.runs[r].firstFrame) << "run " << r;
        }
        EXPECT_EQ(index->pastTagEnd, library.pastTagEnd);
        EXPECT_EQ(index->tagFrames, library.tagFrames);
    }
}

// The walker on its own: the tag frame is read and left out, and every frame says where its
// samples begin.
TEST(MpegFrameWalker, ReadsTheEncodersTagAndCountsSamples) {
    MpegBytes bytes = MpegBytes::FromMemory(ReadFileBytes(TestDataPath("sound/sweep.mp3")));
    MpegFrameWalker walker(bytes);
    MpegFrame frame;
    std::vector<MpegFrame> frames;
    while (walker.Next(frame)) frames.push_back(frame);
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(walker.Tag().found);
    EXPECT_TRUE(walker.Tag().hasDelays);
    EXPECT_EQ(walker.Tag().frames, static_cast<int64_t>(frames.size()));
    EXPECT_EQ(walker.Tag().delay, 576);  // lame's
    EXPECT_GT(frames[0].offset, walker.Tag().offset);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].sample, static_cast<int64_t>(i) * 1152);
        if (i > 0) {
            EXPECT_EQ(frames[i].offset, frames[i - 1].offset + frames[i - 1].bytes);
        }
    }
    EXPECT_EQ(walker.Samples(), static_cast<int64_t>(frames.size()) * 1152);
    EXPECT_FALSE(walker.PastTagEnd());

    // Joined at 44.1 kHz stereo then 48 kHz mono: samples count on at each part's own rate.
    MpegBytes joinedBytes = MpegBytes::FromMemory(ReadFileBytes(TestDataPath("sound/joined.mp3")));
    MpegFrameWalker joined(joinedBytes);
    std::vector<MpegFrame> parts;
    while (joined.Next(frame))
        if (parts.empty() || parts.back().rate != frame.rate) parts.push_back(frame);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].rate, 44100);
    EXPECT_EQ(parts[1].rate, 48000);
    EXPECT_TRUE(parts[1].mono);
    EXPECT_TRUE(joined.PastTagEnd());
}

// A plain MP3 is told by its first frames and read without FFmpeg, so the test must never take
// for one what FFmpeg would not: each file it accepts FFmpeg calls an MP3 too. What it turns down
// goes on to FFmpeg, which may still find an MP3 there (after junk, say).
TEST(MpegFrameWalker, TellsAPlainMp3OnlyWhereFfmpegSeesOne) {
    const std::string sweep = ReadFileBytes(TestDataPath("sound/sweep.mp3"));
    const struct {
        const char* name;
        std::string bytes;
        bool plain;
    } cases[] = {
        {"lame VBR with its Xing/LAME tag frame", sweep, true},
        {"after an ID3v2 tag", Id3v2(700) + sweep, true},
        {"layer III, MPEG-2.5, 8 kHz, 32 kbit/s", MadeFrames(0, 3, 4, 2, false, 288, 40), true},
        {"layer III, MPEG-2, 24 kHz mono", MadeFrames(2, 3, 8, 1, true, 192, 40), true},
        {"junk before the first frame", Noise(3000, 11) + sweep, false},
        {"in a RIFF wrapper", Riff(MadeFrames(3, 3, 9, 0, false, 417, 30)), false},
        {"layer II", MadeFrames(2, 2, 8, 1, true, 384, 40), false},
        {"free format", MadeFrames(3, 3, 0, 1, false, 600, 40), false},
        {"a few frames only", MadeFrames(3, 3, 9, 0, false, 417, 3), false},
        {"the format changes in the first frames",
         MadeFrames(3, 3, 9, 0, false, 417, 4) + MadeFrames(3, 3, 9, 1, false, 384, 20), false},
        {"an ID3v2 tag before text", Id3v2(10) + "These are notes, not sound." + std::string(4000, ' '), false},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file("recording.mp3");
        WriteFileBytes(file, c.bytes);
        MpegBytes bytes(file);
        const bool plain = StartsAsPlainMp3(bytes);
        EXPECT_EQ(plain, c.plain);
        if (!plain) continue;
        MediaDecoder ffmpeg;
        std::string error;
        ASSERT_TRUE(ffmpeg.Open(file, -1, error)) << error;
        EXPECT_TRUE(ffmpeg.IsPlainMp3()) << ffmpeg.FormatName() << " / " << ffmpeg.CodecName();
    }
}
