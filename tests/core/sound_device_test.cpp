#include <gtest/gtest.h>
#include <mpg123.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "listening/mp3_sound_device.h"
#include "tests/support/test_paths.h"

namespace {

// sweep.mp3: 3.5 s of two sine sweeps, stereo, 44100 Hz, made with
//   sox -n -r 44100 -c 2 -b 16 s.wav synth 3.5 sine 300-2500 sine 500-1200 gain -8
//   lame -V 6 s.wav sweep.mp3
// Low-quality VBR has small frames that borrow from many frames before them, which is where an
// inexact seek shows.
const char* const kSweep = "sound/sweep.mp3";
constexpr long kRate = 44100;
constexpr size_t kBytesPerPosition = 4;

// The whole file through libmpg123 with nothing but its defaults (gapless), as the reference.
std::string DecodeWhole(const std::string& path) {
    mpg123_init();
    int err = 0;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    EXPECT_EQ(mpg123_open(mh, path.c_str()), MPG123_OK);
    long rate = 0;
    int channels = 0, encoding = 0;
    mpg123_getformat(mh, &rate, &channels, &encoding);
    EXPECT_EQ(rate, kRate);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(encoding, MPG123_ENC_SIGNED_16);
    std::string pcm;
    unsigned char buf[16384];
    for (;;) {
        size_t done = 0;
        const int rc = mpg123_read(mh, buf, sizeof buf, &done);
        pcm.append(reinterpret_cast<char*>(buf), done);
        if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) break;
    }
    mpg123_delete(mh);
    return pcm;
}

std::string Slice(const std::string& pcm, long fromMs, long toMs) {
    const size_t from = static_cast<size_t>(fromMs * kRate / 1000) * kBytesPerPosition;
    const size_t to = static_cast<size_t>(toMs * kRate / 1000) * kBytesPerPosition;
    return pcm.substr(std::min(from, pcm.size()), std::min(to, pcm.size()) - std::min(from, pcm.size()));
}

// The disk driver writes silence while the device waits for a range and after it, so what was
// played is what lies between the first and the last sample that is not silent.
std::string Sounding(const std::string& pcm) {
    size_t first = 0, last = pcm.size() / kBytesPerPosition;
    auto silent = [&](size_t pos) {
        return pcm.compare(pos * kBytesPerPosition, kBytesPerPosition, std::string(kBytesPerPosition, '\0')) == 0;
    };
    while (first < last && silent(first)) ++first;
    while (last > first && silent(last - 1)) --last;
    return pcm.substr(first * kBytesPerPosition, (last - first) * kBytesPerPosition);
}

// Each test plays into a file of its own through SDL's disk driver, without real-time delay.
class SoundDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* driver = std::getenv("SDL_AUDIODRIVER");
        m_oldDriver = driver ? driver : "";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", m_out.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "0", 1);
    }
    void TearDown() override {
        if (m_oldDriver.empty()) unsetenv("SDL_AUDIODRIVER");
        else setenv("SDL_AUDIODRIVER", m_oldDriver.c_str(), 1);
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIODELAY");
    }

    static bool WaitForEnd(const Mp3SoundDevice& device) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (device.IsPlaying()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Open, play one range to its end and close; gives the samples that sounded.
    std::string PlayThrough(Mp3SoundDevice& device, long fromMs, long toMs) {
        EXPECT_TRUE(device.Open(m_file));
        EXPECT_TRUE(device.SetTimeFormatMilliseconds());
        EXPECT_TRUE(device.Play(fromMs, toMs));
        EXPECT_TRUE(WaitForEnd(device));
        EXPECT_TRUE(device.Stop());
        EXPECT_TRUE(device.Close());
        return Sounding(ReadFileBytes(m_out));
    }

    TempDir m_dir;
    std::string m_out = m_dir.file("played.raw");
    std::string m_file = TestDataPath(kSweep);
    std::string m_reference = DecodeWhole(m_file);
    std::string m_oldDriver;
};

struct RangeCase {
    const char* name;
    long fromMs, toMs;
};
const RangeCase kRanges[] = {
    {"from the first sample", 0, 700},
    {"middle, ends not on frame boundaries", 1234, 2345},
    {"short range deep in the file", 2987, 3012},
    {"past the end of the file stops at its last sample", 3100, 9000},
};

TEST_F(SoundDeviceTest, RangeSoundsExactlyAsFullDecode) {
    ASSERT_EQ(m_reference.size(), static_cast<size_t>(3.5 * kRate) * kBytesPerPosition);
    Mp3SoundDevice device;
    for (const auto& c : kRanges) {
        SCOPED_TRACE(c.name);
        const std::string played = PlayThrough(device, c.fromMs, c.toMs);
        const std::string expected = Sounding(Slice(m_reference, c.fromMs, c.toMs));
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(played.size(), expected.size());
        EXPECT_TRUE(played == expected);
    }
}

