// A damaged MP3: an hour of sound (128 kbit/s CBR) with 10 stretches of 2,000 bytes of garbage
// spread over it, as broken downloads and bad joins leave them: zeros, an HTML error page and
// random bytes, each once written over the sound and once put in between, and more of the
// same. For each, what the decoder gives against ffmpeg's decode of the same file:
//   - samples lost per damaged stretch (goal: within 0.1 s of ffmpeg's);
//   - libmpg123 with its defaults, for comparison (it stops looking for a frame after 1,024 bytes);
//   - seeks just after every stretch, with the frame index, against the decode from the start.
//
// Usage: damage_bench [folder]. The MP3s (made once with sox and lame) go to the folder, default
// $VARNEL_BENCH_DIR or /tmp/varnel-bench. Needs sox, lame and ffmpeg on PATH.
#include <sys/stat.h>

#include <mpg123.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "audio/mp3_decoder.h"

namespace {

constexpr int kStretches = 10;
constexpr size_t kGarbageBytes = 2000;
constexpr int64_t kCompared = 4096;  // positions compared after each seek

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Garbage(int kind) {
    std::string g;
    if (kind == 0) {
        g.assign(kGarbageBytes, '\0');
    } else if (kind == 1) {
        while (g.size() < kGarbageBytes) g += "<html><body><h1>502 Bad Gateway</h1><hr>nginx</body></html>\n";
    } else {
        uint32_t seed = 12345u + static_cast<uint32_t>(kind);
        while (g.size() < kGarbageBytes) g += static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    }
    g.resize(kGarbageBytes);
    return g;
}

// Stretch k at k + 1 elevenths of the file; even ones written over the sound, odd ones put in.
std::string Damage(const std::string& clean) {
    std::string out;
    size_t from = 0;
    for (int k = 0; k < kStretches; ++k) {
        const size_t at = clean.size() / (kStretches + 1) * static_cast<size_t>(k + 1);
        out.append(clean, from, at - from);
        out += Garbage(k % 3);
        from = k % 2 == 0 ? at + kGarbageBytes : at;
    }
    out.append(clean, from, std::string::npos);
    return out;
}

int64_t FfmpegPositions(const std::string& path, int channels) {
    const std::string command = "ffmpeg -v quiet -i " + Quote(path) + " -f s16le -acodec pcm_s16le -";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    char buffer[1 << 16];
    int64_t bytes = 0;
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, p)) > 0;) bytes += static_cast<int64_t>(got);
    pclose(p);
    return bytes / (2 * channels);
}

// libmpg123 as a program that sets nothing would use it (gapless is its default).
int64_t LibraryDefaultPositions(const std::string& path) {
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    if (!mh) return -1;
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    int64_t samples = 0;
    if (mpg123_open(mh, path.c_str()) == MPG123_OK) {
        long rate = 0;
        int channels = 0, encoding = 0;
        mpg123_getformat(mh, &rate, &channels, &encoding);
        unsigned char buffer[1 << 16];
        for (;;) {
            size_t done = 0;
            const int rc = mpg123_read(mh, buffer, sizeof buffer, &done);
            samples += static_cast<int64_t>(done) / (2 * std::max(channels, 1));
            if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) break;
        }
    }
    mpg123_delete(mh);
    return samples;
}

struct Decode {
    int64_t positions = 0;
    long rate = 0;
    int channels = 0;
    std::vector<std::string> atTargets;  // kCompared positions from each target
};

// The decoder from the start, keeping what it gives at each target.
Decode DecodeWhole(const std::string& path, const std::vector<int64_t>& targets) {
    Decode d;
    Mp3Decoder decoder;
    if (!decoder.Open(path)) return d;
    d.rate = decoder.Rate();
    d.channels = decoder.Channels();
    const size_t bpp = decoder.BytesPerPosition();
    d.atTargets.assign(targets.size(), std::string());
    std::vector<unsigned char> buffer(65536 * bpp);
    for (;;) {
        const size_t got = decoder.Read(buffer.data(), buffer.size());
        if (got == 0) break;
        const int64_t first = d.positions, end = d.positions + static_cast<int64_t>(got / bpp);
        for (size_t t = 0; t < targets.size(); ++t) {
            const int64_t from = std::max(first, targets[t]), to = std::min(end, targets[t] + kCompared);
            if (from < to)
                d.atTargets[t].append(reinterpret_cast<const char*>(buffer.data()) + (from - first) * bpp,
                                      static_cast<size_t>(to - from) * bpp);
        }
        d.positions = end;
    }
    return d;
}

}  // namespace

