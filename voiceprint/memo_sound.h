#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct MpegIndex;

// A stretch of a recording as one channel of floats (full scale +-1), at the file's own rate.
struct MonoSound {
    long rate = 0;
    std::vector<float> samples;
};

// Decodes the stretch that starts at sample `first` and lasts `count` samples, both counted at
// `listRate` (the rate a memo list gives its positions in), converted to the file's own rate;
// stereo is mixed down. A stretch running past the end of the file ends with the file. An
// `index` built from this file makes the seek cheap on a long recording. False, with the reason,
// when the file cannot be decoded or `cancel` became true.
bool DecodeMonoStretch(const std::string& path, int64_t first, int64_t count, long listRate, MonoSound& sound,
                       std::string* error, std::shared_ptr<const MpegIndex> index = nullptr,
                       const std::atomic<bool>* cancel = nullptr);