TEST_F(SoundDeviceTest, PreparedIndexGivesTheSameSamples) {
    Mp3SoundDevice device;
    device.Prepare(m_file);
    ASSERT_TRUE(device.WaitPrepared());
    for (const auto& c : kRanges) {
        SCOPED_TRACE(c.name);
        const std::string played = PlayThrough(device, c.fromMs, c.toMs);
        EXPECT_TRUE(played == Sounding(Slice(m_reference, c.fromMs, c.toMs)));
    }
}

TEST_F(SoundDeviceTest, NewPlayReplacesRunningRange) {
    // With real-time output the first range would still be sounding when the second comes.
    setenv("SDL_DISKAUDIODELAY", "20", 1);
    Mp3SoundDevice device;
    ASSERT_TRUE(device.Open(m_file));
    ASSERT_TRUE(device.SetTimeFormatMilliseconds());
    ASSERT_TRUE(device.Play(0, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    ASSERT_TRUE(device.IsPlaying());
    ASSERT_TRUE(device.Play(2000, 2200));
    ASSERT_TRUE(WaitForEnd(device));
    ASSERT_TRUE(device.Close());
    const std::string played = Sounding(ReadFileBytes(m_out));
    const std::string second = Sounding(Slice(m_reference, 2000, 2200));
    ASSERT_GT(played.size(), second.size());
    EXPECT_TRUE(played.compare(played.size() - second.size(), second.size(), second) == 0);
    // Less than the first range sounded before the second took over.
    EXPECT_LT(played.size() - second.size(), Slice(m_reference, 0, 3000).size());
}

TEST_F(SoundDeviceTest, StopEndsRangeAndDeviceIsReusable) {
    Mp3SoundDevice device;
    EXPECT_FALSE(device.Stop()) << "nothing open yet";
    EXPECT_FALSE(device.Close());
    EXPECT_FALSE(device.Play(0, 100));
    for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(device.Open(m_file));
        ASSERT_TRUE(device.Play(0, 3000));
        EXPECT_TRUE(device.Stop());
        EXPECT_FALSE(device.IsPlaying());
        EXPECT_TRUE(device.Close());
        EXPECT_FALSE(device.Stop());
    }
    // Closing while a range sounds, and destroying an open device, are both safe.
    ASSERT_TRUE(device.Open(m_file));
    ASSERT_TRUE(device.Play(0, 3000));
    EXPECT_TRUE(device.Close());
    ASSERT_TRUE(device.Open(m_file));
    ASSERT_TRUE(device.Play(500, 3000));
}

TEST_F(SoundDeviceTest, EmptyAndInvalidRanges) {
    Mp3SoundDevice device;
    ASSERT_TRUE(device.Open(m_file));
    EXPECT_TRUE(device.Play(1000, 1000));
    EXPECT_FALSE(device.IsPlaying());
    EXPECT_FALSE(device.Play(2000, 1000));
    EXPECT_FALSE(device.Play(-1, 1000));
    ASSERT_TRUE(device.Close());
    EXPECT_TRUE(Sounding(ReadFileBytes(m_out)).empty());
}

TEST_F(SoundDeviceTest, FileThatIsNotMp3DoesNotOpen) {
    Mp3SoundDevice device;
    EXPECT_FALSE(device.Open(m_dir.file("missing.mp3")));
    const std::string text = m_dir.file("text.mp3");
    WriteFileBytes(text, "not a recording\n");
    EXPECT_FALSE(device.Open(text));
    EXPECT_FALSE(device.SetTimeFormatMilliseconds());
    device.Prepare(text);
    EXPECT_FALSE(device.WaitPrepared());
    // A failed open leaves the device usable.
    EXPECT_FALSE(PlayThrough(device, 100, 200).empty());
}

TEST_F(SoundDeviceTest, IndexOfReplacedFileIsNotUsed) {
    // A lesson's MP3 may be downloaded again after it was indexed; a stale index would seek to
    // the old file's frame offsets.
    const std::string copy = m_dir.file("lesson.mp3");
    // An ID3v2 tag of 1000 bytes (size 990, syncsafe) moves every frame by as much.
    const std::string tag = std::string("ID3\x03\x00\x00\x00\x00\x07\x5e", 10) + std::string(990, '\0');
    WriteFileBytes(copy, tag + ReadFileBytes(m_file));
    Mp3SoundDevice device;
    device.Prepare(copy);
    ASSERT_TRUE(device.WaitPrepared());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a later modification time
    WriteFileBytes(copy, ReadFileBytes(m_file));
    m_file = copy;
    EXPECT_TRUE(PlayThrough(device, 1500, 1900) == Sounding(Slice(m_reference, 1500, 1900)));
}

}  // namespace
