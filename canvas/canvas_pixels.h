#pragma once
#include <cstdint>
#include <vector>

// The voiceprint canvas changes pixels of its picture in place: a selection mark dims columns, a
// play cursor paints one column dark grey. Each keeps the pixels it covered so that taking it away
// restores the picture exactly. These rules work on packed RGB rows (the layout of wxImage data),
// so they are checked on plain buffers without a window.
struct RgbView {
    uint8_t* data;  // width * height * 3 bytes, row by row
    int width;
    int height;
};

// Columns kept from a picture: `columns` wide, the picture's full height, packed RGB.
struct SavedColumns {
    int x = 0;  // first column; 0 means nothing is saved
    int width = 0;
    std::vector<uint8_t> pixels;
    bool empty() const { return x == 0; }
};

constexpr uint8_t kMarkCeiling = 192;
constexpr uint8_t kCursorGrey = 63;

// Column of sample position `sample` of a memo of `memoSamples` samples on a canvas `width` wide:
// the memo spans the columns between two-pixel margins.
int SampleToColumn(long sample, long memoSamples, int width);

// Samples one column stands for when the memo spans width - 4 columns (integer division).
long SamplesPerColumn(long memoSamples, int width);

// Writes saved columns back and forgets them.
void RestoreColumns(RgbView image, SavedColumns& saved);

// Dims columns x .. x + width - 1 (each channel at most 192), after restoring an earlier mark.
// A mark whose right end passes the picture is not drawn and the earlier mark stays.
// Returns whether anything changed.
bool MarkColumns(RgbView image, int x, int width, SavedColumns& mark);

// Moves the cursor to column c: restores the previous cursor column, saves column c and paints
// it (63, 63, 63). A column past the picture's right edge draws nothing.
bool DrawCursorColumn(RgbView image, int c, SavedColumns& cursor);

// What a mouse drag from column pressX to releaseX selects: first sample and length.
struct DragSelection {
    int firstColumn;  // l: the selection mark starts at l + 2
    int columns;      // r - l
    long start;
    long length;
};
DragSelection SelectionFromDrag(int pressX, int releaseX, long memoSamples, int width);
