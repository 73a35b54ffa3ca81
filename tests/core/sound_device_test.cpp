#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "audio/mp3_sound_device.h"
#include "audio/mpeg_frame_walker.h"
#include "audio/recording_reader.h"
#include "tests/support/fake_audio_sink.h"
#include "tests/support/sound_capture.h"
#include "tests/support/test_paths.h"
#include "tests/support/unwritten_fifo.h"
#include "voiceprint/memo_sound.h"

namespace {

// sweep.mp3: 3.5 s of two sine sweeps, stereo, 44100 Hz, made with
//   sox -n -r 44100 -c 2 -b 16 s.wav synth 3.5 sine 300-2500 sine 500-1200 gain -8
//   lame -V 6 s.wav sweep.mp3
// Low-quality VBR has small frames that borrow from many frames before them, which is where an
// inexact seek shows.
const char* const kSweep = "sound/sweep.mp3";

// The decoder's output from the start, in its own format.
DecodedMp3 DecodeWithTheDecoder(const std::string& file, bool mixToMono = false);

// Seeks all over a file, with and without the prepared index, on one decoder that has already
// decoded (so it must not carry state from one range into the next). The sweep has small VBR
// frames that borrow from many frames before them; the sample lesson is mono CBR, where a decode
// that starts on the wrong frame rounds single samples differently. Two sweeps joined as they
// are (a bad join, or `cat`) keep the first one's tag, whose end the library cuts mid-file:
// seeks past it landed 1,100 samples off. Mixed to mono, a seek must give what a decode from the
// start in that mode gives: the lesson maker decodes the later half of a recording from a seek.
TEST(Mp3Decoder, EverySeekGivesTheSamplesOfAFullDecode) {
    TempDir dir;
    const std::string twice = dir.file("twice.mp3");
    WriteFileBytes(twice, ReadFileBytes(TestDataPath(kSweep)) + ReadFileBytes(TestDataPath(kSweep)));
    for (const std::string& file : {TestDataPath(kSweep), SourcePath("samples/morning-walk.mp3"), twice}) {
        for (bool mix : {false, true}) {
            SCOPED_TRACE(file + (mix ? ", mixed to mono" : ""));
            const DecodedMp3 reference = mix ? DecodeWithTheDecoder(file, true) : DecodeWholeMp3(file);
            const size_t bpp = reference.BytesPerPosition();
            const int64_t positions = static_cast<int64_t>(reference.pcm.size() / bpp);
            std::atomic<bool> cancel {false};
            for (auto index : {std::shared_ptr<const MpegIndex>(), BuildMpegIndex(file, cancel)}) {
                Mp3Decoder decoder;
                decoder.MixToMono(mix);
                ASSERT_TRUE(decoder.Open(file, index));
                EXPECT_EQ(decoder.UsesIndex(), index != nullptr);
                ASSERT_EQ(decoder.Rate(), reference.rate);
                ASSERT_EQ(decoder.BytesPerPosition(), bpp);
                int wrong = 0;
                for (int64_t at = 0; at < positions; at += 2999) {
                    const size_t bytes = std::min<int64_t>(1500, positions - at) * bpp;
                    std::string got(bytes, '\0');
                    ASSERT_TRUE(decoder.SeekSample(at));
                    got.resize(decoder.Read(reinterpret_cast<unsigned char*>(&got[0]), bytes));
                    if (got != reference.pcm.substr(at * bpp, bytes)) ++wrong;
                }
                EXPECT_EQ(wrong, 0) << (index ? "with the index" : "without an index");
            }
        }
    }
}

// Mixed to mono, every position is the mean of the two channels a stereo decode gives, within
// the one step the two roundings can differ by, over the whole file: the left channel alone
// (what the library gives for Layer II when asked to mix) or a shifted sample would be far off.
// A Layer II file stays stereo. joined.mp3's mono part after its stereo one goes on in mono.
TEST(Mp3Decoder, MixedToMonoIsTheMeanOfTheChannels) {
    // two-tones-layer2.mp2: 0.6 s of 440 Hz on the left, 1 kHz a quarter as loud on the right,
    // 32 kHz, made with
    //   sox -n -r 32000 -c 2 -b 16 t.wav synth 0.6 sine 440 sine 1000 gain -6 remix 1 2v0.25
    //   ffmpeg -i t.wav -c:a mp2 -b:a 64k -f mp2 two-tones-layer2.mp2
    const std::pair<const char*, int> files[] = {
        {kSweep, 1}, {"sound/joined.mp3", 1}, {"sound/two-tones-layer2.mp2", 2}};
    for (const auto& [name, channels] : files) {
        SCOPED_TRACE(name);
        const DecodedMp3 stereo = DecodeWithTheDecoder(TestDataPath(name));
        const DecodedMp3 mixed = DecodeWithTheDecoder(TestDataPath(name), true);
        ASSERT_EQ(stereo.channels, 2);
        ASSERT_EQ(mixed.channels, channels);
        ASSERT_EQ(mixed.rate, stereo.rate);
        const size_t positions = stereo.pcm.size() / 4;
        ASSERT_GT(positions, 0u);
        ASSERT_EQ(mixed.pcm.size() / mixed.BytesPerPosition(), positions);
        auto mean = [](const DecodedMp3& d, size_t at) {
            int16_t s[2] = {0, 0};
            std::memcpy(s, &d.pcm[at * d.BytesPerPosition()], d.BytesPerPosition());
            return d.channels == 1 ? double(s[0]) : (s[0] + s[1]) / 2.0;
        };
        double worst = 0;
        for (size_t at = 0; at < positions; ++at) worst = std::max(worst, std::abs(mean(mixed, at) - mean(stereo, at)));
        EXPECT_LE(worst, 1.0);
    }
}

// Whether two runs of 16-bit samples differ by at most one step anywhere in their first `bytes`.
bool AtMostOneStepApart(const char* a, const char* b, size_t bytes) {
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        int16_t x = 0, y = 0;
        std::memcpy(&x, a + i, 2);
        std::memcpy(&y, b + i, 2);
        if (std::abs(x - y) > 1) return false;
    }
    return true;
}

