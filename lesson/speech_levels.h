#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Loudness of a recording in short frames (10 ms), gathered while the recording streams past:
// only one float per frame is kept, so an hour costs about 1.4 MB.
class LevelTrack {
public:
    explicit LevelTrack(long sampleRate);
    // Mono samples, full scale +-1, in order.
    void Add(const float* mono, size_t count);
    void Finish();
    // For a track of a later part of the recording measured on its own: forgets the frames so
    // far but keeps the filter's state, so that samples fed before the part's start only settle
    // the filter. `start` is the part's first sample in the whole recording. Where that falls
    // inside a frame, the part's share of the frame is kept for the track it is appended to; the
    // first samples fed after Restart must then reach at least to the frame's end.
    void Restart(int64_t start);
    // Appends a finished track of the part that follows this one's last sample (see Restart). A
    // frame the two share is summed as one track fed every sample would have summed it: the
    // levels are the same to the bit.
    void Append(const LevelTrack& next);

    long Rate() const { return m_rate; }
    int Hop() const { return m_hop; }
    int64_t Samples() const { return m_samples; }
    // dB relative to full scale, one per frame; a frame is Hop() samples from Hop() * index.
    const std::vector<float>& Levels() const { return m_db; }

private:
    long m_rate;
    int m_hop;
    int64_t m_samples = 0;
    double m_sum = 0;
    int m_fill = 0;
    // A restarted track that started inside a frame: its samples of that frame, their energy,
    // and whether the frame was still open when the track ended.
    int m_headFill = 0;
    double m_headSum = 0;
    bool m_headOpen = false;
    float m_prevIn = 0, m_prevOut = 0;  // high-pass state: hum and rumble are no speech
    std::vector<float> m_steps, m_filtered;  // the last block: its differences, high-passed
    std::vector<float> m_db;
};

// A stretch quiet enough, for long enough, to lie between words or sentences. Positions in samples.
struct Pause {
    int64_t start = 0;
    int64_t end = 0;
    double Seconds(long rate) const { return double(end - start) / rate; }
};

struct SpeechMap {
    int64_t speechStart = 0;  // first and last sample of speech; equal when there is none
    int64_t speechEnd = 0;
    std::vector<Pause> pauses;  // inside the speech, in order, not touching each other
    bool HasSpeech() const { return speechEnd > speechStart; }
};

struct PauseRules {
    double minPauseSeconds = 0.11;  // shorter quiet is a stop consonant or a breath between words
    double minBurstSeconds = 0.05;  // a shorter sound between two quiet stretches is a click
};

// Quiet is judged against the recording's own level around each frame: a floor that follows a
// room bed or a soft music bed, and the level of the speech above it.
SpeechMap FindPauses(const LevelTrack& track, const PauseRules& rules = PauseRules());

// The quietest point between `from` and `to` (samples), where a stretch without any pause is
// split with the least harm. Levels are smoothed over a few frames so that one soft frame inside
// a vowel does not win.
int64_t DeepestDip(const LevelTrack& track, int64_t from, int64_t to);
