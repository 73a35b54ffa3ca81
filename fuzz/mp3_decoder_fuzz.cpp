// Opening and seeking in an MP3 file. After a seek to a sample the decoder must give, bit for
// bit, what a decode from the start gives from that sample on; with and without the frame index,
// as the file is and mixed to mono.
// Input: two bytes that choose the seek positions, then the file.
#include <fcntl.h>
#include <mpg123.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "audio/mp3_decoder.h"

namespace {

// A few seconds at most, so one input stays quick.
constexpr std::size_t kMaxDecodedBytes = 4 * 48000 * 4;

std::string DecodeAll(Mp3Decoder& decoder) {
    std::string pcm;
    unsigned char buffer[16384];
    while (pcm.size() < kMaxDecodedBytes) {
        const size_t got = decoder.Read(buffer, sizeof buffer);
        if (got == 0) break;
        pcm.append(reinterpret_cast<const char*>(buffer), got);
    }
    return pcm;
}

// How far a seek may stray from a decode from the start depends on the stream.
struct Stream {
    // The library skipped bytes to find the next frame, or could not decode a frame and gave
    // silence for it without running the synthesis filter: the filter may round a sample one step
    // differently, as the ring then stands elsewhere than counting frames from the start says.
    // Clean streams: bit for bit.
    bool damaged = false;
    // A Layer III frame, once earlier frames decoded, reaches back for more bytes than the frames
    // before it hold (a part cut from another stream): the library decodes it from whatever its
    // buffers held before, which depends on everything decoded since the start. Only sizes.
    bool overreaches = false;
    // The format changes part way (joined files) and the library converts the later parts: only
    // for the description of a failure, as such a seek must be as exact as any other.
    bool joined = false;
};

// Whether the library, decoding from the start, meets a frame it cannot decode (main data that
// does not dequantize, side information out of range). Nothing in its interface tells; only its
// verbose messages do, so they are caught from stderr for the time of one decode.
bool HasBrokenFrame(const std::string& path) {
    const std::string log = fuzz::ScratchDir() + "/mpg123-messages.txt";
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) std::abort();
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(fd, STDERR_FILENO);
    close(fd);
    int err = MPG123_OK;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (mh) {
        mpg123_param(mh, MPG123_VERBOSE, 2, 0);
        if (mpg123_open(mh, path.c_str()) == MPG123_OK) {
            for (;;) {
                off_t num = 0;
                unsigned char* audio = nullptr;
                size_t bytes = 0;
                const int rc = mpg123_decode_frame(mh, &num, &audio, &bytes);
                if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) break;
            }
        }
        mpg123_delete(mh);
    }
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string messages;
    if (!fuzz::ReadWhole(log, messages)) std::abort();
    return messages.find("broken frame") != std::string::npos;
}

Stream Survey(const std::string& path) {
    int err = MPG123_OK;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (!mh) std::abort();
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    Stream stream;
    if (mpg123_open(mh, path.c_str()) == MPG123_OK) {
        off_t expected = -1;
        long rate = 0;
        int mode = -1, layer = -1;
        long held = -1;  // bytes of earlier frames a Layer III frame may reach back into; -1: none yet
        bool inStep = false;
        for (;;) {
            const int rc = mpg123_framebyframe_next(mh);
            if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) break;
            unsigned long header = 0;
            unsigned char* body = nullptr;
            size_t bytes = 0;
            mpg123_frameinfo2 info {};
            if (mpg123_framedata(mh, &header, &body, &bytes) != MPG123_OK || mpg123_info2(mh, &info) != MPG123_OK)
                break;
            if (layer >= 0 && (info.rate != rate || (info.mode == MPG123_M_MONO) != (mode == MPG123_M_MONO) ||
                               info.layer != layer))
                stream.joined = true;
            rate = info.rate;
            mode = info.mode;
            layer = info.layer;
            const off_t at = mpg123_framepos(mh);
            if (expected >= 0 && at != expected) stream.damaged = true;
            expected = at + 4 + static_cast<off_t>(bytes);
            // The library keeps, of the frames before, the last one's main data and what that one
            // reached back for.
            const std::size_t crc = (header & 0x10000) ? 0 : 2;
            if (info.layer != 3 || bytes < crc + 2) {
                held = static_cast<long>(bytes);
                continue;
            }
            const bool mpeg1 = info.version == MPG123_1_0;
            const bool mono = info.mode == MPG123_M_MONO;
            const long sideInfo = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
            const unsigned char* side = body + crc;
            const long reach = mpeg1 ? (side[0] << 1) | (side[1] >> 7) : side[0];
            if (reach <= std::max(held, 0L))
                inStep = true;
            else if (inStep)
                stream.overreaches = true;
            held = std::max(static_cast<long>(bytes) - static_cast<long>(crc) - sideInfo, 0L) +
                   std::min(reach, std::max(held, 0L));
        }
    }
    mpg123_delete(mh);
    if (!stream.damaged) stream.damaged = HasBrokenFrame(path);
    return stream;
}

