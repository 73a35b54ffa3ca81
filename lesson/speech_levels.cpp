#include "lesson/speech_levels.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <thread>

#include "platform/vector_isa.h"

LevelTrack::LevelTrack(long sampleRate)
    : m_rate(sampleRate), m_hop(std::max(1, static_cast<int>(sampleRate / 100))) {}

namespace {
constexpr size_t kChains = 8, kWarmUp = 2048;

// `step` holds kWarmUp zeros, then x - previous x for the block, then zeros up to kChains
// stretches; `out` gets the high-passed block. The chains' states are one vector, so that they stay
// in registers: as an array the compiler kept them in memory, and every step waited on a store.
VARNEL_INLINE_KERNEL void HighPassBody(const float* __restrict step, size_t count, size_t stretch, float a, float start,
                                       float* __restrict out) {
    typedef float Chains __attribute__((vector_size(kChains * sizeof(float))));
    static_assert(kChains == 8, "the lanes below are written out for eight chains");
    Chains y = {start, 0, 0, 0, 0, 0, 0, 0};
    if (count >= kChains * kWarmUp) {
        // The first chain takes the block from the state the block before left, so it skips the
        // warm-up: 1 * (y + -0) is y to the bit.
        const Chains warmA = {1.0f, a, a, a, a, a, a, a};
        const float* s = step - kWarmUp;
        for (size_t k = 0; k < kWarmUp; ++k, ++s) {
            const Chains in = {-0.0f,          s[stretch],     s[2 * stretch], s[3 * stretch],
                               s[4 * stretch], s[5 * stretch], s[6 * stretch], s[7 * stretch]};
            y = warmA * (y + in);
        }
        const Chains aa = {a, a, a, a, a, a, a, a};
        for (size_t k = 0; k < stretch; ++k) {
            const float* t = step + k;
            const Chains in = {t[0],            t[stretch],     t[2 * stretch], t[3 * stretch],
                               t[4 * stretch], t[5 * stretch], t[6 * stretch], t[7 * stretch]};
            y = aa * (y + in);
            float* o = out + k;
            o[0] = y[0];
            o[stretch] = y[1];
            o[2 * stretch] = y[2];
            o[3 * stretch] = y[3];
            o[4 * stretch] = y[4];
            o[5 * stretch] = y[5];
            o[6 * stretch] = y[6];
            o[7 * stretch] = y[7];
        }
    } else {
        // A short block as one chain.
        float one = start;
        for (size_t k = 0; k < count; ++k) out[k] = one = a * (one + step[k]);
    }
}
VARNEL_VECTOR_KERNEL(void, HighPass, (const float* step, size_t count, size_t stretch, float a, float start, float* out),
                     (step, count, stretch, a, start, out))

VARNEL_INLINE_KERNEL void StepsBody(const float* __restrict x, size_t count, float before, float* __restrict step) {
    if (count > 0) step[0] = x[0] - before;
    for (size_t k = 1; k < count; ++k) step[k] = x[k] - x[k - 1];
}
VARNEL_VECTOR_KERNEL(void, Steps, (const float* x, size_t count, float before, float* step), (x, count, before, step))

// Energy in independent lanes, so that no sum waits on the one before.
VARNEL_INLINE_KERNEL float EnergyBody(const float* __restrict x, size_t count) {
    float lanes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    size_t k = 0;
    for (; k + 8 <= count; k += 8)
        for (size_t j = 0; j < 8; ++j) lanes[j] += x[k + j] * x[k + j];
    for (; k < count; ++k) lanes[0] += x[k] * x[k];
    return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
}
VARNEL_VECTOR_KERNEL(float, Energy, (const float* x, size_t count), (x, count))
}  // namespace

void LevelTrack::Add(const float* mono, size_t count) {
    // One-pole high-pass near 100 Hz: out = a (out + x - previous x). As one chain it waits on
    // each sample's result before the next (a twelfth of the maker's time), so a
    // block is cut into stretches filtered side by side. Each stretch but the first starts from
    // rest kWarmUp samples early; by its own start the filter has forgotten that (a^kWarmUp is
    // 3e-12 at 48 kHz, less at lower rates), so the output is the single chain's to within
    // rounding.
    const float a = static_cast<float>(std::exp(-2.0 * M_PI * 100.0 / std::max(1L, m_rate)));
    // A little longer than an eighth, so that the chains' samples do not lie a power of two apart
    // (where they would share cache sets).
    const size_t stretch = (count + kChains - 1) / kChains + 17;
    // The steps x - previous x, after kWarmUp zeros and with zeros after the block, so that every
    // chain runs the same count of steps without a test.
    m_steps.resize(kWarmUp + kChains * stretch);
    float* step = m_steps.data() + kWarmUp;
    std::fill(m_steps.data(), step, 0.0f);
    Steps(mono, count, m_prevIn, step);
    std::fill(step + count, step + kChains * stretch, 0.0f);
    m_filtered.resize(kChains * stretch);
    const float* out = m_filtered.data();
    HighPass(step, count, stretch, a, m_prevOut, m_filtered.data());
    if (count > 0) {
        m_prevIn = mono[count - 1];
        m_prevOut = out[count - 1];
    }
    size_t i = 0;
    while (i < count) {
        const size_t take = std::min(count - i, static_cast<size_t>(m_hop - m_fill));
        m_sum += Energy(out + i, take);
        m_fill += static_cast<int>(take);
        i += take;
        if (m_fill == m_hop) {
            if (m_headOpen) {
                m_headSum = m_sum;  // the track before has the frame's first samples
                m_headOpen = false;
            } else {
                m_db.push_back(static_cast<float>(10.0 * std::log10(m_sum / m_hop + 1e-11)));
            }
            m_sum = 0;
            m_fill = 0;
        }
    }
    m_samples += static_cast<int64_t>(count);
}

