#pragma once
#include <string>
#include <utility>
#include <vector>

// A whole MP3 file decoded by libmpg123 with nothing but its defaults (gapless), 16-bit samples
// interleaved as the file's channels: the reference a played range is compared with.
struct DecodedMp3 {
    long rate = 0;
    int channels = 0;
    std::string pcm;

    size_t BytesPerPosition() const { return static_cast<size_t>(channels) * 2; }
    // The samples from fromMs * rate / 1000 up to toMs * rate / 1000, cut at the end of the file.
    std::string Range(long fromMs, long toMs) const;
};
DecodedMp3 DecodeWholeMp3(const std::string& path);

// While it lives, SDL audio devices opened in this process write what they play to a file instead
// of a sound card (SDL's disk driver, without real-time delay). Make it before the device first
// opens: SDL reads the settings when its audio starts.
class DiskAudioCapture {
public:
    explicit DiskAudioCapture(const std::string& file, int delayMs = 0);
    ~DiskAudioCapture();
    DiskAudioCapture(const DiskAudioCapture&) = delete;
    DiskAudioCapture& operator=(const DiskAudioCapture&) = delete;

    // What the device played, without the silence the driver writes while no range sounds.
    // Read it after the device has been closed.
    std::string Played(size_t bytesPerPosition) const;

private:
    std::string m_file;
    std::string m_oldDriver;
    bool m_hadDriver = false;
};

// Plays fromMs..toMs of `mp3` on the reader's own sound device through SDL's disk driver into
// `capture` (at most ten seconds) and gives what it played, silence around it left out; empty
// when the device would not open or play.
std::string PlayOnTheReadersDevice(const std::string& mp3, long fromMs, long toMs, const std::string& capture,
                                   size_t bytesPerPosition);

// `pcm` without its leading and trailing positions of silence (all channels 0).
std::string Sounding(const std::string& pcm, size_t bytesPerPosition);

// The frequency of a steady tone in `pcm` (first channel), from the time between its first and
// last rising zero crossings; 0 when there are fewer than two.
double ToneFrequency(const std::string& pcm, size_t bytesPerPosition, long rate);

// The stretches of sound in `pcm`, told apart by at least `minSilence` positions of silence
// between them: first position and count of each.
std::vector<std::pair<size_t, size_t>> SoundingRuns(const std::string& pcm, size_t bytesPerPosition,
                                                    size_t minSilence);
