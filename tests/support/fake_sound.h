#pragma once
#include <string>
#include <vector>

#include "audio/sound_device.h"

// A sound device that plays nothing and remembers every call, so that tests can check what the
// reader asked for. Each operation can be told to fail.
class RecordingSoundDevice : public SoundDevice {
public:
    struct Call {
        std::string op;  // "open", "format", "play", "stop", "close"
        std::string path;
        long fromMs = 0;
        long toMs = 0;
    };
    bool Open(const std::string& path) override {
        calls.push_back({"open", path});
        if (failOpen) return false;
        open = true;
        return true;
    }
    bool SetTimeFormatMilliseconds() override {
        calls.push_back({"format", ""});
        return open && !failFormat;
    }
    bool Play(long fromMs, long toMs) override {
        calls.push_back({"play", "", fromMs, toMs});
        return open && !failPlay;
    }
    void SetSpeed(int percent) override { speed = percent; }
    bool Stop() override {
        calls.push_back({"stop", ""});
        return open;
    }
    bool Close() override {
        calls.push_back({"close", ""});
        if (failClose) return false;
        open = false;
        return true;
    }
    std::vector<Call> plays() const {
        std::vector<Call> out;
        for (const auto& c : calls)
            if (c.op == "play") out.push_back(c);
        return out;
    }

    std::vector<Call> calls;
    bool open = false;
    int speed = 100;
    bool failOpen = false, failFormat = false, failPlay = false, failClose = false;
};
