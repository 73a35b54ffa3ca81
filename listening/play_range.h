#pragma once
#include <cstdint>

// What a play of the canvas selection needs: positions and lengths are samples, the selection
// counted from the memo's first sample, which lies at memoStart in the recording.
struct PlayRequest {
    int64_t memoStart = 0;   // the parameter memo's start base plus start offset
    int32_t selStart = 0;
    int32_t selLength = 0;
    int32_t sampleRate = 0;
    int32_t scriptKind = 0;  // 1, 2 and 3 lead the range by 4400, 100 and 290 ms
    int32_t offsetMs = 0;    // the script URL file's playback offset
    int32_t speedPercent = 100;  // the range sounds for its length x 100 / speed (50 to 100)
};

// How long after the range has sounded the end-of-play timer stops the sound.
constexpr long kEndMarginMs = 100;

// No recording lasts eleven days: times beyond this come from a damaged memo list or URL file and
// are cut to it, which keeps every timer interval built from them inside an int.
constexpr long kMaxPlayMs = 1000000000;

// The range in milliseconds of the recording (start >= 0), how long it sounds at the speed, and
// the play cursor's walk over that time: it starts at the selection start and advances cursorStep
// samples per tick, each tick counting 50 ms off remainMs. Times of the recording lie within
// +-kMaxPlayMs, times of the sound within twice that.
struct PlayRange {
    long startMs = 0;
    long endMs = 0;
    long lengthMs = 0;
    long soundMs = 0;     // lengthMs in the time the range takes to sound
    long endTimerMs = 0;  // soundMs plus the margin
    int32_t remainMs = 0;
    int32_t cursorStart = 0;
    int32_t cursorStep = 0;

    // Nothing to hear: an empty or negative selection.
    bool Empty() const { return endMs <= startMs; }
};

// Lead in milliseconds that a script source kind puts before every range.
int32_t ScriptKindLeadMs(int32_t scriptKind);

// False for a sample rate that is not positive: no range can be made from it.
bool ComputePlayRange(const PlayRequest& request, PlayRange& range);

// One tick of the play cursor. The cursor is drawn only while it lies inside the selection; when
// `finished` is set the cursor is removed and the members go back to 0.
struct CursorTick {
    bool draw = false;
    bool finished = false;
};
CursorTick AdvancePlayCursor(int32_t& cursor, int32_t& remainMs, int32_t step, int32_t selStart,
                             int32_t selLength);
