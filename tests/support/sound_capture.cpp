/*
 * Yields the PCM of an MP3 in two ways, decoded directly by libmpg123 or captured from
 * Mp3SoundDevice through SDL's disk driver, and measures such PCM. The measuring functions work in
 * positions, one sample for each channel, so bytesPerPosition must match the data and must not be
 * zero. DiskAudioCapture works through environment variables of the whole process, so it has to
 * exist before the device opens and outlast it.
 */
#include "tests/support/sound_capture.h"

#include <mpg123.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "audio/mp3_sound_device.h"
#include "tests/support/test_paths.h"

std::string DecodedMp3::Range(long fromMs, long toMs) const {
    const size_t bytes = BytesPerPosition();
    auto at = [&](long ms) {
        // Rounding down to a whole position before multiplying by the bytes keeps the cut between
        // positions. 1500 ms at 44100 Hz in stereo is position 66150, byte 264600. Widening to
        // long long keeps the product from overflowing where long has 32 bits.
        return std::min(static_cast<size_t>(static_cast<long long>(ms) * rate / 1000) * bytes, pcm.size());
    };
    const size_t from = at(fromMs), to = at(toMs);
    return to > from ? pcm.substr(from, to - from) : std::string();
}

DecodedMp3 DecodeWholeMp3(const std::string& path) {
    DecodedMp3 out;
    mpg123_init();
    int err = 0;
    std::unique_ptr<mpg123_handle, decltype(&mpg123_delete)> mh(mpg123_new(nullptr, &err), &mpg123_delete);
    if (!mh || mpg123_open(mh.get(), path.c_str()) != MPG123_OK) return out;
    int encoding = 0;
    // A fresh object is returned because the call may already have filled in the rate and
    // channels; a failed decode thus shows a rate of 0.
    if (mpg123_getformat(mh.get(), &out.rate, &out.channels, &encoding) != MPG123_OK ||
        encoding != MPG123_ENC_SIGNED_16)
        return DecodedMp3();
    unsigned char buf[16384];
    for (;;) {
        size_t done = 0;
        const int rc = mpg123_read(mh.get(), buf, sizeof buf, &done);
        // The bytes are kept before the result is looked at, since the read that reports the end
        // can still deliver some.
        out.pcm.append(reinterpret_cast<char*>(buf), done);
        if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) break;
    }
    return out;
}

DiskAudioCapture::DiskAudioCapture(const std::string& file, int delayMs) : m_file(file) {
    if (const char* driver = std::getenv("SDL_AUDIODRIVER")) {
        m_hadDriver = true;
        // The value is copied because the setenv below may invalidate the pointer from getenv.
        m_oldDriver = driver;
    }
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", m_file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", std::to_string(delayMs).c_str(), 1);
}

DiskAudioCapture::~DiskAudioCapture() {
    // The flag tells a variable that was unset from one that was set but empty.
    if (m_hadDriver) setenv("SDL_AUDIODRIVER", m_oldDriver.c_str(), 1);
    else unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_DISKAUDIODELAY");
}

std::string DiskAudioCapture::Played(size_t bytesPerPosition) const {
    return Sounding(ReadFileBytes(m_file), bytesPerPosition);
}

// Only the ends are trimmed, so zeros inside the sound stay. Input that is all silence gives an
// empty string, and bytes after the last whole position are dropped.
std::string Sounding(const std::string& pcm, size_t bytesPerPosition) {
    const std::string silence(bytesPerPosition, '\0');
    size_t first = 0, last = pcm.size() / bytesPerPosition;
    auto silent = [&](size_t pos) { return pcm.compare(pos * bytesPerPosition, bytesPerPosition, silence) == 0; };
    while (first < last && silent(first)) ++first;
    while (last > first && silent(last - 1)) --last;
    return pcm.substr(first * bytesPerPosition, (last - first) * bytesPerPosition);
}

double ToneFrequency(const std::string& pcm, size_t bytesPerPosition, long rate) {
    const size_t positions = pcm.size() / bytesPerPosition;
    auto sample = [&](size_t pos) {
        int16_t v;
        // memcpy reads the sample without requiring the string's bytes to be aligned for int16_t.
        std::memcpy(&v, pcm.data() + pos * bytesPerPosition, sizeof v);
        return static_cast<double>(v);
    };
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 1; i < positions; ++i) {
        const double a = sample(i - 1), b = sample(i);
        if (a < 0 && b >= 0) {
            // The crossing is placed between the two samples by a straight line: -100 followed by
            // 300 crosses a quarter of the way along.
            const double at = static_cast<double>(i - 1) + (-a) / (b - a);
            if (first < 0) first = at;
            last = at;
            ++crossings;
        }
    }
    // n crossings span n - 1 periods. Crossings at 10, 110 and 210 at 44100 Hz give 2 * 44100 /
    // 200 = 441 Hz.
    return crossings < 2 ? 0.0 : (crossings - 1) * static_cast<double>(rate) / (last - first);
}

std::vector<std::pair<size_t, size_t>> SoundingRuns(const std::string& pcm, size_t bytesPerPosition,
                                                    size_t minSilence) {
    const std::string silence(bytesPerPosition, '\0');
    const size_t positions = pcm.size() / bytesPerPosition;
    std::vector<std::pair<size_t, size_t>> runs;
    size_t lastSound = 0;
    for (size_t pos = 0; pos < positions; ++pos) {
        if (pcm.compare(pos * bytesPerPosition, bytesPerPosition, silence) == 0) continue;
        // With minSilence 5 and the last sound at 9, sound at 14 has four silent positions before
        // it and continues the run; sound at 15 has five and starts a new one.
        if (runs.empty() || pos - lastSound > minSilence) runs.push_back({pos, 0});
        // The count reaches from the run's start to this position, so shorter silences inside it
        // are included.
        runs.back().second = pos + 1 - runs.back().first;
        lastSound = pos;
    }
    return runs;
}

std::string PlayOnTheReadersDevice(const std::string& mp3, long fromMs, long toMs, const std::string& capture,
                                   size_t bytesPerPosition) {
    DiskAudioCapture disk(capture);
    {
        // The inner scope destroys the device before the capture file is read and before the
        // environment is restored.
        Mp3SoundDevice device;
        if (!device.Open(mp3) || !device.SetTimeFormatMilliseconds() || !device.Play(fromMs, toMs)) return {};
        // The deadline keeps a device that never reports its end from hanging the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (device.IsPlaying() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        device.Stop();
        device.Close();
    }
    return disk.Played(bytesPerPosition);
}
