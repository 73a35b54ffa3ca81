/*
 * Turns a stretch of an MP3 into mono floats: it opens the file, scales the positions to the
 * file's rate, seeks, then reads blocks and averages their channels until enough samples are held
 * or a read gives nothing. Scaling must follow the open, which makes the rate known. Failures go
 * through one helper that empties the samples.
 */
#include "voiceprint/memo_sound.h"

#include <algorithm>

#include "audio/mp3_decoder.h"

bool DecodeMonoStretch(const std::string& path, int64_t first, int64_t count, long listRate, MonoSound& sound,
                       std::string* error, std::shared_ptr<const MpegIndex> index,
                       const std::atomic<bool>* cancel) {
    sound = MonoSound{};
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        sound.samples.clear();
        return false;
    };
    if (listRate <= 0 || first < 0 || count < 0) return fail("no sample position for " + path);
    Mp3Decoder decoder;
    // Drawn on the window's thread: a joined file waits for the player's index (see Mp3Decoder).
    decoder.IndexJoinedFilesOnSeek(false);
    if (!decoder.Open(path, std::move(index))) return fail("cannot decode " + path);
    const long rate = decoder.Rate();
    // Positions of a list made at another rate land on the same moment of the file.
    const int64_t from = first * rate / listRate;
    // 8000 samples at a list rate of 16000 become 22050 at 44100 Hz; the division drops any
    // fraction.
    const int64_t wanted = count * rate / listRate;
    if (!decoder.SeekSample(from)) return fail("cannot seek in " + path);

    const int channels = decoder.Channels();
    sound.rate = rate;
    sound.samples.reserve(static_cast<size_t>(wanted));
    std::vector<int16_t> block(static_cast<size_t>(4096) * channels);
    while (static_cast<int64_t>(sound.samples.size()) < wanted) {
        // Checked once per block, so canceling waits for at most 4096 positions.
        if (cancel && cancel->load(std::memory_order_relaxed)) return fail("canceled");
        const int64_t left = wanted - static_cast<int64_t>(sound.samples.size());
        const size_t positions = static_cast<size_t>(std::min<int64_t>(left, 4096));
        const size_t got = decoder.Read(reinterpret_cast<unsigned char*>(block.data()),
                                        positions * decoder.BytesPerPosition()) /
                           decoder.BytesPerPosition();
        // Still a success: the caller may get fewer samples than wanted, even none.
        if (got == 0) break;
        for (size_t i = 0; i < got; ++i) {
            int sum = 0;
            for (int c = 0; c < channels; ++c) sum += block[i * channels + c];
            // Stereo values 16384 and 0 give 16384 / 65536 = 0.25.
            sound.samples.push_back(static_cast<float>(sum) / (32768.0f * channels));
        }
    }
    return true;
}
