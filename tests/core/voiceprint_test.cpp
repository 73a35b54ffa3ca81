/*
 * Follows a memo's sound from the MP3 to its picture. DecodeMonoStretch yields the samples of a
 * stretch, VoiceprintPainter turns samples into RGB pixels, WriteVoiceprintJpeg saves them, and
 * MemoVoiceprints hands out pictures by recording and memo number. The painter tests use generated
 * noise and tones, whose place in the picture can be worked out through SampleToColumn and
 * RowOfFrequency. The decoding and store tests read the sample recording in the source tree.
 */
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sys/stat.h>

#include "canvas/canvas_pixels.h"
#include "audio/mp3_decoder.h"
#include "tests/support/test_paths.h"
#include "voiceprint/memo_sound.h"
#include "voiceprint/memo_voiceprints.h"
#include "voiceprint/voiceprint.h"

namespace {
// Rows lie one after another without padding, three bytes a pixel: in a picture 600 wide, x = 2
// and y = 1 start at byte (600 + 2) * 3 = 1806. The caller keeps x and y inside the picture.
const uint8_t* Pixel(const VoiceprintPicture& p, int x, int y) {
    return &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
}

// Runs from 0 to 765 and is 0 only when all three channels are.
int Brightness(const VoiceprintPicture& p, int x, int y) {
    const uint8_t* px = Pixel(p, x, y);
    return px[0] + px[1] + px[2];
}

// Black is exact here: one channel of one pixel above zero makes the column count as drawn.
bool ColumnIsBlack(const VoiceprintPicture& p, int x) {
    for (int y = 0; y < p.height; ++y)
        if (Brightness(p, x, y) != 0) return false;
    return true;
}

// The fixed seed gives the same samples on every run, so a failure can be repeated.
std::vector<float> Noise(size_t count, float amplitude) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> v(count);
    for (auto& s : v) s = dist(rng);
    return v;
}

// Adds to what is already there, so a tone can lie over noise. The phase counts from sample 0, not
// from the onset, so a late tone may begin in the middle of a wave.
void AddTone(std::vector<float>& v, size_t from, double hz, long rate, float amplitude) {
    for (size_t i = from; i < v.size(); ++i)
        v[i] += amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
}

}  // namespace

