#pragma once
#include <cstddef>
#include <cstdint>

// 16-bit samples as floats of full scale +-1; every sample of a recording passes through these.
void SamplesToFloat(const int16_t* samples, size_t count, float* out);
// Interleaved stereo pairs, `count` of them, as their mean.
void StereoToMonoFloat(const int16_t* pairs, size_t count, float* out);
