#include "listening/sound_device.h"

namespace {
// Stands in until the real backend is built: accepts every call and plays nothing.
class SilentDevice : public SoundDevice {
public:
    bool Open(const std::string&) override { return open_ = true; }
    bool SetTimeFormatMilliseconds() override { return open_; }
    bool Play(long, long) override { return open_; }
    bool Stop() override { return open_; }
    bool Close() override { open_ = false; return true; }

private:
    bool open_ = false;
};
}  // namespace

std::unique_ptr<SoundDevice> CreateDefaultSoundDevice() { return std::make_unique<SilentDevice>(); }
