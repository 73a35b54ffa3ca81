#include "listening/play_range.h"

#include <algorithm>
#include <limits>

namespace {

// Converting a double that does not fit is undefined; cut it first.
long ClampMs(double ms) {
    return static_cast<long>(std::clamp(ms, -static_cast<double>(kMaxPlayMs), static_cast<double>(kMaxPlayMs)));
}

int32_t ClampInt32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

}  // namespace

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
    const double first = static_cast<double>(request.memoStart) + request.selStart;
    int64_t start = ClampMs(first * 1000.0 / rate);
    start += static_cast<int64_t>(request.offsetMs) + ScriptKindLeadMs(request.scriptKind);
    range.startMs = static_cast<long>(std::clamp<int64_t>(start, 0, kMaxPlayMs));
    range.lengthMs = ClampMs(request.selLength * 1000.0 / rate);
    range.endMs = std::min(range.startMs + range.lengthMs, kMaxPlayMs);
    const int64_t percent = std::clamp(request.speedPercent, 50, 100);
    range.soundMs = static_cast<long>(range.lengthMs * 100 / percent);
    range.endTimerMs = range.soundMs + kEndMarginMs;
    // Divided first, then scaled: this may come out one below lengthMs, and the cursor keeps
    // that figure.
    double remain = std::clamp(request.selLength / rate * 1000.0, -static_cast<double>(kMaxPlayMs),
                               static_cast<double>(kMaxPlayMs));
    if (percent != 100) remain = remain * 100.0 / static_cast<double>(percent);
    range.remainMs = static_cast<int32_t>(remain);
    range.cursorStart = request.selStart;
    // A negative length (a memo list with a negative size) can make the divisor 0; such a range
    // is never played, so the cursor just does not move.
    const int64_t ticks = range.remainMs / 50 + 1;
    range.cursorStep = ticks != 0 ? ClampInt32(request.selLength / ticks) : 0;
    return true;
}

CursorTick AdvancePlayCursor(int32_t& cursor, int32_t& remainMs, int32_t step, int32_t selStart,
                             int32_t selLength) {
    CursorTick tick;
    const int64_t next = static_cast<int64_t>(cursor) + step;
    cursor = ClampInt32(next);
    tick.draw = next < static_cast<int64_t>(selStart) + selLength;
    remainMs = ClampInt32(static_cast<int64_t>(remainMs) - 50);
    tick.finished = remainMs <= 0;
    return tick;
}