// 2,000 bytes of garbage in the middle of the sweep, as a broken download or a bad join leaves
// them: the library gave up looking for the next frame after 1,024 bytes, so the recording ended
// at the damage (half of it lost). Zeros and text hold no frame header at all; random bytes hold
// false ones. The decode goes on past the damage to the same end as the clean file, and seeks
// after it give what the decode from the start gives. A frame the library meets after skipping
// bytes may round a sample one step differently, as the synthesis filter's ring then stands
// elsewhere; nothing more.
TEST(Mp3Decoder, DecodesPastADamagedStretchAndSeeksThereAsAFullDecode) {
    const std::string clean = ReadFileBytes(TestDataPath(kSweep));
    const DecodedMp3 cleanDecode = DecodeWithTheDecoder(TestDataPath(kSweep));
    const size_t middle = clean.size() / 2;
    std::string random(2000, '\0');
    uint32_t seed = 7;
    for (char& c : random) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 24);
    std::string html;
    while (html.size() < 2000) html += "<html><body><h1>502 Bad Gateway</h1></body></html>\n";
    html.resize(2000);
    const std::pair<const char*, std::string> damages[] = {
        {"zeros put in", clean.substr(0, middle) + std::string(2000, '\0') + clean.substr(middle)},
        {"text over the sound", clean.substr(0, middle) + html + clean.substr(middle + 2000)},
        {"random bytes put in", clean.substr(0, middle) + random + clean.substr(middle)},
    };
    TempDir dir;
    const size_t bpp = cleanDecode.BytesPerPosition();
    const size_t second = static_cast<size_t>(cleanDecode.rate) * bpp;
    for (const auto& [name, bytes] : damages) {
        SCOPED_TRACE(name);
        const std::string file = dir.file("damaged.mp3");
        WriteFileBytes(file, bytes);
        const DecodedMp3 whole = DecodeWithTheDecoder(file);
        ASSERT_GT(whole.pcm.size(), 2 * second);
        // Half a second near the end (the damage ends 1.7 s before it) sounds as in the clean
        // file, a little earlier or later (frames lost under the text, or garbage decoded as sound).
        const std::string clip = cleanDecode.pcm.substr(cleanDecode.pcm.size() - second, second / 2);
        bool found = false;
        for (size_t at = whole.pcm.size() - 3 * second / 2; at + clip.size() <= whole.pcm.size() && !found;
             at += bpp)
            found = AtMostOneStepApart(&whole.pcm[at], clip.data(), clip.size());
        EXPECT_TRUE(found);
        const int64_t positions = static_cast<int64_t>(whole.pcm.size() / bpp);
        std::atomic<bool> cancel {false};
        for (auto index : {std::shared_ptr<const MpegIndex>(), BuildMpegIndex(file, cancel)}) {
            Mp3Decoder decoder;
            ASSERT_TRUE(decoder.Open(file, index));
            for (int64_t at = positions / 2 - 20000; at < positions; at += 6007) {
                SCOPED_TRACE(at);
                const size_t n = static_cast<size_t>(std::min<int64_t>(1500, positions - at)) * bpp;
                std::string got(n, '\0');
                ASSERT_TRUE(decoder.SeekSample(at));
                got.resize(decoder.Read(reinterpret_cast<unsigned char*>(&got[0]), n));
                ASSERT_EQ(got.size(), n);
                EXPECT_TRUE(AtMostOneStepApart(got.data(), &whole.pcm[at * bpp], n));
            }
        }
    }
}

