#include "listening/dictation_drill.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

void DictationDrill::SetRepeats(int repeats) {
    int best = kRepeatChoices[0];
    for (int choice : kRepeatChoices)
        if (std::abs(choice - repeats) < std::abs(best - repeats)) best = choice;
    m_repeats = best;
}

void DictationDrill::SetPauseFactor(double factor) {
    // Past a minute a factor is a typing slip; NaN is not a factor at all.
    m_pauseFactor = std::isfinite(factor) ? std::clamp(factor, 0.0, 60.0) : kDefaultPauseFactor;
}

void DictationDrill::Begin() { m_playsLeft = m_repeats; }

bool DictationDrill::PlayEnded(long soundMs, long& pauseMs) {
    if (m_playsLeft > 0) --m_playsLeft;
    if (m_playsLeft == 0) return false;
    pauseMs = PauseMs(soundMs, m_pauseFactor);
    return true;
}

long DictationDrill::PauseMs(long soundMs, double factor) {
    // A timer interval is an int: a longer pause (only a damaged memo list makes one) is cut.
    const double ms = std::max(static_cast<double>(soundMs), 0.0) * factor;
    return static_cast<long>(std::clamp(ms, static_cast<double>(kMinPauseMs), 2.0e9));
}
