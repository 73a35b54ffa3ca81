/*
 * Slows a stream by passing it through Rubber Band in blocks of at most kBlock positions. Read
 * drains what the library has ready and calls Feed only when that is nothing, so input is pulled
 * on demand. Reset primes the library with silence and sets m_delayLeft, which Read uses up before
 * it hands out sound. The input and output counts together fix where a stream ends.
 */
#include "audio/time_stretcher.h"

#include "audio/audio_sink.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>

namespace {
constexpr size_t kBlock = 1024;  // positions per call into the library
}

TimeStretcher::TimeStretcher(long rate, int channels, int speedPercent)
    : m_rate(rate), m_channels(channels), m_speedPercent(speedPercent) {
    using RB = RubberBand::RubberBandStretcher;
    // The faster engine: speech stays clear with it, and it leaves most of a core free.
    const RB::Options options = RB::OptionProcessRealTime | RB::OptionEngineFaster | RB::OptionPitchHighConsistency;
    // The time ratio is the inverse of the speed: 50 percent gives 2.0, twice the length. The
    // pitch scale stays 1.0.
    m_stretcher = std::make_unique<RB>(static_cast<size_t>(rate), static_cast<size_t>(channels), options,
                                       100.0 / speedPercent, 1.0);
    m_stretcher->setMaxProcessSize(kBlock);
    m_in.resize(kBlock * static_cast<size_t>(channels));
    m_planes.assign(static_cast<size_t>(channels), std::vector<float>(kBlock));
    for (auto& plane : m_planes) m_planePtrs.push_back(plane.data());
    Reset();
}

TimeStretcher::~TimeStretcher() = default;

void TimeStretcher::Reset() {
    m_stretcher->reset();
    m_inputPositions = 0;
    m_outputPositions = 0;
    m_inputEnded = false;
    // Silence ahead of the stream lets the library settle; the output it delays by is dropped,
    // so the stream's first sample is the first one heard.
    size_t pad = m_stretcher->getPreferredStartPad();
    // The planes also carry real input and output, so they still hold old sound when a stream is
    // restarted.
    for (auto& plane : m_planes) std::fill(plane.begin(), plane.end(), 0.0f);
    while (pad > 0) {
        const size_t n = std::min(pad, kBlock);
        m_stretcher->process(m_planePtrs.data(), n, false);
        pad -= n;
    }
    m_delayLeft = m_stretcher->getStartDelay();
}

void TimeStretcher::Feed(const Source& source) {
    // At least 1, so that each call either moves the stream on or finds its end; at most kBlock,
    // the size of m_in and the planes.
    const size_t want = std::clamp<size_t>(m_stretcher->getSamplesRequired(), 1, kBlock);
    const size_t got = source(m_in.data(), want);
    const size_t channels = m_planes.size();
    for (size_t i = 0; i < got; ++i)
        for (size_t c = 0; c < channels; ++c) m_planes[c][i] = m_in[i * channels + c] / 32768.0f;
    // A short read is the only sign of the end. It is passed on as the final block, even with 0
    // positions, and Read then stops calling the source until Reset.
    m_inputEnded = got < want;
    m_inputPositions += static_cast<int64_t>(got);
    m_stretcher->process(m_planePtrs.data(), got, m_inputEnded);
}

size_t TimeStretcher::Read(int16_t* out, size_t positions, const Source& source) {
    NoteDecodeWork();
    const size_t channels = m_planes.size();
    // The whole stream's output, known once its input has ended.
    auto limit = [&] { return m_inputPositions * 100 / m_speedPercent; };
    size_t done = 0;
    while (done < positions) {
        // At 80 percent, 44100 positions in allow 55125 out; anything the library holds beyond
        // that is not handed out.
        if (m_inputEnded && m_outputPositions >= limit()) break;
        const int available = m_stretcher->available();
        if (available < 0) break;  // all of the stream is out
        if (available == 0) {
            if (m_inputEnded) break;
            Feed(source);
            continue;
        }
        size_t n = std::min<size_t>(static_cast<size_t>(available), kBlock);
        // Dropped positions count neither as done nor in m_outputPositions, so the length limit
        // covers heard sound only.
        if (m_delayLeft > 0) {
            n = std::min(n, m_delayLeft);
            m_stretcher->retrieve(m_planePtrs.data(), n);
            m_delayLeft -= n;
            continue;
        }
        n = std::min(n, positions - done);
        if (m_inputEnded) n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), limit() - m_outputPositions));
        m_stretcher->retrieve(m_planePtrs.data(), n);
        for (size_t i = 0; i < n; ++i)
            for (size_t c = 0; c < channels; ++c) {
                // A plane value of 1.0 gives 32768, one more than int16_t holds, so peaks are
                // clamped rather than wrapped.
                const long v = std::lrint(m_planes[c][i] * 32768.0f);
                out[(done + i) * channels + c] = static_cast<int16_t>(std::clamp(v, -32768L, 32767L));
            }
        done += n;
        m_outputPositions += static_cast<int64_t>(n);
    }
    return done;
}