// joined.mp3 (see PartInAnotherFormatIsConverted) as the decoder gives it from the start: its
// second part converted to the first part's 44.1 kHz stereo.
DecodedMp3 DecodeWithTheDecoder(const std::string& file, bool mixToMono) {
    DecodedMp3 out;
    Mp3Decoder decoder;
    decoder.MixToMono(mixToMono);
    if (!decoder.Open(file)) return out;
    out.rate = decoder.Rate();
    out.channels = decoder.Channels();
    unsigned char buffer[16384];
    while (const size_t got = decoder.Read(buffer, sizeof buffer)) out.pcm.append(reinterpret_cast<char*>(buffer), got);
    return out;
}

// In a file whose rate changes part way the library counts the later part's samples as if it
// were at the first part's rate (1152 where 1058 or 1059 come out), so a seek past the change
// landed up to 85 ms off (50000 played from 49392, 70000 from 73735). Targets before, at and after
// the change at 44100, with a table of frame starts from the index or one the decoder builds for
// itself, on a decoder that has already decoded; as the file is and mixed to mono (the table comes
// from a stereo decode: mixing leaves the positions where they are).
TEST(Mp3Decoder, SeekPastAFormatChangeGivesTheSamplesOfAFullDecode) {
    const std::string file = TestDataPath("sound/joined.mp3");
    std::atomic<bool> cancel {false};
    const std::shared_ptr<const MpegIndex> index = BuildMpegIndex(file, cancel);
    ASSERT_TRUE(index);
    ASSERT_EQ(index->runs.size(), 2u);
    for (bool mix : {false, true}) {
        const DecodedMp3 reference = DecodeWithTheDecoder(file, mix);
        ASSERT_EQ(reference.channels, mix ? 1 : 2);
        const size_t bpp = reference.BytesPerPosition();
        const int64_t positions = static_cast<int64_t>(reference.pcm.size() / bpp);
        EXPECT_EQ(index->frameStarts.back(), positions);
        for (auto given : {std::shared_ptr<const MpegIndex>(), index}) {
            SCOPED_TRACE(std::string(given ? "with the index" : "without an index") + (mix ? ", mixed to mono" : ""));
            Mp3Decoder decoder;
            decoder.MixToMono(mix);
            ASSERT_TRUE(decoder.Open(file, given));
            const int64_t targets[] = {30000, 44099, 44100, 70000, 45159, 50000, 60000, 22050, positions - 300};
            for (int64_t at : targets) {
                SCOPED_TRACE(at);
                ASSERT_TRUE(decoder.SeekSample(at));
                std::string got(std::min<int64_t>(2000, positions - at) * bpp, '\0');
                got.resize(decoder.Read(reinterpret_cast<unsigned char*>(&got[0]), got.size()));
                EXPECT_EQ(got.size(), std::min<int64_t>(2000, positions - at) * bpp);
                EXPECT_TRUE(got == reference.pcm.substr(at * bpp, got.size()));
            }
            // Past the end there is nothing to read.
            ASSERT_TRUE(decoder.SeekSample(positions));
            unsigned char byte[4];
            EXPECT_EQ(decoder.Read(byte, sizeof byte), 0u);
        }
    }
}

