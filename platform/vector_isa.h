#pragma once

// The loops over every sample of a recording and every pixel of a picture are built twice on
// x86-64: for the baseline every such processor has (SSE2, four floats a step) and for AVX2
// (eight), chosen once at run time. FMA stays off in both: its fused rounding gives other bits,
// and a lesson must not depend on the machine that made it. Without FMA, and without -ffast-math,
// the compiler keeps every operation's order, so both builds give the same results to the bit.
//
// A kernel is written once, as an always-inline body, and VARNEL_VECTOR_KERNEL builds the two
// entry points from it:
//
//   VARNEL_INLINE_KERNEL void ScaleBody(float* x, size_t n, float k) { ... }
//   VARNEL_VECTOR_KERNEL(void, Scale, (float* x, size_t n, float k), (x, n, k))
//
// which defines Scale(x, n, k).

#if defined(__x86_64__) && defined(__GNUC__)
#define VARNEL_HAS_AVX2_BUILD 1
#define VARNEL_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define VARNEL_HAS_AVX2_BUILD 0
#define VARNEL_TARGET_AVX2
#endif

#define VARNEL_INLINE_KERNEL [[gnu::always_inline]] inline

namespace vector_isa {
// Whether the AVX2 builds run: the processor has AVX2 and no test asked for the baseline.
bool UseAvx2();
// For tests that hold both builds' results side by side.
void ForceBaseline(bool baseline);
}  // namespace vector_isa

#if VARNEL_HAS_AVX2_BUILD
#define VARNEL_VECTOR_KERNEL(ret, name, params, args)                      \
    namespace {                                                              \
    VARNEL_TARGET_AVX2 ret name##Avx2 params { return name##Body args; }     \
    ret name##Baseline params { return name##Body args; }                    \
    [[maybe_unused]] ret name params {                                       \
        return vector_isa::UseAvx2() ? name##Avx2 args : name##Baseline args; \
    }                                                                        \
    }
#else
#define VARNEL_VECTOR_KERNEL(ret, name, params, args) \
    namespace {                                         \
    [[maybe_unused]] ret name params { return name##Body args; } \
    }
#endif
