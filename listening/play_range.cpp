#include "listening/play_range.h"

int32_t ScriptKindLeadMs(int32_t scriptKind) {
    switch (scriptKind) {
    case 1: return 4400;
    case 2: return 100;
    case 3: return 290;
    default: return 0;
    }
}

bool ComputePlayRange(const PlayRequest& request, PlayRange& range) {
    if (request.sampleRate <= 0) return false;
    const double rate = request.sampleRate;
    const int64_t first = request.memoStart + request.selStart;
    long start = static_cast<long>(static_cast<double>(first) * 1000.0 / rate);
    start += request.offsetMs + ScriptKindLeadMs(request.scriptKind);
    if (start < 0) start = 0;
    range.startMs = start;
    range.lengthMs = static_cast<long>(request.selLength * 1000.0 / rate);
    range.endMs = start + range.lengthMs;
    // Divided first, then scaled: this may come out one below lengthMs, and the cursor keeps
    // that figure.
    range.remainMs = static_cast<int32_t>(request.selLength / rate * 1000.0);
    range.cursorStart = request.selStart;
    // A negative length (a memo list with a negative size) can make the divisor 0; the device
    // refuses such a range anyway, so the cursor just does not move.
    const int32_t ticks = range.remainMs / 50 + 1;
    range.cursorStep = ticks != 0 ? request.selLength / ticks : 0;
    return true;
}

CursorTick AdvancePlayCursor(int32_t& cursor, int32_t& remainMs, int32_t step, int32_t selStart,
                             int32_t selLength) {
    CursorTick tick;
    cursor += step;
    tick.draw = cursor < selStart + selLength;
    remainMs -= 50;
    tick.finished = remainMs <= 0;
    return tick;
}
