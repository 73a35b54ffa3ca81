#include <gtest/gtest.h>

#include "listening/play_range.h"

namespace {

struct RangeCase {
    const char* name;
    PlayRequest in;  // memoStart, selStart, selLength, sampleRate, scriptKind, offsetMs
    long startMs, endMs, lengthMs;
    int32_t remainMs, cursorStep;
};

TEST(PlayRange, MillisecondsAndCursorFromSelection) {
    const RangeCase cases[] = {
        // 88200 samples at 44100 Hz: 2000 ms; the cursor covers them in 2000 / 50 + 1 steps.
        {"whole memo", {44100, 0, 88200, 44100, 0, 0}, 1000, 3000, 2000, 2000, 2151},
        {"start is truncated, not rounded", {0, 44099, 44100, 44100, 0, 0}, 999, 1999, 1000, 1000, 2100},
        {"kind 1 leads by 4400 ms plus the offset", {44100, 0, 44100, 44100, 1, 250}, 5650, 6650, 1000, 1000, 2100},
        {"kind 2 leads by 100 ms", {44100, 0, 44100, 44100, 2, 0}, 1100, 2100, 1000, 1000, 2100},
        {"kind 3 leads by 290 ms", {44100, 0, 44100, 44100, 3, 0}, 1290, 2290, 1000, 1000, 2100},
        {"other kinds lead by nothing", {44100, 0, 44100, 44100, 4, 0}, 1000, 2000, 1000, 1000, 2100},
        {"negative start becomes 0, length kept", {22050, 0, 22050, 44100, 0, -900}, 0, 500, 500, 500, 2004},
        {"empty selection", {44100, 100, 0, 44100, 0, 0}, 1002, 1002, 0, 0, 0},
        {"start base, offset and selection add up", {1000000, 22050, 11025, 22050, 0, 0}, 46351, 46851, 500, 500, 1002},
        {"an hour in does not overflow", {158760000, 132300, 132300, 44100, 0, 0}, 3603000, 3606000, 3000, 3000, 2168},
        // -2205 samples are -50 ms: no division by a count of 0 ticks.
        {"negative length does not stop the program", {44100, 0, -2205, 44100, 0, 0}, 1000, 950, -50, -50, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayRange r;
        ASSERT_TRUE(ComputePlayRange(c.in, r));
        EXPECT_EQ(r.startMs, c.startMs);
        EXPECT_EQ(r.endMs, c.endMs);
        EXPECT_EQ(r.lengthMs, c.lengthMs);
        EXPECT_EQ(r.remainMs, c.remainMs);
        EXPECT_EQ(r.cursorStep, c.cursorStep);
        EXPECT_EQ(r.cursorStart, c.in.selStart);
    }
}

TEST(PlayRange, CursorLengthMayFallOneShortOfRangeLength) {
    // 88641 / 44100 * 1000 is 2009.9999999999998 in doubles; 88641 * 1000 / 44100 is 2010.
    PlayRange r;
    ASSERT_TRUE(ComputePlayRange({0, 0, 88641, 44100, 0, 0}, r));
    EXPECT_EQ(r.lengthMs, 2010);
    EXPECT_EQ(r.endMs, 2010);
    EXPECT_EQ(r.remainMs, 2009);
    EXPECT_EQ(r.cursorStep, 88641 / 41);
}

TEST(PlayRange, RateThatIsNotPositiveIsRefused) {
    PlayRange r;
    EXPECT_FALSE(ComputePlayRange({0, 0, 100, 0, 0, 0}, r));
    EXPECT_FALSE(ComputePlayRange({0, 0, 100, -44100, 0, 0}, r));
}

TEST(PlayRange, CursorDrawsInsideSelectionAndEndsWhenTimeIsUsedUp) {
    // Selection 1000..1300, 120 ms: ticks at 1100 and 1200 draw, 1300 lies past the end.
    int32_t cursor = 1000, remain = 120;
    const CursorTick t1 = AdvancePlayCursor(cursor, remain, 100, 1000, 300);
    EXPECT_TRUE(t1.draw);
    EXPECT_FALSE(t1.finished);
    const CursorTick t2 = AdvancePlayCursor(cursor, remain, 100, 1000, 300);
    EXPECT_TRUE(t2.draw);
    EXPECT_FALSE(t2.finished);
    const CursorTick t3 = AdvancePlayCursor(cursor, remain, 100, 1000, 300);
    EXPECT_FALSE(t3.draw);
    EXPECT_TRUE(t3.finished);
    EXPECT_EQ(cursor, 1300);
    EXPECT_EQ(remain, -30);

    // An empty selection ends on its first tick without drawing.
    int32_t c0 = 5, r0 = 0;
    const CursorTick t0 = AdvancePlayCursor(c0, r0, 0, 5, 0);
    EXPECT_FALSE(t0.draw);
    EXPECT_TRUE(t0.finished);
}

}  // namespace