// Sound shows only in the columns the canvas maps the memo to, whatever its length; the margins
// and a memo without sound stay black.
TEST(Voiceprint, DrawsOnlyWhereTheCanvasMapsTheMemo) {
    struct Case {
        const char* name;
        int width, height;
        size_t count;
        long rate;
        float amplitude;
        bool drawn;
    };
    // The 100 samples must still light every mapped column of a 600-pixel canvas, and so must
    // noise at a thousandth of full scale. The last three cases must give a black picture of the
    // full size rather than an empty one.
    const Case cases[] = {
        {"five seconds of speech-rate noise", 600, 300, 5 * 44100, 44100, 0.3f, true},
        {"fewer samples than columns", 600, 300, 100, 44100, 0.3f, true},
        {"narrow-band recording", 600, 300, 16000, 8000, 0.3f, true},
        {"a quiet recording is drawn at full range", 600, 300, 44100, 44100, 0.001f, true},
        {"other canvas size", 331, 97, 22050, 22050, 0.3f, true},
        {"digital silence", 600, 300, 44100, 44100, 0.0f, false},
        {"no samples", 600, 300, 0, 44100, 0.3f, false},
        {"no rate", 600, 300, 44100, 0, 0.3f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VoiceprintPainter painter(c.width, c.height);
        const std::vector<float> samples = Noise(c.count, c.amplitude);
        const VoiceprintPicture pic = painter.Paint(samples.data(), samples.size(), c.rate);
        ASSERT_EQ(pic.width, c.width);
        ASSERT_EQ(pic.height, c.height);
        ASSERT_EQ(pic.rgb.size(), static_cast<size_t>(c.width) * c.height * 3);
        // Asking for the sample just past the last gives the end of a half-open range: column
        // first is drawn, column end is not.
        const int first = SampleToColumn(0, static_cast<long>(c.count), c.width);
        const int end = SampleToColumn(static_cast<long>(c.count), static_cast<long>(c.count), c.width);
        for (int x = 0; x < c.width; ++x) {
            const bool mapped = x >= first && x < end;
            // Checks both ways at once: a mapped column left black fails, and so does a margin
            // with anything in it. Where drawn is false, every column must be black.
            EXPECT_EQ(!ColumnIsBlack(pic, x), mapped && c.drawn) << "column " << x;
        }
    }
}

// A painter and a picture kept from memo to memo (as the lesson maker keeps them) paint what fresh
// ones do: nothing of a longer, louder memo before stays in the picture or the painter.
TEST(Voiceprint, APaintedOverPictureIsTheFreshPicture) {
    const std::vector<float> loud = Noise(44100 * 4, 0.8f), quiet = Noise(300, 0.01f);
    VoiceprintPainter kept;
    VoiceprintPicture picture;
    kept.Paint(loud.data(), loud.size(), 44100, picture);
    // The rate changes along with the length and loudness, so anything the painter kept for 44100
    // would show in the comparison.
    kept.Paint(quiet.data(), quiet.size(), 22050, picture);
    const VoiceprintPicture fresh = VoiceprintPainter().Paint(quiet.data(), quiet.size(), 22050);
    EXPECT_EQ(picture.width, fresh.width);
    EXPECT_EQ(picture.height, fresh.height);
    EXPECT_TRUE(picture.rgb == fresh.rgb);
    // A memo with no samples is all black, whatever was painted before.
    kept.Paint(loud.data(), 0, 44100, picture);
    EXPECT_TRUE(picture.rgb == VoiceprintPainter().Paint(loud.data(), 0, 44100).rgb);
}

// A tone lights the row of its frequency, and only from the column where it starts: the play
// cursor and a mouse mark must fall on the sound they name.
TEST(Voiceprint, ToneShowsAtItsRowFromTheColumnWhereItStarts) {
    struct Case {
        double hz;
        long rate;
    };
    // Each tone lies below half its rate, the highest frequency that samples can carry; 3000 Hz at
    // 8000 comes closest to that limit.
    const Case cases[] = {{300, 44100}, {1000, 44100}, {2500, 48000}, {6000, 44100}, {1500, 16000}, {3000, 8000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz at " << c.rate);
        VoiceprintPainter painter;
        const size_t count = static_cast<size_t>(3 * c.rate);
        // Three fifths of three seconds puts the onset at 1.8 s, leaving a long silent part before
        // it and a long sounding part after it.
        const size_t onset = count * 3 / 5;
        std::vector<float> samples(count, 0.0f);
        AddTone(samples, onset, c.hz, c.rate, 0.5f);
        const VoiceprintPicture pic = painter.Paint(samples.data(), count, c.rate);

        const int row = painter.RowOfFrequency(c.hz, c.rate);
        const int onsetColumn = SampleToColumn(static_cast<long>(onset), static_cast<long>(count), pic.width);
        const int lastColumn = SampleToColumn(static_cast<long>(count) - 1, static_cast<long>(count), pic.width);
        // The analysis window is 20 ms; a column of a 3-second memo holds about 5 ms.
        for (int x = 2; x < onsetColumn - 3; ++x) EXPECT_TRUE(ColumnIsBlack(pic, x)) << "column " << x;
        // Three columns are about 15 ms, more than half the analysis window, so windows that
        // straddle the onset are left out on both sides. lastColumn belongs to the last sample
        // itself, hence the <=.
        for (int x = onsetColumn + 3; x <= lastColumn; ++x) {
            int brightest = 0;
            for (int y = 1; y < pic.height; ++y)
                if (Brightness(pic, x, y) > Brightness(pic, x, brightest)) brightest = y;
            ASSERT_NEAR(brightest, row, 2) << "column " << x;
            // Far from the tone the column is dark.
            const int away = row > pic.height / 2 ? row - 60 : row + 60;
            EXPECT_LT(Brightness(pic, x, away), Brightness(pic, x, row) / 4) << "column " << x;
        }
    }
}

TEST(Voiceprint, JpegIsWrittenWholeAndDecodesBack) {
    TempDir dir;
    VoiceprintPainter painter;
    std::vector<float> samples = Noise(2 * 44100, 0.05f);
    AddTone(samples, 0, 800, 44100, 0.4f);
    const VoiceprintPicture pic = painter.Paint(samples.data(), samples.size(), 44100);

    const std::string path = dir.file("memo-0003.jpg");
    // The path is already taken, so the write must replace a file and not merely create one.
    WriteFileBytes(path, "an older picture");
    std::string error;
    ASSERT_TRUE(WriteVoiceprintJpeg(pic, path, &error)) << error;
    // The picture must be the only file left, with no temporary file beside it.
    EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{"memo-0003.jpg"});

    const std::string jpeg = ReadFileBytes(path);
    tjhandle handle = tjInitDecompress();
    ASSERT_NE(handle, nullptr);
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    ASSERT_EQ(0, tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(),
                                     &width, &height, &subsampling, &colourspace));
    ASSERT_EQ(width, 600);
    ASSERT_EQ(height, 300);
    std::vector<uint8_t> decoded(static_cast<size_t>(width) * height * 3);
    // A pitch of 0 means rows without padding, and TJPF_RGB is the painter's channel order, so
    // both buffers can be compared byte by byte.
    ASSERT_EQ(0, tjDecompress2(handle, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(),
                               decoded.data(), width, 0, height, TJPF_RGB, 0));
    tjDestroy(handle);
    // JPEG loses detail, so the test bounds the mean difference per channel at 6 out of 255
    // instead of asking for equal pixels.
    double difference = 0;
    for (size_t i = 0; i < decoded.size(); ++i) difference += std::abs(int(decoded[i]) - int(pic.rgb[i]));
    EXPECT_LT(difference / decoded.size(), 6.0);
}

