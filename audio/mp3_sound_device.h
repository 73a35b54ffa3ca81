#pragma once
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "audio/mp3_decoder.h"
#include "audio/sound_device.h"
#include "audio/time_stretcher.h"

// Plays ranges of an MP3 file: libmpg123 decodes inside SDL2's audio callback, straight into the
// device's buffer, so nothing but one decoder's state is held however long the recording is.
// A range [from, to) in milliseconds covers the samples from * rate / 1000 up to, not including,
// to * rate / 1000, with the file's own rate; the device is opened in the file's own format, so
// what reaches SDL is exactly what libmpg123 decodes. Below normal speed the decoded range goes
// through a TimeStretcher on its way, in the same callback.
//
// Prepare() reads the frame index of a recording on a thread of its own; an Open() of that file
// after it has finished hands the index to the decoder, and the first seek then costs no more than
// any other. Until it has finished, Open() goes on without it rather than wait; an Open() of a file
// nobody prepared starts the index itself.
//
// All calls come from one thread (the GUI thread); only the callback runs on SDL's.
class Mp3SoundDevice : public SoundDevice {
public:
    using Clock = std::chrono::steady_clock;

    Mp3SoundDevice();
    ~Mp3SoundDevice() override;

    bool Open(const std::string& path) override;
    bool SetTimeFormatMilliseconds() override;
    bool Play(long fromMs, long toMs) override;
    bool Stop() override;
    bool Close() override;
    void Prepare(const std::string& path) override;
    void SetSpeed(int percent) override;
    std::shared_ptr<const MpegIndex> ReadyIndex(const std::string& path) override;

    // For tests and the benchmark.
    // Waits for the index build Prepare() started; true when an index is ready.
    bool WaitPrepared();
    // True while the latest range still has samples to hand to SDL.
    bool IsPlaying() const;
    // When the callback handed SDL the first samples of the latest range; the epoch if not yet.
    Clock::time_point FirstSampleTime() const;
    long SampleRate() const;
    int Channels() const;

    struct Output;

private:
    static void Feed(void* userdata, unsigned char* stream, int len);
    void UseStretcher(Output& out);
    void CancelPrepare();

    std::unique_ptr<Output> m_out;  // null while closed
    int m_speedPercent = 100;
    // Kept from one open to the next: the reader opens the file again for every play, and a new
    // stretcher costs more than a reset one.
    std::unique_ptr<TimeStretcher> m_spareStretcher;
    bool m_sdlReady = false;

    std::mutex m_indexMutex;
    std::shared_ptr<const MpegIndex> m_index;
    std::thread m_indexThread;
    std::string m_indexPath;  // of the latest build started
    std::atomic<bool> m_indexCancel {false};
    std::atomic<bool> m_indexBusy {false};
};
