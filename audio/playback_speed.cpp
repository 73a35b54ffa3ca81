/*
 * Snaps any percentage to the nearest entry of kSpeedSteps and moves one entry from there, relying
 * on that table running from fastest to slowest.
 */
#include "audio/playback_speed.h"

#include <cstdlib>
#include <iterator>

namespace {
constexpr int kSteps = static_cast<int>(std::size(kSpeedSteps));

// Distances in long long: a remembered setting may be as far off as INT_MIN.
long long Distance(int step, int percent) { return std::llabs(static_cast<long long>(step) - percent); }

int IndexOf(int percent) {
    int best = 0;
    // The comparison is strict, so a percentage midway between two steps gets the earlier, faster
    // one.
    for (int i = 1; i < kSteps; ++i)
        if (Distance(kSpeedSteps[i], percent) < Distance(kSpeedSteps[best], percent)) best = i;
    return best;
}
}  // namespace

int NearestSpeed(int percent) { return kSpeedSteps[IndexOf(percent)]; }

int SlowerSpeed(int percent) {
    const int i = IndexOf(percent);
    // The slowest step has no successor and returns itself.
    return kSpeedSteps[i + 1 < kSteps ? i + 1 : i];
}

int FasterSpeed(int percent) {
    const int i = IndexOf(percent);
    return kSpeedSteps[i > 0 ? i - 1 : 0];
}
