#include "lesson/speech_levels.h"

#include <algorithm>
#include <cmath>

LevelTrack::LevelTrack(long sampleRate)
    : m_rate(sampleRate), m_hop(std::max(1, static_cast<int>(sampleRate / 100))) {}

void LevelTrack::Add(const float* mono, size_t count) {
    // One-pole high-pass near 100 Hz, run a frame at a time so the loop has no branch.
    const float a = static_cast<float>(std::exp(-2.0 * M_PI * 100.0 / std::max(1L, m_rate)));
    size_t i = 0;
    while (i < count) {
        const size_t take = std::min(count - i, static_cast<size_t>(m_hop - m_fill));
        float in = m_prevIn, out = m_prevOut, sum = 0;
        for (size_t k = i; k < i + take; ++k) {
            out = a * (out + mono[k] - in);
            in = mono[k];
            sum += out * out;
        }
        m_prevIn = in;
        m_prevOut = out;
        m_sum += sum;
        m_fill += static_cast<int>(take);
        i += take;
        if (m_fill == m_hop) {
            m_db.push_back(static_cast<float>(10.0 * std::log10(m_sum / m_hop + 1e-11)));
            m_sum = 0;
            m_fill = 0;
        }
    }
    m_samples += static_cast<int64_t>(count);
}

void LevelTrack::Finish() {
    if (m_fill > 0) m_db.push_back(static_cast<float>(10.0 * std::log10(m_sum / m_fill + 1e-11)));
    m_sum = 0;
    m_fill = 0;
}

namespace {

float Percentile(std::vector<float>& v, double p) {
    if (v.empty()) return -110.0f;
    const size_t k = std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1)));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
    return v[k];
}

// The level below which a frame counts as quiet, per frame. The floor is a low percentile of a
// wide window, the speech level a high one; quiet lies in the lower third between them, and at
// least a few dB above the floor so that the floor's own ripple is not speech.
std::vector<float> QuietThresholds(const std::vector<float>& db) {
    const long n = static_cast<long>(db.size());
    const long reach = 1000, stride = 50;  // +-10 s window, refreshed every 0.5 s
    std::vector<float> anchors;
    std::vector<float> window;
    for (long c = 0; c < n + stride; c += stride) {
        const long lo = std::max(0L, std::min(c, n) - reach), hi = std::min(n, c + reach);
        window.assign(db.begin() + lo, db.begin() + hi);
        const float floor = std::max(Percentile(window, 0.05), -100.0f);
        const float speech = Percentile(window, 0.95);
        const float spread = std::max(0.0f, speech - floor);
        anchors.push_back(floor + std::max(4.0f, std::min(0.33f * spread, 30.0f)));
    }
    std::vector<float> out(n);
    for (long i = 0; i < n; ++i) {
        const long k = i / stride;
        const float t = float(i % stride) / stride;
        const float next = k + 1 < static_cast<long>(anchors.size()) ? anchors[k + 1] : anchors[k];
        out[i] = anchors[k] * (1 - t) + next * t;
    }
    return out;
}

std::vector<float> Smoothed(const std::vector<float>& db, int radius) {
    std::vector<float> out(db.size());
    const long n = static_cast<long>(db.size());
    for (long i = 0; i < n; ++i) {
        double s = 0;
        int c = 0;
        for (long j = std::max(0L, i - radius); j <= std::min(n - 1, i + radius); ++j, ++c) s += db[j];
        out[i] = static_cast<float>(s / std::max(1, c));
    }
    return out;
}

}  // namespace

SpeechMap FindPauses(const LevelTrack& track, const PauseRules& rules) {
    SpeechMap map;
    const std::vector<float> db = Smoothed(track.Levels(), 1);
    const long n = static_cast<long>(db.size());
    if (n == 0) return map;
    const std::vector<float> limit = QuietThresholds(db);
    std::vector<char> quiet(n);
    for (long i = 0; i < n; ++i) quiet[i] = db[i] < limit[i];

    const double hopSeconds = double(track.Hop()) / track.Rate();
    const long minBurst = std::lround(rules.minBurstSeconds / hopSeconds);
    const long minPause = std::lround(rules.minPauseSeconds / hopSeconds);
    // A click between two quiet stretches does not end the pause.
    for (long i = 0; i < n;) {
        long j = i;
        while (j < n && quiet[j] == quiet[i]) ++j;
        if (!quiet[i] && i > 0 && j < n && j - i < minBurst) std::fill(quiet.begin() + i, quiet.begin() + j, 1);
        i = j;
    }
    long first = 0, last = n - 1;
    while (first < n && quiet[first]) ++first;
    while (last >= 0 && quiet[last]) --last;
    if (first > last) return map;
    const int64_t hop = track.Hop();
    map.speechStart = first * hop;
    map.speechEnd = std::min<int64_t>((last + 1) * hop, track.Samples());
    for (long i = first; i <= last;) {
        long j = i;
        while (j <= last && quiet[j] == quiet[i]) ++j;
        if (quiet[i] && j - i >= minPause) map.pauses.push_back(Pause{i * hop, j * hop});
        i = j;
    }
    return map;
}

int64_t DeepestDip(const LevelTrack& track, int64_t from, int64_t to) {
    const auto& db = track.Levels();
    const int64_t hop = track.Hop();
    long lo = static_cast<long>(from / hop), hi = static_cast<long>(to / hop);
    hi = std::min<long>(hi, static_cast<long>(db.size()) - 1);
    if (hi <= lo) return (from + to) / 2;
    long best = lo;
    double bestLevel = 1e9;
    for (long i = lo; i <= hi; ++i) {
        double s = 0;
        int c = 0;
        for (long j = std::max(lo, i - 2); j <= std::min(hi, i + 2); ++j, ++c) s += db[j];
        if (s / c < bestLevel) {
            bestLevel = s / c;
            best = i;
        }
    }
    return best * hop + hop / 2;
}