TEST(Voiceprint, FailedJpegWriteSaysWhyAndLeavesNothing) {
    TempDir dir;
    VoiceprintPainter painter;
    const std::vector<float> samples = Noise(4410, 0.3f);
    const VoiceprintPicture pic = painter.Paint(samples.data(), samples.size(), 44100);
    std::string error;

    // The folder does not exist and must not be created; the message has to give both the path and
    // the system's reason.
    EXPECT_FALSE(WriteVoiceprintJpeg(pic, dir.file("missing/memo.jpg"), &error));
    EXPECT_NE(error.find("missing/memo.jpg"), std::string::npos) << error;
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;

    const std::string locked = dir.file("locked");
    // Mode 0555 lets the folder be listed and entered but not written to. It is made for root as
    // well, because the listing at the end expects it.
    ASSERT_EQ(0, mkdir(locked.c_str(), 0555));
    if (geteuid() != 0) {  // root writes anywhere
        // Cleared first, so that the message of the failure before cannot satisfy the check.
        error.clear();
        EXPECT_FALSE(WriteVoiceprintJpeg(pic, locked + "/memo.jpg", &error));
        EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
        EXPECT_TRUE(FilesIn(locked).empty());
    }

    // A picture without pixels has nothing to encode; it must fail with a message and leave no
    // file behind.
    VoiceprintPicture empty;
    error.clear();
    EXPECT_FALSE(WriteVoiceprintJpeg(empty, dir.file("empty.jpg"), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{"locked"});
}

// The stretch a memo's picture is drawn from: the same samples the player decodes, at the file's
// rate whatever rate the memo list counts in, and cut short by the end of the file.
TEST(MemoSound, DecodesTheMemosStretchAtTheFilesRate) {
    const std::string mp3 = SourcePath("samples/morning-walk.mp3");
    Mp3Decoder reference;
    ASSERT_TRUE(reference.Open(mp3));
    ASSERT_EQ(reference.Channels(), 1);
    // The reference is a tenth of a second starting one second in, the stretch each list rate
    // below has to reach.
    ASSERT_TRUE(reference.SeekSample(44100));
    std::vector<int16_t> expected(4410);
    // Read counts bytes, and a mono 16-bit sample takes two.
    ASSERT_EQ(reference.Read(reinterpret_cast<unsigned char*>(expected.data()), expected.size() * 2),
              expected.size() * 2);

    // Start and length are given in the list's rate: at 88200, start 88200 and length 8820 mean
    // samples 44100 to 48510 of the file.
    for (long listRate : {44100L, 88200L, 22050L}) {
        SCOPED_TRACE(listRate);
        MonoSound sound;
        std::string error;
        ASSERT_TRUE(DecodeMonoStretch(mp3, listRate, listRate / 10, listRate, sound, &error)) << error;
        EXPECT_EQ(sound.rate, 44100);
        ASSERT_EQ(sound.samples.size(), expected.size());
        // Exact equality holds because a 16-bit value divided by 32768 fits a float without
        // rounding.
        for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(sound.samples[i], expected[i] / 32768.0f) << i;
    }

    MonoSound tail;
    // A stretch that runs past the end succeeds with fewer samples than asked for. This call also
    // passes no error string, which is allowed.
    ASSERT_TRUE(DecodeMonoStretch(mp3, 1559544 - 1000, 44100, 44100, tail, nullptr));
    EXPECT_GT(tail.samples.size(), 0u);
    EXPECT_LT(tail.samples.size(), 44100u);

    std::string error;
    // The sound still holds the tail decoded above, so this shows that a failure empties it.
    EXPECT_FALSE(DecodeMonoStretch(SourcePath("samples/missing.mp3"), 0, 100, 44100, tail, &error));
    EXPECT_NE(error.find("missing.mp3"), std::string::npos) << error;
    EXPECT_TRUE(tail.samples.empty());
}

// Pictures drawn for missing ones are kept per memo of one recording, drawn again when the memo's
// stretch or the canvas changes, and only so many are kept.
TEST(MemoVoiceprints, KeepsOneRecordingsPicturesWithinBounds) {
    TempDir dir;
    const std::string mp3 = SourcePath("samples/morning-walk.mp3");
    const std::string other = dir.file("other.mp3");
    // The copy has the same bytes under another path, so the store can tell the two recordings
    // apart only by their paths.
    std::filesystem::copy_file(mp3, other);
    MemoVoiceprints store;
    std::string error;
    // Start, length and the rate both are counted in: one second of sound from one second in.
    const MemoStretch memo1{44100, 44100, 44100};

    const VoiceprintPicture* first = store.Get(mp3, 1, memo1, 600, 300, nullptr, &error);
    ASSERT_NE(first, nullptr) << error;
    // The same pointer shows that the picture was kept, not drawn again.
    EXPECT_EQ(store.Get(mp3, 1, memo1, 600, 300, nullptr, &error), first);
    EXPECT_EQ(store.Size(), 1u);
    // Copied, because the pointer leads into the store and a later call for memo 1 may change what
    // it points to.
    const std::vector<uint8_t> drawn = first->rgb;
    const VoiceprintPicture* moved = store.Get(mp3, 1, MemoStretch{88200, 44100, 44100}, 600, 300, nullptr, &error);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved->rgb, drawn);
    EXPECT_EQ(store.Get(mp3, 1, memo1, 600, 300, nullptr, &error)->rgb, drawn);
    EXPECT_EQ(store.Get(mp3, 1, memo1, 300, 150, nullptr, &error)->width, 300);
    // All calls so far were for memo 1, so each new stretch or canvas size replaced its picture
    // instead of adding one.
    EXPECT_EQ(store.Size(), 1u);

    ASSERT_NE(store.Get(other, 1, memo1, 600, 300, nullptr, &error), nullptr);
    EXPECT_EQ(store.Size(), 1u);  // another recording: the first one's pictures are gone
    // Five memos more than the store holds, each with its own stretch, must leave exactly kKept
    // pictures.
    for (int n = 0; n < static_cast<int>(MemoVoiceprints::kKept) + 5; ++n)
        ASSERT_NE(store.Get(other, n, MemoStretch{n * 4410, 4410, 44100}, 600, 300, nullptr, &error), nullptr);
    EXPECT_EQ(store.Size(), MemoVoiceprints::kKept);

    // A memo running past the end of the recording keeps the canvas's mapping; the rest is dark.
    const VoiceprintPicture* tail = store.Get(mp3, 7, MemoStretch{1559544 - 44100, 88200, 44100}, 600, 300, nullptr, &error);
    ASSERT_NE(tail, nullptr) << error;
    // Sound fills the first 44100 of 88200 samples, so it ends halfway through the mapped columns.
    // A column holds a little over 3 ms here, so the three skipped below cover the half window
    // that still reaches back into the sound.
    const int endOfSound = SampleToColumn(44100, 88200, 600);
    for (int x = endOfSound + 3; x < 600; ++x) EXPECT_TRUE(ColumnIsBlack(*tail, x)) << "column " << x;

    struct Bad {
        const char* name;
        std::string path;
        MemoStretch stretch;
        const char* says;
    };
    // Each request must return null and give its own reason: a recording that cannot be opened, a
    // list rate of 0 that allows no conversion to the file's samples, and a stretch of a full
    // hour.
    const Bad bad[] = {
        {"missing recording", dir.file("gone.mp3"), memo1, "cannot decode"},
        {"no list rate", mp3, MemoStretch{0, 100, 0}, "no sample position"},
        {"longer than anyone dictates", mp3, MemoStretch{0, 44100L * 60 * 60, 44100}, "too long"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        error.clear();
        EXPECT_EQ(store.Get(b.path, 1, b.stretch, 600, 300, nullptr, &error), nullptr);
        EXPECT_NE(error.find(b.says), std::string::npos) << error;
    }
}
