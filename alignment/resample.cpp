/*
 * Converts a stream by a rational ratio, computing each output directly from the inputs around it.
 * The constructor builds one set of taps per phase; Add buffers inputs and Run emits each output
 * whose inputs have all arrived, then drops what no later output needs. Positions are absolute
 * input indices, so the split into blocks does not change the result. Finish must come last, as it
 * adds silence to the stream.
 */
#include "alignment/resample.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "alignment/aligner.h"

ResampleTo16k::ResampleTo16k(long inputRate) {
    // With kAlignRate at 16000, an input of 44100 has g = 100, so m_up = 160 and m_down = 441.
    const long g = std::gcd(inputRate, kAlignRate);
    m_up = kAlignRate / g;
    m_down = inputRate / g;
    // The cut-off, in cycles per input sample: a little under the lower of the two Nyquist rates.
    const double ratio = std::min(1.0, double(kAlignRate) / inputRate);
    const double cutoff = 0.45 * ratio;
    // The filter widens as the cut-off falls: at 32000 in, ratio is 0.5 and m_half is 16.
    m_half = static_cast<int>(std::ceil(8 / ratio));
    const int width = 2 * m_half;
    m_taps.resize(static_cast<size_t>(m_up) * width);
    for (int64_t p = 0; p < m_up; ++p) {
        const double frac = double(p) / m_up;  // how far the output lies past its centre input
        float* t = &m_taps[static_cast<size_t>(p) * width];
        double sum = 0;
        for (int j = 0; j < width; ++j) {
            const double x = (j - m_half + 1) - frac;
            const double sinc = x == 0 ? 1.0 : std::sin(2 * M_PI * cutoff * x) / (2 * M_PI * cutoff * x);
            const double w = std::abs(x) >= m_half ? 0.0 : 0.5 + 0.5 * std::cos(M_PI * x / m_half);
            t[j] = static_cast<float>(sinc * w);
            sum += t[j];
        }
        // Each phase sums to one; otherwise the gain would ripple from output to output.
        for (int j = 0; j < width; ++j) t[j] = static_cast<float>(t[j] / sum);
    }
    // Silence before the first input.
    m_buffer.assign(static_cast<size_t>(m_half), 0.0f);
    m_bufferStart = -m_half;
}

void ResampleTo16k::Add(const float* in, size_t count, std::vector<int16_t>& out) {
    m_buffer.insert(m_buffer.end(), in, in + count);
    m_inputs += static_cast<int64_t>(count);
    Run(out, false);
}

void ResampleTo16k::Finish(std::vector<int16_t>& out) {
    // Rounded up: 441 inputs at 44100 owe 160 outputs.
    m_owed = (m_inputs * m_up + m_down - 1) / m_down;
    m_buffer.insert(m_buffer.end(), static_cast<size_t>(m_half + 1), 0.0f);
    Run(out, true);
}

void ResampleTo16k::Run(std::vector<int16_t>& out, bool finishing) {
    const int width = 2 * m_half;
    const int64_t available = m_bufferStart + static_cast<int64_t>(m_buffer.size());
    for (;;) {
        if (finishing && m_produced >= m_owed) break;
        const int64_t pos = m_produced * m_down;
        const int64_t centre = pos / m_up;
        // The taps reach from centre - m_half + 1 to centre + m_half, so the output waits until
        // that last input is there.
        if (centre + m_half >= available) break;
        const float* x = &m_buffer[static_cast<size_t>(centre - m_half + 1 - m_bufferStart)];
        const float* t = &m_taps[static_cast<size_t>(pos % m_up) * width];
        float acc = 0;
        for (int j = 0; j < width; ++j) acc += x[j] * t[j];
        // Full scale +1 would be 32768, one past the int16_t range, and the filter can overshoot
        // peaks.
        const float v = std::max(-32768.0f, std::min(acc * 32768.0f, 32767.0f));
        out.push_back(static_cast<int16_t>(std::lrint(v)));
        ++m_produced;
    }
    // Keep what the next output still needs.
    const int64_t keepFrom = std::min(available, (m_produced * m_down) / m_up - m_half + 1);
    if (keepFrom > m_bufferStart) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + (keepFrom - m_bufferStart));
        m_bufferStart = keepFrom;
    }
}
