// Opening and seeking in an MP3 file. After a seek to a sample the decoder must give, bit for
// bit, what a decode from the start gives from that sample on; with and without the frame index.
// Input: two bytes that choose the seek positions, then the file.
#include <atomic>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "listening/mp3_decoder.h"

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

void CheckSeek(Mp3Decoder& decoder, const std::string& whole, int64_t position) {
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
    if (std::memcmp(got.data(), whole.data() + from, n) != 0) {
        std::size_t same = 0;
        while (got[same] == whole[from + same]) ++same;
        std::fprintf(stderr, "seek to %lld of %zu (%ld Hz, %d ch): first different sample %zu after it\n",
                     static_cast<long long>(position), whole.size() / frame, decoder.Rate(),
                     decoder.Channels(), same / frame);
    }
    FUZZ_CHECK(std::memcmp(got.data(), whole.data() + from, n) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::InputCursor in(data, size);
    const uint8_t pickA = in.Byte();
    const uint8_t pickB = in.Byte();
    const std::string path = fuzz::WriteScratch("lesson.mp3", in.Rest());

    Mp3Decoder decoder;
    if (!decoder.Open(path)) return 0;
    FUZZ_CHECK(decoder.Rate() > 0 && (decoder.Channels() == 1 || decoder.Channels() == 2));
    const long rate = decoder.Rate();
    const int channels = decoder.Channels();
    const std::string whole = DecodeAll(decoder);
    FUZZ_CHECK(whole.size() % decoder.BytesPerPosition() == 0);
    const int64_t positions = static_cast<int64_t>(whole.size() / decoder.BytesPerPosition());

    // Seeks spread over the decoded length and just past it, in a jumping order.
    const int64_t targets[] = {positions ? pickA * positions / 256 : 0, positions ? pickB * positions / 256 : 0,
                               0, positions, positions + 1152};
    for (int64_t t : targets) CheckSeek(decoder, whole, t);

    std::atomic<bool> cancel{false};
    std::shared_ptr<const MpegIndex> index = BuildMpegIndex(path, cancel);
    Mp3Decoder indexed;
    if (!indexed.Open(path, index)) return 0;
    FUZZ_CHECK(indexed.Rate() == rate && indexed.Channels() == channels);
    for (int64_t t : targets) CheckSeek(indexed, whole, t);
    return 0;
}
