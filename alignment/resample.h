#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Mono samples at the recording's rate to the recogniser's 16 kHz, as they stream past: a
// windowed-sinc filter (eight zero crossings each side, cut below the lower Nyquist rate) in one
// phase per output position of the rational rate ratio.
class ResampleTo16k {
public:
    explicit ResampleTo16k(long inputRate);
    // Full scale +-1 in; appends the outputs that the inputs so far complete.
    void Add(const float* in, size_t count, std::vector<int16_t>& out);
    // The outputs still owed for the last inputs (silence taken after them).
    void Finish(std::vector<int16_t>& out);

private:
    void Run(std::vector<int16_t>& out, bool finishing);

    int64_t m_up = 1, m_down = 1;  // output k lies at input k * m_down / m_up
    int m_half = 8;                // taps each side of the centre
    std::vector<float> m_taps;     // m_up phases of 2 * m_half taps
    std::vector<float> m_buffer;   // inputs from m_bufferStart on
    int64_t m_bufferStart = 0;
    int64_t m_inputs = 0;
    int64_t m_produced = 0;
    int64_t m_owed = 0;            // outputs a finished stream has, from its length
};
