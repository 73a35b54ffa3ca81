#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// Where decoded sound goes: a device that asks for samples on its own clock. The sound device
// hands it a Pull that fills the sink's buffer from what a decode thread has already made, so the
// sink's thread only copies.
class AudioSink {
public:
    // Fills all `bytes` of `dest` (16-bit samples, interleaved as the channels given to Open).
    using Pull = std::function<void(unsigned char* dest, size_t bytes)>;

    virtual ~AudioSink() = default;
    // Starts paused. `pull` runs on the sink's own thread until Close().
    virtual bool Open(long rate, int channels, Pull pull) = 0;
    virtual void Pause(bool paused) = 0;
    // When it returns, `pull` is not running and will not run again.
    virtual void Close() = 0;
};

// The sink the reader plays through: SDL2's audio device, opened in the file's own format (SDL
// converts for the hardware if it must).
std::unique_ptr<AudioSink> CreateSdlAudioSink();

// True on a thread while it runs a sink's Pull. Decoding checks it: the work a decoder does has no
// bound in time (a cold disk, a damaged stretch), and a sink's thread that waits for it underruns.
bool InAudioCallback();
// Marks the thread as running a sink's Pull while it lives; every sink wraps its Pull in one.
class AudioCallbackScope {
public:
    AudioCallbackScope();
    ~AudioCallbackScope();
    AudioCallbackScope(const AudioCallbackScope&) = delete;
    AudioCallbackScope& operator=(const AudioCallbackScope&) = delete;
};
// Counts decoding done inside a sink's Pull: a decoder or stretcher that finds InAudioCallback()
// calls NoteDecodeWork(). It should stay 0.
void NoteDecodeWork();
int64_t DecodeWorkInAudioCallback();