void LevelTrack::Restart(int64_t start) {
    m_db.clear();
    m_samples = 0;
    m_sum = 0;
    // Frames keep the whole recording's edges: the samples of this frame before `start` count as
    // fed.
    m_fill = static_cast<int>(start % m_hop);
    m_headFill = m_fill > 0 ? m_hop - m_fill : 0;
    m_headSum = 0;
    m_headOpen = m_fill > 0;
}

void LevelTrack::Append(const LevelTrack& next) {
    if (next.m_headFill > 0) {
        // This track's energy of the shared frame first, then the next one's: one sum, in the
        // order one track adds it.
        m_sum += next.m_headSum;
        if (next.m_headOpen) {
            // The next part ended inside the frame, which stays open here.
            m_fill += static_cast<int>(next.m_samples);
            m_samples += next.m_samples;
            m_prevIn = next.m_prevIn;
            m_prevOut = next.m_prevOut;
            return;
        }
        m_db.push_back(static_cast<float>(10.0 * std::log10(m_sum / m_hop + 1e-11)));
    }
    m_db.insert(m_db.end(), next.m_db.begin(), next.m_db.end());
    m_samples += next.m_samples;
    m_sum = next.m_sum;
    m_fill = next.m_fill;
    m_prevIn = next.m_prevIn;
    m_prevOut = next.m_prevOut;
}

void LevelTrack::Finish() {
    if (m_headOpen) {
        // Ended inside the frame it started in: that frame is the track before's to finish.
        m_headSum = m_sum;
    } else if (m_fill > 0) {
        m_db.push_back(static_cast<float>(10.0 * std::log10(m_sum / m_fill + 1e-11)));
    }
    m_sum = 0;
    m_fill = 0;
}

namespace {

// The levels of a window that slides forward, kept sorted: a step merges the levels that came in
// (sorted on their own) with those that stay, in one pass, where sorting the whole window for each
// step cost as much again as a twentieth of the maker's time, between decoding and painting.
class SortedWindow {
public:
    explicit SortedWindow(const std::vector<float>& levels) : m_levels(levels) {}

    // The window becomes [lo, hi); both ends only move forward, and the new window overlaps the
    // old one or follows it.
    void MoveTo(long lo, long hi) {
        m_gone.assign(m_levels.begin() + m_lo, m_levels.begin() + std::max(m_lo, std::min(lo, m_hi)));
        m_new.assign(m_levels.begin() + std::min(hi, std::max(m_hi, lo)), m_levels.begin() + hi);
        std::sort(m_gone.begin(), m_gone.end());
        std::sort(m_new.begin(), m_new.end());
        m_merged.clear();
        size_t g = 0, a = 0;
        for (const float v : m_sorted) {
            if (g < m_gone.size() && m_gone[g] == v) {  // each level that left takes one equal one out
                ++g;
                continue;
            }
            while (a < m_new.size() && m_new[a] < v) m_merged.push_back(m_new[a++]);
            m_merged.push_back(v);
        }
        m_merged.insert(m_merged.end(), m_new.begin() + static_cast<long>(a), m_new.end());
        m_sorted.swap(m_merged);
        m_lo = lo;
        m_hi = hi;
    }

    // What sorting the window and taking the element at p of the way gives.
    float Percentile(double p) const {
        if (m_sorted.empty()) return -110.0f;
        return m_sorted[std::min(m_sorted.size() - 1, static_cast<size_t>(p * (m_sorted.size() - 1)))];
    }

private:
    const std::vector<float>& m_levels;
    long m_lo = 0, m_hi = 0;
    std::vector<float> m_sorted, m_merged, m_gone, m_new;
};

// The level below which a frame counts as quiet, per frame. The floor is a low percentile of a
// wide window, the speech level a high one; quiet lies in the lower third between them, and at
// least a few dB above the floor so that the floor's own ripple is not speech.
std::vector<float> QuietThresholds(const std::vector<float>& db) {
    const long n = static_cast<long>(db.size());
    const long reach = 1000, stride = 50;  // +-10 s window, refreshed every 0.5 s
    const long count = (n + stride - 1) / stride + 1;
    std::vector<float> anchors(static_cast<size_t>(count));
    // Anchors [from, to): each window is sorted on its own, so a stretch of anchors is the same
    // whichever window came before it.
    auto measure = [&](long from, long to) {
        SortedWindow window(db);
        for (long a = from; a < to; ++a) {
            const long c = a * stride;
            const long lo = std::max(0L, std::min(c, n) - reach), hi = std::min(n, c + reach);
            window.MoveTo(lo, hi);
            const float floor = std::max(window.Percentile(0.05), -100.0f);
            const float speech = window.Percentile(0.95);
            const float spread = std::max(0.0f, speech - floor);
            anchors[static_cast<size_t>(a)] = floor + std::max(4.0f, std::min(0.33f * spread, 30.0f));
        }
    };
    // An hour's anchors take tens of milliseconds while nothing else runs: half of them go to a
    // second core. A recording of a few minutes is not worth a thread.
    if (count >= 1000 && std::thread::hardware_concurrency() > 1) {
        // What fails on either half (memory, say) reaches the caller; the other half is waited for.
        std::future<void> later = std::async(std::launch::async, measure, count / 2, count);
        measure(0, count / 2);
        later.get();
    } else {
        measure(0, count);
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