// The lesson maker has a second reader, from a seek half way, decode a long recording's later
// half (ReaderFrom): it must read what the first one reads from there on, to the last bit, with
// the channels mixed by the decoder as well as after it.
TEST(RecordingReader, ReaderFromAPositionReadsWhatTheFirstReadsThere) {
    const std::string file = TestDataPath(kSweep);
    for (auto mix : {RecordingReader::Mp3Mix::AfterDecoding, RecordingReader::Mp3Mix::InDecoder}) {
        SCOPED_TRACE(mix == RecordingReader::Mp3Mix::InDecoder ? "mixed in the decoder" : "mixed after decoding");
        RecordingReader reader;
        std::string error;
        ASSERT_TRUE(reader.Open(file, -1, error, mix)) << error;
        std::vector<float> whole(200000);
        size_t total = 0;
        while (const size_t got = reader.Read(whole.data() + total, whole.size() - total)) total += got;
        whole.resize(total);
        ASSERT_GT(total, 100000u);
        for (const size_t at : {size_t(40000), size_t(77777), total - 5000}) {
            SCOPED_TRACE(at);
            const std::unique_ptr<RecordingReader> later = reader.ReaderFrom(static_cast<int64_t>(at));
            ASSERT_TRUE(later);
            std::vector<float> rest(total - at + 100);
            size_t n = 0;
            while (const size_t got = later->Read(rest.data() + n, rest.size() - n)) n += got;
            EXPECT_EQ(n, total - at);
            EXPECT_TRUE(std::equal(whole.begin() + static_cast<std::ptrdiff_t>(at), whole.end(), rest.begin()));
        }
    }
}

// Each test plays into a file of its own through SDL's disk driver, without real-time delay.
class SoundDeviceTest : public ::testing::Test {
protected:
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
        return Played();
    }
    // Plays the range and compares what sounded with the reference's samples of it.
    void ExpectSoundsAsFullDecode(Mp3SoundDevice& device, long fromMs, long toMs) {
        const std::string played = PlayThrough(device, fromMs, toMs);
        const std::string expected = Expected(fromMs, toMs);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(played.size(), expected.size());
        EXPECT_TRUE(played == expected);
    }
    std::string Played() const { return m_capture->Played(m_reference.BytesPerPosition()); }
    std::string Expected(long fromMs, long toMs) const {
        return Sounding(m_reference.Range(fromMs, toMs), m_reference.BytesPerPosition());
    }

    TempDir m_dir;
    std::string m_out = m_dir.file("played.raw");
    std::unique_ptr<DiskAudioCapture> m_capture = std::make_unique<DiskAudioCapture>(m_out);
    std::string m_file = TestDataPath(kSweep);
    DecodedMp3 m_reference = DecodeWholeMp3(m_file);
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
    ASSERT_EQ(m_reference.rate, 44100);
    ASSERT_EQ(m_reference.channels, 2);
    ASSERT_EQ(m_reference.pcm.size(), 154350u * 4);
    Mp3SoundDevice device;
    for (const auto& c : kRanges) {
        SCOPED_TRACE(c.name);
        ExpectSoundsAsFullDecode(device, c.fromMs, c.toMs);
    }
}

TEST_F(SoundDeviceTest, PreparedIndexGivesTheSameSamples) {
    Mp3SoundDevice device;
    device.Prepare(m_file);
    ASSERT_TRUE(device.WaitPrepared());
    for (const auto& c : kRanges) {
        SCOPED_TRACE(c.name);
        const std::string played = PlayThrough(device, c.fromMs, c.toMs);
        EXPECT_TRUE(played == Expected(c.fromMs, c.toMs));
    }
}

// A play deep in a recording before its index is ready (nobody prepared it, or the index thread
// has only just started) waits for the index thread's walk to pass the frame it needs instead of
// walking the same headers a second time: the file is walked once, and the range sounds as in a
// full decode.
TEST_F(SoundDeviceTest, FirstPlayBeforeTheIndexWaitsForItsWalk) {
    m_file = SourcePath("samples/morning-walk.mp3");
    m_reference = DecodeWholeMp3(m_file);
    for (bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "prepared just before" : "nobody prepared it");
        Mp3SoundDevice device;
        const int64_t walkedBefore = MpegFrameWalker::FramesWalked();
        if (prepared) device.Prepare(m_file);
        const std::string played = PlayThrough(device, 25000, 26000);
        EXPECT_TRUE(played == Expected(25000, 26000));
        ASSERT_TRUE(device.WaitPrepared());
        const std::shared_ptr<const MpegIndex> index = device.ReadyIndex(m_file);
        ASSERT_TRUE(index);
        EXPECT_EQ(MpegFrameWalker::FramesWalked() - walkedBefore, static_cast<int64_t>(index->offsets.size()));
    }
}

