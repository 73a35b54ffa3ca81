/*
 * Scales 16-bit samples to floats, where -32768 becomes exactly -1 and 32767 stays just below 1.
 */
#include "audio/sample_format.h"

#include "platform/vector_isa.h"

namespace {
// 2^-15 is exact: the product is the quotient by 32768.
VARNEL_INLINE_KERNEL void ToFloatBody(const int16_t* __restrict s, size_t count, float* __restrict out) {
    for (size_t i = 0; i < count; ++i) out[i] = s[i] * (1.0f / 32768.0f);
}
VARNEL_VECTOR_KERNEL(void, ToFloat, (const int16_t* s, size_t count, float* out), (s, count, out))

VARNEL_INLINE_KERNEL void MixToFloatBody(const int16_t* __restrict s, size_t count, float* __restrict out) {
    // The pair is added as int, so 32767 + 32767 = 65534 does not overflow; the 0.5 in the factor
    // then makes the sum a mean.
    for (size_t i = 0; i < count; ++i) out[i] = (s[2 * i] + s[2 * i + 1]) * (0.5f / 32768.0f);
}
VARNEL_VECTOR_KERNEL(void, MixToFloat, (const int16_t* s, size_t count, float* out), (s, count, out))
}  // namespace

void SamplesToFloat(const int16_t* samples, size_t count, float* out) { ToFloat(samples, count, out); }

void StereoToMonoFloat(const int16_t* pairs, size_t count, float* out) { MixToFloat(pairs, count, out); }