// The seek index comes from a header walk of our own, which must find the frames libmpg123 finds
// reading the file itself (set up as the decoder sets it up), at the same offsets: a frame one
// takes and the other does not moves every seek after it by a frame.
void CheckIndexMatchesLibrary(const std::string& path, const MpegIndex* index) {
    int err = MPG123_OK;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (!mh) std::abort();
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_FUZZY, 0);
    mpg123_param(mh, MPG123_INDEX_SIZE, -4096, 0);
    mpg123_param(mh, MPG123_RESYNC_LIMIT, -1, 0);
    std::vector<off_t> library;
    if (mpg123_open(mh, path.c_str()) == MPG123_OK) {
        for (;;) {
            const int rc = mpg123_framebyframe_next(mh);
            if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) break;
        }
        off_t* offsets = nullptr;
        off_t step = 0;
        size_t fill = 0;
        if (mpg123_index(mh, &offsets, &step, &fill) == MPG123_OK && step == 1) library.assign(offsets, offsets + fill);
    }
    mpg123_delete(mh);
    const std::vector<off_t> walked = index ? index->offsets : std::vector<off_t>();
    if (walked == library) return;
    size_t i = 0;
    while (i < walked.size() && i < library.size() && walked[i] == library[i]) ++i;
    std::fprintf(stderr, "the walk found %zu frames, the library %zu; frame %zu at %lld, not %lld\n", walked.size(),
                 library.size(), i, static_cast<long long>(i < walked.size() ? walked[i] : -1),
                 static_cast<long long>(i < library.size() ? library[i] : -1));
    std::abort();
}

void CheckSeek(Mp3Decoder& decoder, const std::string& whole, int64_t position, Stream stream) {
    const std::size_t frame = decoder.BytesPerPosition();
    if (!decoder.SeekSample(position)) return;
    const std::size_t from = static_cast<std::size_t>(position) * frame;
    std::string got(4096, '\0');
    got.resize(decoder.Read(reinterpret_cast<unsigned char*>(&got[0]), got.size()));
    FUZZ_CHECK(got.size() % frame == 0);
    if (from >= whole.size()) return;
    // Compare what both have (the whole decode may have been cut at its limit).
    const std::size_t n = std::min(got.size(), whole.size() - from);
    FUZZ_CHECK(got.size() >= std::min<std::size_t>(whole.size() - from, 4096) || whole.size() >= kMaxDecodedBytes);
    if (stream.overreaches) return;
    const int16_t* a = reinterpret_cast<const int16_t*>(got.data());
    const int16_t* b = reinterpret_cast<const int16_t*>(whole.data() + from);
    const int tolerance = stream.damaged ? 1 : 0;
    for (std::size_t i = 0; i < n / 2; ++i) {
        if (std::abs(a[i] - b[i]) <= tolerance) continue;
        std::fprintf(stderr, "seek to %lld of %zu (%ld Hz, %d ch, %s%s): sample %zu after it is %d, not %d\n",
                     static_cast<long long>(position), whole.size() / frame, decoder.Rate(),
                     decoder.Channels(), stream.damaged ? "damaged" : "clean", stream.joined ? ", joined" : "",
                     i * 2 / frame, a[i], b[i]);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::InputCursor in(data, size);
    const uint8_t pickA = in.Byte();
    const uint8_t pickB = in.Byte();
    const std::string path = fuzz::WriteScratch("lesson.mp3", in.Rest());

    const Stream stream = Survey(path);
    std::shared_ptr<const MpegIndex> index;
    int64_t stereoPositions = -1;
    // As the file is, then mixed to one channel by the library (as the lesson maker reads it).
    for (bool mix : {false, true}) {
        Mp3Decoder decoder;
        decoder.MixToMono(mix);
        if (!decoder.Open(path)) return 0;
        FUZZ_CHECK(decoder.Rate() > 0 && (decoder.Channels() == 1 || decoder.Channels() == 2));
        const long rate = decoder.Rate();
        const int channels = decoder.Channels();
        const std::string whole = DecodeAll(decoder);
        FUZZ_CHECK(whole.size() % decoder.BytesPerPosition() == 0);
        const int64_t positions = static_cast<int64_t>(whole.size() / decoder.BytesPerPosition());
        // Mixing changes the samples, never how many there are.
        if (stereoPositions >= 0 && whole.size() < kMaxDecodedBytes) FUZZ_CHECK(positions == stereoPositions);
        if (whole.size() < kMaxDecodedBytes) stereoPositions = positions;

        // Seeks spread over the decoded length and just past it, in a jumping order.
        const int64_t targets[] = {positions ? pickA * positions / 256 : 0, positions ? pickB * positions / 256 : 0,
                                   0, positions, positions + 1152};
        for (int64_t t : targets) CheckSeek(decoder, whole, t, stream);

        if (!mix) {
            std::atomic<bool> cancel{false};
            index = BuildMpegIndex(path, cancel);
            CheckIndexMatchesLibrary(path, index.get());
        }
        Mp3Decoder indexed;
        indexed.MixToMono(mix);
        if (!indexed.Open(path, index)) return 0;
        FUZZ_CHECK(indexed.Rate() == rate && indexed.Channels() == channels);
        for (int64_t t : targets) CheckSeek(indexed, whole, t, stream);
    }
    return 0;
}
