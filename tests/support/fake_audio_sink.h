#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio_sink.h"

// A sound output on a clock of the test's own: nothing is taken until Advance(), which pulls, on
// the test's thread and in buffers of 1024 positions as SDL does, what a device would have taken
// in that time while it was open and not paused. Everything pulled is kept, and silence for the
// time it was paused, as SDL's disk driver writes it.
class FakeAudioSink : public AudioSink {
public:
    static constexpr int64_t kBufferPositions = 1024;

    bool Open(long rate, int channels, Pull pull) override {
        if (failOpen) return false;
        m_rate = rate;
        m_channels = channels;
        m_pull = std::move(pull);
        m_paused = true;
        m_taken = Due();
        return true;
    }
    void Pause(bool paused) override { m_paused = paused; }
    void Close() override { m_pull = nullptr; }

    void Advance(long ms) {
        m_nowMs += ms;
        const size_t bytes = static_cast<size_t>(kBufferPositions) * BytesPerPosition();
        std::vector<unsigned char> buffer(bytes);
        while (m_pull && Due() - m_taken >= kBufferPositions) {
            if (m_paused) {
                std::fill(buffer.begin(), buffer.end(), 0);
            } else {
                AudioCallbackScope scope;
                m_pull(buffer.data(), bytes);
            }
            m_taken += kBufferPositions;
            if (!m_paused) ++pulls;
            played.append(reinterpret_cast<const char*>(buffer.data()), bytes);
        }
    }
    long NowMs() const { return m_nowMs; }
    long Rate() const { return m_rate; }
    bool IsOpen() const { return m_pull != nullptr; }
    bool Paused() const { return m_paused; }
    size_t BytesPerPosition() const { return static_cast<size_t>(m_channels) * 2; }

    std::string played;
    int pulls = 0;
    bool failOpen = false;

private:
    int64_t Due() const { return static_cast<int64_t>(m_nowMs) * m_rate / 1000; }

    Pull m_pull;
    long m_rate = 44100;
    int m_channels = 2;
    bool m_paused = true;
    long m_nowMs = 0;
    int64_t m_taken = 0;  // positions pulled, or let go by while paused
};
