#include <gtest/gtest.h>

#include "listening/play_range.h"

namespace {

struct RangeCase {
    const char* name;
    PlayRequest in;  // memoStart, selStart, selLength, sampleRate, scriptKind, offsetMs
    long startMs, endMs, lengthMs;
    int32_t remainMs, cursorStep;
};

PlayRange ExpectRange(const RangeCase& c) {
    PlayRange r;
    EXPECT_TRUE(ComputePlayRange(c.in, r));
    EXPECT_EQ(r.startMs, c.startMs);
    EXPECT_EQ(r.endMs, c.endMs);
    EXPECT_EQ(r.lengthMs, c.lengthMs);
    EXPECT_EQ(r.remainMs, c.remainMs);
    EXPECT_EQ(r.cursorStep, c.cursorStep);
    EXPECT_EQ(r.cursorStart, c.in.selStart);
    return r;
}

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
        ExpectRange(c);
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

// Values a damaged memo list or URL file can hold. Every time stays within kMaxPlayMs, so the
// end-of-play timer (length plus a margin) fits an int, and a range that lies beyond any
// recording comes out empty rather than wrapping round to the start of the file.
TEST(PlayRange, ExtremeValuesAreCutNotWrapped) {
    constexpr int32_t kMax32 = 2147483647;
    const RangeCase cases[] = {
        // One sample a second: 88200 samples last 24.5 hours; the cursor barely moves.
        {"rate of 1", {0, 0, 88200, 1, 0, 0}, 0, 88200000, 88200000, 88200000, 0},
        {"rate of 1, longest selection", {0, 0, kMax32, 1, 0, 0}, 0, kMaxPlayMs, kMaxPlayMs, kMaxPlayMs, 107},
        {"rate of 1, far start", {4294967294LL, 0, 100, 1, 0, 0}, kMaxPlayMs, kMaxPlayMs, 100000, 100000, 0},
        {"largest offset plus the lead", {44100, 0, 44100, 44100, 1, kMax32}, kMaxPlayMs, kMaxPlayMs, 1000, 1000, 2100},
        {"most negative offset", {44100, 0, 44100, 44100, 1, -kMax32 - 1}, 0, 1000, 1000, 1000, 2100},
        {"selection end past 2^31 samples", {0, 2147000000, 2000000, 44100, 0, 0}, 48684807, 48730158, 45351, 45351, 2202},
        {"most negative length", {0, 0, -kMax32 - 1, 1, 0, 0}, 0, -kMaxPlayMs, -kMaxPlayMs, -kMaxPlayMs, 107},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PlayRange r = ExpectRange(c);
        EXPECT_LT(r.lengthMs + 100, kMax32 / 2) << "the end timer, even at half speed";
    }
    PlayRange r;
    ASSERT_TRUE(ComputePlayRange({44100, 0, 44100, 44100, 1, kMax32}, r));
    EXPECT_TRUE(r.Empty()) << "beyond any recording";
    ASSERT_TRUE(ComputePlayRange({44100, 100, 0, 44100, 0, 0}, r));
    EXPECT_TRUE(r.Empty());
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

    // A selection that reaches past 2^31 samples: the cursor stops at the largest position
    // instead of wrapping to a negative one, and is still inside the selection.
    int32_t cBig = 2147483000, rBig = 100;
    const CursorTick tBig = AdvancePlayCursor(cBig, rBig, 1000, 2147000000, 2000000);
    EXPECT_TRUE(tBig.draw);
    EXPECT_EQ(cBig, 2147483647);
    int32_t cNeg = 0, rNeg = -2147483647 - 1;
    EXPECT_TRUE(AdvancePlayCursor(cNeg, rNeg, 0, 0, 0).finished);
    EXPECT_EQ(rNeg, -2147483647 - 1);

    // An empty selection ends on its first tick without drawing.
    int32_t c0 = 5, r0 = 0;
    const CursorTick t0 = AdvancePlayCursor(c0, r0, 0, 5, 0);
    EXPECT_FALSE(t0.draw);
    EXPECT_TRUE(t0.finished);
}

}  // namespace