int main(int argc, char** argv) {
    const char* env = std::getenv("VARNEL_BENCH_DIR");
    const std::string folder = argc > 1 ? argv[1] : env ? env : "/tmp/varnel-bench";
    if (std::system(("mkdir -p " + Quote(folder)).c_str()) != 0) return 1;
    const std::string clean = folder + "/damage-hour.mp3";
    if (!Exists(clean)) {
        std::printf("making %s (60 min, lame -b 128) ...\n", clean.c_str());
        std::fflush(stdout);
        const std::string cmd = "sox -V1 -n -r 44100 -c 2 -b 16 -t wav - synth 3600 pinknoise tremolo 0.37 90 gain -14 "
                                "| lame --quiet -b 128 - " + Quote(clean + ".part") + " && mv " +
                                Quote(clean + ".part") + " " + Quote(clean);
        if (std::system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "cannot make %s (sox and lame on PATH?)\n", clean.c_str());
            return 1;
        }
    }
    const std::string damaged = folder + "/damage-hour-10-stretches.mp3";
    WriteAll(damaged, Damage(ReadAll(clean)));

    // Seek targets: a second after each stretch (its place in the sound, roughly).
    const Decode cleanDecode = DecodeWhole(clean, {});
    if (cleanDecode.rate == 0) return 1;
    std::vector<int64_t> targets;
    for (int k = 0; k < kStretches; ++k)
        targets.push_back(cleanDecode.positions / (kStretches + 1) * (k + 1) + cleanDecode.rate);
    const auto started = std::chrono::steady_clock::now();
    const Decode ours = DecodeWhole(damaged, targets);
    const double decodeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const int64_t ffClean = FfmpegPositions(clean, cleanDecode.channels);
    const int64_t ffDamaged = FfmpegPositions(damaged, cleanDecode.channels);
    const int64_t library = LibraryDefaultPositions(damaged);
    const double rate = static_cast<double>(cleanDecode.rate);

    std::printf("%.0f-minute MP3, %d stretches of %zu bytes of garbage (half of them over the sound)\n",
                static_cast<double>(cleanDecode.positions) / rate / 60, kStretches, kGarbageBytes);
    std::printf("  clean file:    decoder %lld samples, ffmpeg %lld\n", static_cast<long long>(cleanDecode.positions),
                static_cast<long long>(ffClean));
    std::printf("  damaged file:  decoder %lld samples (%.1f s to decode), ffmpeg %lld\n",
                static_cast<long long>(ours.positions), decodeSeconds, static_cast<long long>(ffDamaged));
    // Negative: the decoder gave more than ffmpeg (sound ffmpeg dropped near a stretch, or false
    // frames found in random bytes).
    const double lost = static_cast<double>(ffDamaged - ours.positions) / rate;
    std::printf("  lost against ffmpeg: %.3f s in all, %.3f s per stretch (goal: within 0.1 s)\n", lost,
                lost / kStretches);
    std::printf("  lost against the clean file: decoder %.3f s, ffmpeg %.3f s (the garbage covers %.3f s of sound)\n",
                static_cast<double>(cleanDecode.positions - ours.positions) / rate,
                static_cast<double>(ffClean - ffDamaged) / rate, kStretches / 2 * kGarbageBytes * 8 / 128000.0);
    std::printf("  libmpg123 with its defaults: %lld samples, %.1f of %.1f min\n", static_cast<long long>(library),
                static_cast<double>(library) / rate / 60, static_cast<double>(ffDamaged) / rate / 60);

    // Seeks after every stretch, with the index, against the decode from the start.
    std::atomic<bool> cancel {false};
    const std::shared_ptr<const MpegIndex> index = BuildMpegIndex(damaged, cancel);
    Mp3Decoder decoder;
    int exact = 0, withinOneStep = 0;
    if (index && decoder.Open(damaged, index)) {
        for (size_t t = 0; t < targets.size(); ++t) {
            std::string got(ours.atTargets[t].size(), '\0');
            if (!decoder.SeekSample(targets[t])) continue;
            got.resize(decoder.Read(reinterpret_cast<unsigned char*>(&got[0]), got.size()));
            if (got.size() != ours.atTargets[t].size() || got.empty()) continue;
            int largest = 0;
            for (size_t i = 0; i + 1 < got.size(); i += 2) {
                int16_t a = 0, b = 0;
                std::memcpy(&a, &got[i], 2);
                std::memcpy(&b, &ours.atTargets[t][i], 2);
                largest = std::max(largest, std::abs(a - b));
            }
            exact += largest == 0;
            withinOneStep += largest <= 1;
        }
    }
    std::printf("  seeks a second after each stretch (index): %d of %d bit for bit, %d within one step\n", exact,
                kStretches, withinOneStep);
    return 0;
}
