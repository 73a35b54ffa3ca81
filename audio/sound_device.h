#pragma once
#include <memory>
#include <string>

struct MpegIndex;

// The five operations playback needs from a sound device. Every call returns success; positions
// are milliseconds from the start of the file once the time format is set.
class SoundDevice {
public:
    virtual ~SoundDevice() = default;
    virtual bool Open(const std::string& path) = 0;
    virtual bool SetTimeFormatMilliseconds() = 0;
    // Returns at once; the range plays asynchronously. A new Play replaces a running one. A range
    // with nothing to hear (empty, or starting at or past the end of the file) is refused.
    virtual bool Play(long fromMs, long toMs) = 0;
    // Succeeds only when a device is open.
    virtual bool Stop() = 0;
    virtual bool Close() = 0;
    // The speed of later plays in percent of normal (one of kSpeedSteps), the pitch kept. At 100
    // what sounds is the file's own samples; a range at speed s lasts its length x 100 / s.
    virtual void SetSpeed(int /*percent*/) {}
    // How far into the file the sound handed to the output has reached, in milliseconds, while a
    // range plays; false when the device cannot tell (the caller then estimates it).
    virtual bool SoundingMs(long& /*ms*/) const { return false; }
    // Called when a lesson opens: a device may read what makes later seeks in that file fast,
    // off the caller's thread. Returns at once.
    virtual void Prepare(const std::string& /*path*/) {}
    // What Prepare() read for `path`, when it is ready; never waits. Others decoding the same
    // file seek with it.
    virtual std::shared_ptr<const MpegIndex> ReadyIndex(const std::string& /*path*/) { return nullptr; }
};

// The device the reader plays through (libmpg123 decoding, SDL2 output).
std::unique_ptr<SoundDevice> CreateDefaultSoundDevice();
