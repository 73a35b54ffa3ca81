#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace RubberBand {
class RubberBandStretcher;
}

// Plays a stream of 16-bit interleaved samples slower with the pitch kept (Rubber Band in its
// real-time mode). It pulls from its source only what the next output needs, so the first
// stretched samples come a few milliseconds after a start however long the stream is, and
// nothing grows with its length. The output of a whole stream is its input's length x 100 /
// speed, starting with the stream's first sample (the stretcher's own delay is taken off).
class TimeStretcher {
public:
    // Fills up to `positions` positions (one sample per channel) and gives how many; fewer only
    // when the stream has ended.
    using Source = std::function<size_t(int16_t* out, size_t positions)>;

    TimeStretcher(long rate, int channels, int speedPercent);
    ~TimeStretcher();
    TimeStretcher(const TimeStretcher&) = delete;
    TimeStretcher& operator=(const TimeStretcher&) = delete;

    // Forgets the stream so far: the next Read starts a new one.
    void Reset();
    // Fills up to `positions` positions of stretched output; fewer only once the stream from
    // `source` has ended and all of it has come out.
    size_t Read(int16_t* out, size_t positions, const Source& source);

    long Rate() const { return m_rate; }
    int Channels() const { return m_channels; }
    int SpeedPercent() const { return m_speedPercent; }

private:
    void Feed(const Source& source);

    std::unique_ptr<RubberBand::RubberBandStretcher> m_stretcher;
    long m_rate;
    int m_channels;
    int m_speedPercent;
    std::vector<int16_t> m_in;              // interleaved, as the source gives it
    std::vector<std::vector<float>> m_planes;  // one per channel, for the library
    std::vector<float*> m_planePtrs;
    int64_t m_inputPositions = 0;
    int64_t m_outputPositions = 0;
    size_t m_delayLeft = 0;  // output positions still to drop at the start
    bool m_inputEnded = false;
};
