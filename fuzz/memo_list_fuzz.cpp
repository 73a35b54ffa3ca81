// The memo list reader (and its look at whether a file is meant as one at all), and what the
// reader does with a list it has just read: the lesson-wide values, the priority count, moving
// between memos, "good", deleting and closing the lesson.
#include "fuzz/fuzz_support.h"
#include "listening/navigation.h"
#include "memo/memo_file.h"
#include "memo/memo_lists.h"
#include "memo/parameter_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    MemoLists lists;
    const MemoFileParse parsed = ParseMemoList(bytes, lists);
    // A memo list is never mistaken for a transcript named like the recording, nor is a file
    // without its version line taken for a memo list.
    if (parsed == MemoFileParse::Ok) FUZZ_CHECK(LooksLikeMemoList(bytes));
    if (parsed == MemoFileParse::NoVersion && bytes.find("Ver.") == std::string::npos)
        FUZZ_CHECK(!LooksLikeMemoList(bytes));
    if (parsed != MemoFileParse::Ok) {
        FUZZ_CHECK(lists.params.empty() && lists.priorities.empty() && lists.groups.empty());
        return 0;
    }
    const std::size_t n = lists.params.size();
    FUZZ_CHECK(lists.priorities.size() == n && lists.groups.size() == n);

    const MessageSink quiet = fuzz::QuietSink();
    CheckParameterList(lists.params, quiet);
    PriorityCount count;
    if (CountPriorities(&lists.priorities, count)) {
        FUZZ_CHECK(count.high + count.mid + count.low == count.total);
        FUZZ_CHECK(count.total == static_cast<int32_t>(n));
        const int first = FirstPriorityLimit(count);
        FUZZ_CHECK(first >= 0 && first <= 2);
        (void)MemoPositionLine(0, n, LimitCountText(&count, first));
    }

    // Walk the list the way F10/F11 would, a bounded number of steps, in both directions.
    for (NavDirection dir : {NavDirection::Next, NavDirection::Prev}) {
        int number = -1;
        for (std::size_t step = 0; step < std::min<std::size_t>(n + 1, 8); ++step) {
            const int next = PickMemo(lists.groups, lists.priorities, number, 2, dir, quiet);
            if (next < 0) break;
            FUZZ_CHECK(static_cast<std::size_t>(next) < n);
            MemoParts parts;
            if (!LocateMemo(lists.params, lists.groups, lists.priorities, next, parts, quiet)) {
                // A memo without entries (a damaged file) has no group to show; it is reported.
                FUZZ_CHECK(FindGroupPosition(lists.groups, next) < 0);
                break;
            }
            FUZZ_CHECK(parts.param && parts.group);
            int32_t samples = 0;
            (void)LookupExcutionSize(parts.param, samples, quiet);
            (void)ScriptEntryTexts(*parts.group, quiet);
            number = next;
        }
    }

    // "good" on the first memo, deleting the last one's second entry, then the whole of memo 0.
    if (n > 0) {
        int code = 0;
        bool changed = false;
        FUZZ_CHECK(LowerMemoPriority(lists.priorities, 0, code, changed, quiet));
        FUZZ_CHECK(code >= 0 && code <= 2);
        DeleteMemo(lists.params, lists.priorities, lists.groups, static_cast<int>(n - 1), 1, quiet);
        // A memo without entries has no group to remove: the lists then disagree, which is
        // reported, and the next save refuses them.
        const bool whole = FindGroupPosition(lists.groups, 0) >= 0;
        DeleteMemo(lists.params, lists.priorities, lists.groups, 0, 0, quiet);
        FUZZ_CHECK(lists.params.size() == n - 1 && lists.priorities.size() == n - 1);
        FUZZ_CHECK(lists.groups.size() == (whole ? n - 1 : n));
    }
    FUZZ_CHECK(EmptyMemoLists(lists.params, lists.priorities, lists.groups, quiet));
    FUZZ_CHECK(lists.params.empty() && lists.priorities.empty() && lists.groups.empty());
    return 0;
}
