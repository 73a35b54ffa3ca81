/*
 * Draws marks and a cursor on small three-byte-per-pixel pictures and checks that removing them
 * gives back every byte. The pixel tests copy the bytes before drawing and compare the whole
 * picture afterwards. A SavedColumns passed from call to call carries the overwritten pixels, so
 * the same one must go to the next draw and to the restore. The last two tests need no picture:
 * they check the arithmetic between samples and canvas columns.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "canvas/canvas_pixels.h"

namespace {
struct Picture {
    // The fixed seed gives the same noise on each run, and noise makes a column put back in the
    // wrong place show up, which a plain fill would hide.
    Picture(int w, int h) : width(w), height(h), bytes(static_cast<std::size_t>(w) * h * 3) {
        std::mt19937 rng(7);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    }
    // The view points into `bytes` rather than copying, so drawing through it changes what at()
    // reads.
    RgbView view() { return {bytes.data(), width, height}; }
    const uint8_t* at(int x, int y) const { return &bytes[(static_cast<std::size_t>(y) * width + x) * 3]; }
    int width, height;
    std::vector<uint8_t> bytes;
};
}  // namespace

TEST(CanvasPixels, MarkDimsItsColumnsOnlyAndRestoresExactly) {
    Picture pic(40, 10);
    const auto original = pic.bytes;
    SavedColumns mark;
    ASSERT_TRUE(MarkColumns(pic.view(), 5, 10, mark));
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x)
            for (int k = 0; k < 3; ++k) {
                uint8_t before = original[(static_cast<std::size_t>(y) * pic.width + x) * 3 + k];
                uint8_t now = pic.at(x, y)[k];
                // Start 5 and width 10 cover columns 5 to 14. Each channel is capped by itself:
                // 250 becomes 192, while 100 stays 100.
                if (x >= 5 && x < 15)
                    EXPECT_EQ(now, std::min<uint8_t>(before, 192)) << x << "," << y;
                else
                    EXPECT_EQ(now, before) << x << "," << y;
            }
    // A second mark first gives back the pixels of the first.
    ASSERT_TRUE(MarkColumns(pic.view(), 20, 3, mark));
    // Compares the 30 bytes of columns 5 to 14 in the top row while the second mark is still drawn
    // at 20 to 22.
    EXPECT_EQ(0, std::memcmp(pic.at(5, 0), &original[5 * 3], 10 * 3));
    RestoreColumns(pic.view(), mark);
    EXPECT_EQ(pic.bytes, original);
    EXPECT_TRUE(mark.empty());
}

TEST(CanvasPixels, MarkPastTheRightEdgeIsNotDrawnAndTheOldMarkStays) {
    Picture pic(40, 4);
    SavedColumns mark;
    ASSERT_TRUE(MarkColumns(pic.view(), 2, 5, mark));
    const auto marked = pic.bytes;
    // 30 + 11 = 41 is one column more than the picture has.
    EXPECT_FALSE(MarkColumns(pic.view(), 30, 11, mark));
    EXPECT_FALSE(MarkColumns(pic.view(), 2, -1, mark));  // nor is one of negative width
    EXPECT_EQ(pic.bytes, marked);
    // The saved columns must still describe the mark on show, or a later restore could not remove
    // it.
    EXPECT_EQ(mark.x, 2);
    EXPECT_EQ(mark.width, 5);
}

TEST(CanvasPixels, CursorPaintsOneGreyColumnAndMovesWithoutTrace) {
    Picture pic(30, 6);
    const auto original = pic.bytes;
    SavedColumns cursor;
    ASSERT_TRUE(DrawCursorColumn(pic.view(), 7, cursor));
    for (int y = 0; y < pic.height; ++y)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(pic.at(7, y)[k], 63);
    ASSERT_TRUE(DrawCursorColumn(pic.view(), 8, cursor));
    EXPECT_EQ(0, std::memcmp(pic.at(7, 3), &original[(3 * 30 + 7) * 3], 3));
    RestoreColumns(pic.view(), cursor);
    EXPECT_EQ(pic.bytes, original);
    // Past the right edge nothing is drawn.
    EXPECT_FALSE(DrawCursorColumn(pic.view(), 30, cursor));
    EXPECT_EQ(pic.bytes, original);
}

TEST(CanvasPixels, CursorOverAMarkLeavesTheMarkWhenRemoved) {
    Picture pic(30, 6);
    SavedColumns mark, cursor;
    MarkColumns(pic.view(), 4, 10, mark);
    const auto marked = pic.bytes;
    // The cursor saves pixels that are already dimmed, so it has to be removed before the mark. In
    // the opposite order its restore would put dimmed pixels back into a clean picture.
    DrawCursorColumn(pic.view(), 6, cursor);
    RestoreColumns(pic.view(), cursor);
    EXPECT_EQ(pic.bytes, marked);
}

TEST(CanvasPixels, SamplesMapOntoTheColumnsBetweenTheMargins) {
    struct Case {
        long sample, memo;
        int width, column;
    } cases[] = {
        {0, 132300, 600, 2},
        {132300, 132300, 600, 598},  // the memo's end: column w - 2
        {66150, 132300, 600, 300},
        {1, 3, 10, 4},               // 2 + floor(6 * 1 / 3)
    };
    // Two columns are left free on each side: sample 66150 of 132300 on 600 columns gives 2 + 596
    // * 66150 / 132300 = 300.
    for (const auto& c : cases) EXPECT_EQ(SampleToColumn(c.sample, c.memo, c.width), c.column) << c.sample;
}

TEST(CanvasPixels, DragSelectsTheSamplesBetweenTheColumns) {
    struct Case {
        int press, release;
        long start, length;
        int firstColumn, columns;
    } cases[] = {
        {302, 102, 22100, 44200, 100, 200},  // 132300 samples on 600 columns: 221 per column
        {102, 302, 22100, 44200, 100, 200},  // the other way round selects the same
        {0, 2, 0, 0, 0, 0},
        {-50, 900, 0, 221 * 598, 0, 598},    // outside the canvas: held to the limits
        {1, -40, 0, 0, 0, 0},                // press in the margin, release left of the canvas
    };
    for (const auto& c : cases) {
        // Columns count from the left margin: 102 and 302 become 100 and 300, so the start is 100
        // * 221 = 22100 and the length 200 * 221 = 44200. The full width gives 598 * 221 = 132158,
        // slightly less than the memo's 132300 samples.
        DragSelection s = SelectionFromDrag(c.press, c.release, 132300, 600);
        EXPECT_EQ(s.start, c.start) << c.press << "->" << c.release;
        EXPECT_EQ(s.length, c.length) << c.press << "->" << c.release;
        EXPECT_EQ(s.firstColumn, c.firstColumn);
        EXPECT_EQ(s.columns, c.columns);
    }
}
