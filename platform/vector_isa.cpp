/*
 * Decides at run time whether the AVX2 builds run, from a processor check made once and a switch
 * that can force the baseline.
 */
#include "platform/vector_isa.h"

#include <atomic>

namespace vector_isa {
namespace {
std::atomic<bool> g_forceBaseline{false};

bool ProcessorHasAvx2() {
#if VARNEL_HAS_AVX2_BUILD
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}
}  // namespace

// Relaxed order is enough, since the flag guards no other data.
bool UseAvx2() { return ProcessorHasAvx2() && !g_forceBaseline.load(std::memory_order_relaxed); }

void ForceBaseline(bool baseline) { g_forceBaseline.store(baseline, std::memory_order_relaxed); }
}  // namespace vector_isa
