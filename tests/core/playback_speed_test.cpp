#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "listening/dictation_drill.h"
#include "listening/play_range.h"
#include "audio/playback_speed.h"

namespace {

TEST(PlaybackSpeed, StepsSlowerAndFasterStopAtTheEnds) {
    const struct {
        int percent, nearest, slower, faster;
    } cases[] = {
        {100, 100, 90, 100}, {90, 90, 80, 100}, {80, 80, 70, 90}, {60, 60, 50, 70}, {50, 50, 50, 60},
        // Remembered settings from elsewhere: the nearest step.
        {84, 80, 70, 90}, {150, 100, 90, 100}, {0, 50, 50, 60}, {-7, 50, 50, 60},
        // A damaged settings file: the extremes of an int.
        {INT_MIN, 50, 50, 60}, {INT_MAX, 100, 90, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        EXPECT_EQ(NearestSpeed(c.percent), c.nearest);
        EXPECT_EQ(SlowerSpeed(c.percent), c.slower);
        EXPECT_EQ(FasterSpeed(c.percent), c.faster);
    }
}

// The range in the recording stays; the time it sounds, the cursor's walk over it and the end
// timer stretch. At 100 % every figure is today's.
TEST(PlaybackSpeed, StretchesTheSoundNotTheRange) {
    const struct {
        int speed;
        int32_t selLength;
        long soundMs, endTimerMs;
        int32_t remainMs, cursorStep;
    } cases[] = {
        {100, 88200, 2000, 2100, 2000, 88200 / 41},
        {80, 88200, 2500, 2600, 2500, 88200 / 51},
        {50, 88200, 4000, 4100, 4000, 88200 / 81},
        {70, 11025, 357, 457, 357, 11025 / 8},
        {100, 88641, 2010, 2110, 2009, 88641 / 41},  // the cursor's figure one short, as at 100 %
        {40, 88200, 4000, 4100, 4000, 88200 / 81},    // below the slowest step: the slowest
        {50, 2147483647, 2 * 48695774, 2 * 48695774 + 100, 2 * 48695774, 2147483647 / (2 * 48695774 / 50 + 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        PlayRequest request {44100, 0, c.selLength, 44100, 0, 0, c.speed};
        PlayRange r;
        ASSERT_TRUE(ComputePlayRange(request, r));
        EXPECT_EQ(r.startMs, 1000);
        EXPECT_EQ(r.lengthMs, static_cast<long>(c.selLength * 1000LL / 44100));
        EXPECT_EQ(r.endMs, r.startMs + r.lengthMs);
        EXPECT_EQ(r.soundMs, c.soundMs);
        EXPECT_EQ(r.endTimerMs, c.endTimerMs);
        EXPECT_EQ(r.remainMs, c.remainMs);
        EXPECT_EQ(r.cursorStep, c.cursorStep);
    }
}

TEST(DictationDrill, PlaysTheChosenTimesWithPausesBetween) {
    for (int repeats : {0, 2, 3, 5}) {
        SCOPED_TRACE(repeats);
        DictationDrill drill;
        drill.SetRepeats(repeats);
        drill.Begin();
        int plays = 1;
        long pause = 0;
        while (drill.PlayEnded(2500, pause)) {
            EXPECT_EQ(pause, 2500);
            ++plays;
        }
        EXPECT_EQ(plays, repeats == 0 ? 1 : repeats);
        EXPECT_FALSE(drill.Running());
    }
    // Cancel ends it between any two plays; a new Begin starts it over.
    DictationDrill drill;
    drill.SetRepeats(5);
    drill.Begin();
    long pause = 0;
    EXPECT_TRUE(drill.PlayEnded(800, pause));
    drill.Cancel();
    EXPECT_FALSE(drill.PlayEnded(800, pause));
    drill.Begin();
    EXPECT_TRUE(drill.Running());
}

TEST(DictationDrill, PauseIsThePlayTimesTheFactorAtLeastASecond) {
    const struct {
        long soundMs;
        double factor;
        long pauseMs;
    } cases[] = {
        {2000, 1.0, 2000}, {2000, 1.5, 3000}, {4000, 0.5, 2000}, {600, 1.0, 1000}, {0, 1.0, 1000},
        {-50, 1.0, 1000}, {3000, 0.0, 1000}, {2000000000, 60.0, 2000000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.soundMs);
        EXPECT_EQ(DictationDrill::PauseMs(c.soundMs, c.factor), c.pauseMs);
    }
    // Settings as a config file may hold them.
    DictationDrill drill;
    const struct {
        int repeats, kept;
    } repeats[] = {{3, 3}, {5, 5}, {4, 3}, {9, 5}, {1, 0}, {-3, 0}};
    for (const auto& r : repeats) {
        drill.SetRepeats(r.repeats);
        EXPECT_EQ(drill.Repeats(), r.kept) << r.repeats;
    }
    for (double bad : {std::nan(""), -2.0, 1e300}) {
        drill.SetPauseFactor(bad);
        EXPECT_GE(drill.PauseFactor(), 0.0);
        EXPECT_LE(drill.PauseFactor(), 60.0);
    }
}

}  // namespace
