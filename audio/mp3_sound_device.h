#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "audio/audio_sink.h"
#include "audio/mp3_decoder.h"
#include "audio/sound_device.h"
#include "audio/time_stretcher.h"

// Plays ranges of an MP3 file: a decode thread of its own runs libmpg123 (and, below normal
// speed, a TimeStretcher) a little ahead of the sink into a small ring of samples, and the sink's
// thread only copies from that ring. Nothing but the ring and one decoder's state is held however
// long the recording is, and a slow disk or a heavy stretch delays the decode thread, never the
// sink's. A range [from, to) in milliseconds covers the samples from * rate / 1000 up to, not
// including, to * rate / 1000, with the file's own rate; the sink is opened in the file's own
// format, so what it receives at normal speed is exactly what libmpg123 decodes.
//
// Play() hands the range to the decode thread and waits for its first samples, to refuse a
// range with nothing to hear; it holds no lock the sink's thread needs meanwhile.
//
// Prepare() reads the frame index of a recording on a thread of its own; an Open() of that file
// after it has finished hands the index to the decoder, and the first seek then costs no more than
// any other. Until it has finished, Open() goes on without it rather than wait, and a seek of the
// decode thread waits only until the index thread has walked past the frame it needs, instead of
// walking the same headers a second time; an Open() of a file nobody prepared starts the index
// itself.
//
// All calls come from one thread (the GUI thread).
class Mp3SoundDevice : public SoundDevice {
public:
    using Clock = std::chrono::steady_clock;

    // Plays through SDL.
    Mp3SoundDevice();
    // Plays through `sink` (tests give one with a clock of their own).
    explicit Mp3SoundDevice(std::unique_ptr<AudioSink> sink);
    ~Mp3SoundDevice() override;

    bool Open(const std::string& path) override;
    bool SetTimeFormatMilliseconds() override;
    bool Play(long fromMs, long toMs) override;
    bool Stop() override;
    bool Close() override;
    void Prepare(const std::string& path) override;
    void SetSpeed(int percent) override;
    bool SoundingMs(long& ms) const override;
    std::shared_ptr<const MpegIndex> ReadyIndex(const std::string& path) override;

    // For tests and the benchmark.
    // Waits for the index build Prepare() started; true when an index is ready.
    bool WaitPrepared();
    // True while the latest range still has samples to hand to the sink.
    bool IsPlaying() const;
    // When the sink took the first samples of the latest range; the epoch if not yet.
    Clock::time_point FirstSampleTime() const;
    long SampleRate() const;
    int Channels() const;

    // Positions of decoded sound the ring holds: the most the decode thread runs ahead.
    static constexpr size_t kRingPositions = 16384;

    struct Output;

private:
    void CancelPrepare();

    std::unique_ptr<AudioSink> m_sink;
    std::unique_ptr<Output> m_out;  // null while closed
    int m_speedPercent = 100;
    // Kept from one open to the next: the reader opens the file again for every play, and a new
    // stretcher costs more than a reset one.
    std::unique_ptr<TimeStretcher> m_spareStretcher;

    std::mutex m_indexMutex;
    std::shared_ptr<const MpegIndex> m_index;
    std::thread m_indexThread;
    std::string m_indexPath;  // of the latest build started
    std::shared_ptr<MpegWalkProgress> m_indexWalk;  // of that build
    std::atomic<bool> m_indexCancel {false};
    std::atomic<bool> m_indexBusy {false};
};
