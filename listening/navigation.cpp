/*
 * Chooses a memo to move to and gathers its parts, without changing the lists. PickMemo walks the
 * positions from VisitOrder and returns a memo number, which is what LocateMemo takes to look up
 * the parts. Failures go to the report sink as well as into the return value.
 */
#include "listening/navigation.h"

#include "platform/text_file.h"

namespace {
const char kMemoNotFound[] = "memo not found.";
const char kMemoListWrong[] = "memo list wrong.";
const char kEntryMissing[] = "memo list uncorrect ( internal error ).";
const char kScriptTag[] = "[EslScript]=";
}  // namespace

// With n = 4 and current = 1, Next gives 2, 3, 0, 1 and Prev gives 0, 3, 2, 1.
std::vector<int> VisitOrder(int n, int current, NavDirection direction) {
    std::vector<int> order;
    if (n <= 0) return order;
    order.reserve(n);
    if (direction == NavDirection::Next) {
        for (int i = 0; i < n; ++i) order.push_back((current + i + 1) % n);
    } else {
        // Adding k - 1 rather than subtracting keeps the left side of % from going negative.
        for (int k = n; k >= 1; --k) order.push_back(current != -1 ? (current + k - 1) % n : k % n);
    }
    return order;
}

int PickMemo(const GroupList& groups, const MemoList& memoList, int startNumber, int limit,
             NavDirection direction, const MessageSink& report) {
    const int n = static_cast<int>(groups.size());
    const int current = FindGroupPosition(groups, startNumber);
    for (int position : VisitOrder(n, current, direction)) {
        // A memoList shorter than the groups counts as a missing memo instead of being read past
        // its end.
        const CArchMemo* memo =
            position < static_cast<int>(memoList.size()) ? memoList[position].get() : nullptr;
        if (!memo) {
            report(kMemoListWrong);
            return -1;
        }
        if (memo->GetTypeCode() <= limit) return memo->m_number;
    }
    report(kMemoNotFound);
    return -1;
}

bool LocateMemo(const MemoList& paramList, const GroupList& groups, const MemoList& memoList,
                int number, MemoParts& parts, const MessageSink& report) {
    // Clears what an earlier call left, so a failure cannot leave old pointers behind. The
    // pointers set below are borrowed from the lists and last only as long as their memos.
    parts = MemoParts();
    const int paramPos = FindMemoPosition(paramList, number);
    if (paramPos < 0) {
        report(kMemoNotFound);
        return false;
    }
    parts.param = paramList[paramPos].get();
    // The position in paramList is not reused: the groups are searched afresh, and their position
    // indexes memoList.
    const int p = FindGroupPosition(groups, number);
    if (p < 0) {
        report(kMemoNotFound);
        return false;
    }
    const CArchMemo* priorityMemo = p < static_cast<int>(memoList.size()) ? memoList[p].get() : nullptr;
    if (!priorityMemo) {
        report(kMemoListWrong);
        return false;
    }
    parts.group = groups[p].get();
    parts.priority = priorityMemo->GetTypeCode();
    return true;
}

std::vector<std::string> ScriptEntryTexts(const MemoGroup& group, const MessageSink& report) {
    std::vector<std::string> texts;
    for (const auto& entry : group) {
        if (!entry) {
            report(kEntryMissing);
            continue;
        }
        // The tag counts anywhere in the text, not only at its start.
        if (entry->m_text.find(kScriptTag) != std::string::npos) texts.push_back(entry->m_text);
    }
    return texts;
}

bool ParseGoToNumber(const std::string& text, int groupCount, int& number) {
    long typed = 0;
    if (!ParseWholeLong(text, typed)) return false;
    // Compared before subtracting, so the smallest long cannot overflow.
    if (typed < 1 || typed > groupCount) return false;
    // With 5 memos, typing 1 gives 0 and 5 gives 4. On failure number keeps its old value.
    number = static_cast<int>(typed - 1);
    return true;
}