TEST_F(SoundDeviceTest, NewPlayReplacesRunningRange) {
    // With real-time output the first range is still sounding when the second comes.
    m_capture.reset();
    m_capture = std::make_unique<DiskAudioCapture>(m_out, 20);
    Mp3SoundDevice device;
    ASSERT_TRUE(device.Open(m_file));
    ASSERT_TRUE(device.SetTimeFormatMilliseconds());
    ASSERT_TRUE(device.Play(0, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    ASSERT_TRUE(device.IsPlaying());
    ASSERT_TRUE(device.Play(2000, 2200));
    ASSERT_TRUE(WaitForEnd(device));
    ASSERT_TRUE(device.Close());
    const std::string played = Played();
    const std::string second = Expected(2000, 2200);
    ASSERT_GT(played.size(), second.size());
    EXPECT_TRUE(played.compare(played.size() - second.size(), second.size(), second) == 0);
    // Less than the first range sounded before the second took over.
    EXPECT_LT(played.size() - second.size(), m_reference.Range(0, 3000).size());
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
    // Nothing to hear is refused, not played as silence: an empty range, one past the end of
    // the 3.5 s file or starting right at it.
    for (auto range : {std::make_pair(1000L, 1000L), {2000L, 1000L}, {-1L, 1000L}, {3500L, 3600L},
                       {9000L, 9100L}, {1000000000L, 1000000100L}}) {
        SCOPED_TRACE(range.first);
        EXPECT_FALSE(device.Play(range.first, range.second));
        EXPECT_FALSE(device.IsPlaying());
    }
    EXPECT_TRUE(device.Play(3499, 3600)) << "the last millisecond still sounds";
    EXPECT_TRUE(WaitForEnd(device));
    ASSERT_TRUE(device.Close());
    EXPECT_TRUE(Played() == Expected(3499, 3600));
}

// joined.mp3: 1 s of 440 Hz, stereo at 44.1 kHz, then 1 s of 660 Hz, mono at 48 kHz, made with
//   sox -n -r 44100 -c 2 -b 16 p1.wav synth 1.0 sine 440 gain -6; lame -b 64 --resample 44.1 p1.wav p1.mp3
//   sox -n -r 48000 -c 1 -b 16 p2.wav synth 1.0 sine 660 gain -6; lame -b 48 --resample 48 p2.wav p2.mp3
//   cat p1.mp3 p2.mp3 > joined.mp3
// The second part must come out in the first part's format, at its own pitch and length.
TEST_F(SoundDeviceTest, PartInAnotherFormatIsConverted) {
    m_file = TestDataPath("sound/joined.mp3");
    Mp3Decoder decoder;
    ASSERT_TRUE(decoder.Open(m_file));
    EXPECT_EQ(decoder.Rate(), 44100);
    EXPECT_EQ(decoder.Channels(), 2);
    std::string all(8 * 44100 * 4, '\0');
    all.resize(decoder.Read(reinterpret_cast<unsigned char*>(&all[0]), all.size()));
    EXPECT_NEAR(static_cast<double>(all.size()) / 4, 2 * 44100, 0.05 * 44100);

    Mp3SoundDevice device;
    for (const auto& c : {std::make_tuple(200L, 800L, 440.0), std::make_tuple(1300L, 1900L, 660.0)}) {
        SCOPED_TRACE(std::get<2>(c));
        ASSERT_TRUE(device.Open(m_file));
        ASSERT_EQ(device.Channels(), 2);
        ASSERT_TRUE(device.Play(std::get<0>(c), std::get<1>(c)));
        ASSERT_TRUE(WaitForEnd(device));
        ASSERT_TRUE(device.Close());
        const std::string played = m_capture->Played(4);
        EXPECT_NEAR(static_cast<double>(played.size()) / 4, 600 * 44.1, 2);
        EXPECT_NEAR(ToneFrequency(played, 4, 44100), std::get<2>(c), std::get<2>(c) * 0.005);
        m_capture.reset();
        m_capture = std::make_unique<DiskAudioCapture>(m_out);
    }
}

// A memo after the change in a joined file plays its own sound, with the index prepared when the
// lesson opened or the one the device starts when it opens a file nobody prepared.
TEST_F(SoundDeviceTest, RangeAfterAFormatChangeSoundsAsAFullDecode) {
    m_file = TestDataPath("sound/joined.mp3");
    m_reference = DecodeWithTheDecoder(m_file);
    for (bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "prepared" : "indexed on open");
        Mp3SoundDevice device;
        if (prepared) {
            device.Prepare(m_file);
        } else {
            ASSERT_TRUE(device.Open(m_file));
            ASSERT_TRUE(device.Close());
        }
        ASSERT_TRUE(device.WaitPrepared());
        for (auto range : {std::make_pair(1134L, 1500L), {1600L, 1650L}, {900L, 1300L}}) {
            SCOPED_TRACE(range.first);
            ExpectSoundsAsFullDecode(device, range.first, range.second);
        }
    }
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

// A FIFO at the lesson's MP3 (or a device) blocked every reader of the recording in its open, the
// window's thread among them, until a writer came: each one refuses it at once.
TEST_F(SoundDeviceTest, RecordingThatIsAFifoIsRefusedWithoutWaiting) {
    const std::string fifo = m_dir.file("stalled.mp3");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> cancel {false};
    const std::pair<const char*, std::function<bool()>> readers[] = {
        {"decoder", [&] { return Mp3Decoder().Open(fifo); }},
        {"index", [&] { return BuildMpegIndex(fifo, cancel) != nullptr; }},
        {"voiceprint", [&] {
             MonoSound sound;
             return DecodeMonoStretch(fifo, 0, 1000, 44100, sound, nullptr);
         }},
        {"sound device", [&] {
             Mp3SoundDevice device;
             return device.Open(fifo);
         }},
        {"index thread", [&] {
             Mp3SoundDevice device;
             device.Prepare(fifo);
             return device.WaitPrepared();
         }},
    };
    for (const auto& [name, read] : readers) {
        SCOPED_TRACE(name);
        bool opened = true;
        EXPECT_TRUE(ReturnsWithoutAWriter(fifo, [&] { opened = read(); }));
        EXPECT_FALSE(opened);
    }
    // A failed open leaves the device usable.
    Mp3SoundDevice device;
    EXPECT_FALSE(device.Open(fifo));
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
    EXPECT_TRUE(PlayThrough(device, 1500, 1900) == Expected(1500, 1900));
}

// Below normal speed a range lasts its length x 100 / speed at the same pitch (the first part of
// joined.mp3 is a steady 440 Hz tone); back at 100 % the stretcher is out of the path and what
// sounds is the file's own samples again.
TEST_F(SoundDeviceTest, SlowerSpeedKeepsThePitch) {
    m_file = TestDataPath("sound/joined.mp3");
    m_reference = DecodeWholeMp3(m_file);
    Mp3SoundDevice device;
    for (int speed : {50, 80, 100}) {
        SCOPED_TRACE(speed);
        device.SetSpeed(speed);
        const std::string played = PlayThrough(device, 100, 900);
        const double expected = 800 * 44.1 * 100 / speed;
        EXPECT_NEAR(static_cast<double>(played.size()) / 4, expected, expected * 0.01);
        EXPECT_NEAR(ToneFrequency(played, 4, 44100), 440, 440 * 0.01);
        if (speed == 100) {
            EXPECT_TRUE(played == Expected(100, 900));
        }
        m_capture.reset();
        m_capture = std::make_unique<DiskAudioCapture>(m_out);
    }
}

// The same device played through a sink on the test's own clock: the sink's thread (here the
// test's) only copies, and what it takes follows its clock.
class SinkClockTest : public ::testing::Test {
protected:
    SinkClockTest() {
        auto sink = std::make_unique<FakeAudioSink>();
        m_sink = sink.get();
        m_device = std::make_unique<Mp3SoundDevice>(std::move(sink));
    }
    std::string Sounded() const { return Sounding(m_sink->played, m_reference.BytesPerPosition()); }

    FakeAudioSink* m_sink = nullptr;
    std::unique_ptr<Mp3SoundDevice> m_device;
    std::string m_file = TestDataPath(kSweep);
    DecodedMp3 m_reference = DecodeWholeMp3(m_file);
};

TEST_F(SinkClockTest, TheSinksThreadNeverDecodes) {
    // The count sees decoding on a sink's thread: a decoder read inside a pull is counted.
    {
        Mp3Decoder decoder;
        ASSERT_TRUE(decoder.Open(m_file));
        const int64_t before = DecodeWorkInAudioCallback();
        AudioCallbackScope scope;
        unsigned char buffer[4096];
        EXPECT_GT(decoder.Read(buffer, sizeof buffer), 0u);
        EXPECT_GT(DecodeWorkInAudioCallback(), before);
    }
    const int64_t before = DecodeWorkInAudioCallback();
    for (int speed : {100, 50}) {
        SCOPED_TRACE(speed);
        m_sink->played.clear();
        m_device->SetSpeed(speed);
        ASSERT_TRUE(m_device->Open(m_file));
        ASSERT_TRUE(m_device->Play(1234, 2345));
        for (int ms = 0; ms < 3000 && m_device->IsPlaying(); ms += 10) m_sink->Advance(10);
        EXPECT_FALSE(m_device->IsPlaying());
        ASSERT_TRUE(m_device->Close());
        if (speed == 100) {
            EXPECT_TRUE(Sounded() == Sounding(m_reference.Range(1234, 2345), 4));
        } else {
            EXPECT_NEAR(static_cast<double>(Sounded().size()) / 4, 1111 * 44.1 * 2, 1111 * 44.1 * 2 * 0.01);
        }
    }
    EXPECT_EQ(DecodeWorkInAudioCallback(), before);
}

// The range takes as long on the sink's clock as it lasts, and a range longer than the ring
// comes whole: the decode thread keeps ahead of the sink, not the whole range ahead.
TEST_F(SinkClockTest, TheRangeSoundsOnTheSinksClock) {
    ASSERT_TRUE(m_device->Open(m_file));
    ASSERT_TRUE(m_device->Play(200, 3200));
    EXPECT_EQ(m_sink->pulls, 0) << "nothing is taken before the clock moves";
    EXPECT_FALSE(m_sink->Paused());
    m_sink->Advance(1500);
    EXPECT_TRUE(m_device->IsPlaying());
    const size_t half = m_sink->played.size() / 4;
    EXPECT_NEAR(static_cast<double>(half), 1500 * 44.1, 1024);
    m_sink->Advance(1400);
    EXPECT_TRUE(m_device->IsPlaying());
    m_sink->Advance(200);
    EXPECT_FALSE(m_device->IsPlaying());
    EXPECT_TRUE(Sounded() == Sounding(m_reference.Range(200, 3200), 4));
    EXPECT_GT(3000 * 44100 / 1000, static_cast<int>(Mp3SoundDevice::kRingPositions));

    // Stop halts the clock's pulls; a new play replaces the running one from its first sample.
    ASSERT_TRUE(m_device->Play(0, 3000));
    m_sink->Advance(300);
    ASSERT_TRUE(m_device->Stop());
    EXPECT_TRUE(m_sink->Paused());
    EXPECT_FALSE(m_device->IsPlaying());
    m_sink->played.clear();
    ASSERT_TRUE(m_device->Play(0, 3000));
    m_sink->Advance(100);
    ASSERT_TRUE(m_device->Play(2000, 2100));
    const size_t before = m_sink->played.size();
    m_sink->Advance(500);
    EXPECT_FALSE(m_device->IsPlaying());
    const std::string second = Sounding(m_sink->played.substr(before), 4);
    EXPECT_TRUE(second == Sounding(m_reference.Range(2000, 2100), 4));
}

// Where the sound has reached follows what the sink took, counted in the file's time at any
// speed (a buffer of 1024 positions, 23 ms, is the finest step), and starts over with each range.
TEST_F(SinkClockTest, WhereTheSoundHasReachedFollowsTheSink) {
    long ms = -1;
    EXPECT_FALSE(m_device->SoundingMs(ms)) << "nothing open";
    for (int speed : {100, 50}) {
        SCOPED_TRACE(speed);
        m_device->SetSpeed(speed);
        ASSERT_TRUE(m_device->Open(m_file));
        ASSERT_TRUE(m_device->Play(1000, 3000));
        ASSERT_TRUE(m_device->SoundingMs(ms));
        EXPECT_EQ(ms, 1000);
        for (int step = 1; step <= 4; ++step) {
            m_sink->Advance(200);
            ASSERT_TRUE(m_device->SoundingMs(ms));
            EXPECT_NEAR(ms, 1000 + step * 200 * speed / 100, 24);
        }
        ASSERT_TRUE(m_device->Play(2500, 2600));
        ASSERT_TRUE(m_device->SoundingMs(ms));
        EXPECT_EQ(ms, 2500);
        ASSERT_TRUE(m_device->Close());
    }
}

}  // namespace
