/*
 * Maps samples to canvas columns and back, and paints reversible marks into packed RGB pixels.
 * Marking and cursor drawing follow one order: check the range, put back what the previous mark
 * covered, save the new columns, then paint. The caller owns each SavedColumns and must pass the
 * same one every time, since it carries the covered pixels from one call to the next.
 */
#include "canvas/canvas_pixels.h"

#include <algorithm>
#include <cstring>

int SampleToColumn(long sample, long memoSamples, int width) {
    if (memoSamples == 0) return 2;
    // The product is formed in double so that a long memo cannot overflow long; the fraction is
    // cut off. With 596000 samples on 600 columns, sample 298000 lands on 2 + 298 = 300.
    return 2 + static_cast<int>(static_cast<double>(width - 4) * sample / memoSamples);
}

long SamplesPerColumn(long memoSamples, int width) {
    int span = width - 4;
    return span > 0 ? memoSamples / span : 0;
}

namespace {
uint8_t* Pixel(RgbView image, int x, int y) { return image.data + (static_cast<std::size_t>(y) * image.width + x) * 3; }

void SaveColumns(RgbView image, int x, int width, SavedColumns& saved) {
    saved.x = x;
    saved.width = width;
    saved.pixels.assign(static_cast<std::size_t>(width) * image.height * 3, 0);
    for (int y = 0; y < image.height; ++y)
        for (int j = 0; j < width; ++j) {
            // Columns outside the picture stay zero in the buffer, and RestoreColumns skips them
            // too.
            if (x + j < 0 || x + j >= image.width) continue;
            std::memcpy(&saved.pixels[(static_cast<std::size_t>(y) * width + j) * 3], Pixel(image, x + j, y), 3);
        }
}
}  // namespace

void RestoreColumns(RgbView image, SavedColumns& saved) {
    if (saved.empty()) return;
    for (int y = 0; y < image.height; ++y)
        for (int j = 0; j < saved.width; ++j) {
            int x = saved.x + j;
            if (x < 0 || x >= image.width) continue;
            std::size_t at = (static_cast<std::size_t>(y) * saved.width + j) * 3;
            if (at + 3 > saved.pixels.size()) continue;
            std::memcpy(Pixel(image, x, y), &saved.pixels[at], 3);
        }
    saved = SavedColumns{};
}

bool MarkColumns(RgbView image, int x, int width, SavedColumns& mark) {
    if (width < 0 || x + width > image.width) return false;
    // Restoring comes before saving: where the marks overlap, the dimmed pixels would otherwise be
    // saved as the original.
    RestoreColumns(image, mark);
    SaveColumns(image, x, width, mark);
    for (int y = 0; y < image.height; ++y)
        for (int j = 0; j < width; ++j) {
            if (x + j < 0 || x + j >= image.width) continue;
            uint8_t* p = Pixel(image, x + j, y);
            for (int k = 0; k < 3; ++k) p[k] = std::min(p[k], kMarkCeiling);
        }
    return true;
}

bool DrawCursorColumn(RgbView image, int c, SavedColumns& cursor) {
    if (c + 1 > image.width || c < 0) return false;
    RestoreColumns(image, cursor);
    SaveColumns(image, c, 1, cursor);
    for (int y = 0; y < image.height; ++y) {
        uint8_t* p = Pixel(image, c, y);
        p[0] = p[1] = p[2] = kCursorGrey;
    }
    return true;
}

DragSelection SelectionFromDrag(int pressX, int releaseX, long memoSamples, int width) {
    int a = std::min(pressX, releaseX);
    int b = std::max(pressX, releaseX);
    int l = std::max(a - 2, 0);
    // A press in the two margin columns and a release further left would give r below l: a
    // negative width that the mark cannot be drawn with. It selects nothing instead.
    int r = std::max(std::min(b - 2, width - 2), l);
    // With 1000 samples per column, a drag between 102 and 52 gives l = 50, r = 100, start 50000
    // and length 50000.
    long spp = SamplesPerColumn(memoSamples, width);
    DragSelection s;
    s.firstColumn = l;
    s.columns = r - l;
    s.start = static_cast<long>(static_cast<double>(l) * spp);
    s.length = static_cast<long>(static_cast<double>(r - l) * spp);
    return s;
}
