// The play arithmetic fed as the reader feeds it: sample rate, memo start and size from a memo
// list, the selection from a mouse drag on the canvas, the script kind and playback offset from
// the script URL file. Input: the script URL file (up to a NUL), the two drag columns, then the
// memo list.
#include <limits>

#include "canvas/canvas_pixels.h"
#include "fuzz/fuzz_support.h"
#include "listening/play_range.h"
#include "memo/memo_file.h"
#include "memo/parameter_list.h"
#include "scripts/script_source.h"

namespace {

constexpr int kCanvasWidth = 600;

void CheckPlay(const PlayRequest& request, long memoSamples) {
    PlayRange range;
    if (!ComputePlayRange(request, range)) {
        FUZZ_CHECK(request.sampleRate <= 0);
        return;
    }
    FUZZ_CHECK(range.startMs >= 0 && range.startMs <= kMaxPlayMs);
    FUZZ_CHECK(range.endMs <= kMaxPlayMs && range.lengthMs >= -kMaxPlayMs && range.lengthMs <= kMaxPlayMs);
    FUZZ_CHECK(range.remainMs >= -kMaxPlayMs && range.remainMs <= kMaxPlayMs);
    // The reader refuses an empty range; for any other the end-of-play timer runs lengthMs plus a
    // margin, which must be a positive int.
    if (range.Empty()) return;
    FUZZ_CHECK(range.lengthMs > 0 && range.lengthMs + 100 <= std::numeric_limits<int>::max());

    // The cursor walk: a tick every 50 ms of the range, so it ends after remainMs / 50 + 1 ticks.
    int32_t cursor = range.cursorStart;
    int32_t remain = range.remainMs;
    const long maxTicks = std::max<long>(range.remainMs, 0) / 50 + 1;
    for (long ticks = 1;; ++ticks) {
        const CursorTick tick =
            AdvancePlayCursor(cursor, remain, range.cursorStep, request.selStart, request.selLength);
        if (tick.draw) (void)SampleToColumn(cursor, memoSamples, kCanvasWidth);
        if (tick.finished) break;
        FUZZ_CHECK(ticks < maxTicks);
        if (ticks > 5000) break;  // a long walk shows nothing new after its first thousands
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::InputCursor in(data, size);
    const std::string urlFile = in.Piece();
    const int pressX = in.Byte() * 3 % kCanvasWidth;
    const int releaseX = in.Byte() * 7 % kCanvasWidth;
    MemoLists lists;
    if (ParseMemoList(in.Rest(), lists) != MemoFileParse::Ok || lists.params.empty()) return 0;

    fuzz::WriteScratch("lesson-ScriptUrl.txt", urlFile);
    const ScriptKindInfo script = ReadScriptKindFile(fuzz::ScratchDir() + "/lesson", fuzz::QuietSink());

    int32_t rate = 0;
    if (!lists.params[0] || !LookupParameter(lists.params[0]->m_text, "[SampleFreq]=", rate)) return 0;
    for (std::size_t n = 0; n < lists.params.size() && n < 16; ++n) {
        const CArchMemo* memo = lists.params[n].get();
        int32_t samples = 0;
        if (!LookupExcutionSize(memo, samples, fuzz::QuietSink())) continue;
        PlayRequest request;
        request.memoStart = static_cast<int64_t>(memo->m_startBase) + memo->m_startOffset;
        request.sampleRate = rate;
        request.scriptKind = script.kind;
        request.offsetMs = script.offsetMs;
        // The whole memo, as shown, and the stretch a drag marks.
        request.selStart = 0;
        request.selLength = samples;
        CheckPlay(request, samples);
        const DragSelection drag = SelectionFromDrag(pressX, releaseX, samples, kCanvasWidth);
        request.selStart = static_cast<int32_t>(drag.start);
        request.selLength = static_cast<int32_t>(drag.length);
        CheckPlay(request, samples);
    }
    return 0;
}
