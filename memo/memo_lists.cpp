/*
 * Counts, looks up, re-ranks and deletes memos whose parts lie in three lists, matching them by
 * m_number instead of by position. The priority changes share one full scan, so a null record
 * anywhere in the priority list blocks them, while lookup and deletion step over null records. A
 * group is known by the number of its entry 0. EmptyMemoLists drives DeleteMemo from the head of
 * the parameter list until that list is empty. Pointers handed out here are not owning and must
 * not outlive the record they point to.
 */
#include "memo/memo_lists.h"

#include <algorithm>

bool CountPriorities(const MemoList* list, PriorityCount& count) {
    count = PriorityCount{};
    count.list = list;
    if (!list || list->empty()) return false;
    // The tallies leave -1 only once there is something to walk, so a list of nothing but null
    // records returns true with four zeros.
    count.total = count.high = count.mid = count.low = 0;
    for (const auto& memo : *list) {
        if (!memo) continue;
        ++count.total;
        switch (memo->GetTypeCode()) {
            case 1: ++count.mid; break;
            case 2: ++count.low; break;
            // Any code other than 1 or 2 counts as high, which keeps high + mid + low equal to
            // total.
            default: ++count.high; break;
        }
    }
    return true;
}

MemoScan FindPriorityMemo(const MemoList& list, int number, CArchMemo*& found) {
    found = nullptr;
    bool damaged = false;
    for (const auto& memo : list) {
        if (!memo) {
            damaged = true;
            continue;
        }
        // The scan does not stop at a match: a later duplicate must win, and a later null record
        // must still be noticed.
        if (memo->m_number == number) found = memo.get();
    }
    // `found` may be set even here, so callers have to test the result before they use the
    // pointer.
    if (damaged) return MemoScan::Damaged;
    return found ? MemoScan::Found : MemoScan::NotFound;
}

namespace {
CArchMemo* FindForPriorityChange(MemoList& priorities, int number, const MessageSink& log) {
    CArchMemo* found = nullptr;
    switch (FindPriorityMemo(priorities, number, found)) {
        case MemoScan::Damaged: log("memo list wrong."); return nullptr;
        case MemoScan::NotFound: log("memo not found."); return nullptr;
        case MemoScan::Found: break;
    }
    return found;
}
}  // namespace

bool SetMemoPriority(MemoList& priorities, int number, int code, const MessageSink& log) {
    // An empty list fails without a message; the log is used only once a scan has run.
    if (priorities.empty()) return false;
    CArchMemo* memo = FindForPriorityChange(priorities, number, log);
    if (!memo) return false;
    memo->SetTypeCode(code == 1 || code == 2 ? code : 0);
    return true;
}

bool LowerMemoPriority(MemoList& priorities, int number, int& newCode, bool& changed,
                       const MessageSink& log) {
    // Cleared before the first return so that it is valid on failure too; `newCode` is left
    // untouched then.
    changed = false;
    if (priorities.empty()) return false;
    CArchMemo* memo = FindForPriorityChange(priorities, number, log);
    if (!memo) return false;
    int code = memo->GetTypeCode();
    // Codes step 0 to 1 to 2 and stay there. A stored code above 2, say 5, is brought to 2 and
    // reported as a change.
    newCode = code < 2 ? code + 1 : 2;
    if (newCode != code) {
        memo->SetTypeCode(newCode);
        changed = true;
    }
    return true;
}

// The limits are cumulative: with 3 high, 4 mid and 2 low memos, selections 0, 1 and 2 give "3",
// "7" and "9". Tallies still at -1 end up below zero and so show as "---".
std::string LimitCountText(const PriorityCount* count, int limitSelection) {
    if (!count) return "---";
    long n = 0;
    switch (limitSelection) {
        case 0: n = count->high; break;
        case 1: n = static_cast<long>(count->high) + count->mid; break;
        case 2: n = count->total; break;
        default: n = 0; break;
    }
    return n > 0 ? std::to_string(n) : "---";
}

std::string MemoPositionLine(int memoNo, std::size_t memoCount, const std::string& countText) {
    std::string line = memoNo == -1 ? "---" : std::to_string(static_cast<long>(memoNo) + 1);
    line += " / ";
    line += std::to_string(memoCount);
    line += " ( ";
    line += countText;
    line += " ) ";
    return line;
}

namespace {
// The tests run in this order so that entry 0 is read only when it exists. A group that is null,
// empty or lacks entry 0 matches no number.
bool IsGroupOf(const std::unique_ptr<MemoGroup>& group, int number) {
    return group && !group->empty() && (*group)[0] && (*group)[0]->m_number == number;
}

// Removes every record numbered `number`; true when one was removed.
bool RemoveNumbered(MemoList& list, int number) {
    auto end = std::remove_if(list.begin(), list.end(), [number](const auto& memo) {
        return memo && memo->m_number == number;
    });
    bool removed = end != list.end();
    list.erase(end, list.end());
    return removed;
}
}  // namespace

void DeleteMemo(MemoList& params, MemoList& priorities, GroupList& groups, int number,
                int entryNo, const MessageSink& log) {
    if (entryNo != 0) {
        bool removed = false;
        for (auto& group : groups) {
            if (!IsGroupOf(group, number)) continue;
            // Starting at the second element keeps entry 0, which carries the group's number;
            // IsGroupOf has already shown that the group is not empty.
            auto end = std::remove_if(group->begin() + 1, group->end(), [entryNo](const auto& e) {
                return e && e->m_entryNo == entryNo;
            });
            if (end != group->end()) removed = true;
            group->erase(end, group->end());
        }
        if (!removed) log("memo not found.");
        return;
    }

    // From here the whole memo goes. Each list is tried even when an earlier one lacked the
    // number, so that no part stays behind.
    auto groupsEnd = std::remove_if(groups.begin(), groups.end(),
                                    [number](const auto& g) { return IsGroupOf(g, number); });
    bool inGroups = groupsEnd != groups.end();
    groups.erase(groupsEnd, groups.end());
    if (!inGroups) log("memo not found.");

    bool inPriorities = RemoveNumbered(priorities, number);
    if (!inPriorities) log("memo not found.");

    bool inParams = RemoveNumbered(params, number);
    if (!inParams) log("memo not found.");

    // Groups and priorities having it but parameters not gives true, true, false and is logged. A
    // number absent from all three lists counts as agreement.
    if (inGroups != inPriorities || inPriorities != inParams)
        log("memo list uncorrect ( internal error ).");
}

bool EmptyMemoLists(MemoList& params, MemoList& priorities, GroupList& groups,
                    const MessageSink& log) {
    // Each pass removes at least the head, since its own number matches it, so the loop ends. A
    // null record further back stops it on becoming the head, with the memos before it already
    // deleted and the other two lists not cleared.
    while (!params.empty()) {
        if (!params.front()) {
            log("memo list wrong.");
            log("couldn't delete memo list and read next memo list.");
            log("please, try re-start Pellamo.");
            return false;
        }
        // The number is passed by value, so it outlives the record that held it.
        DeleteMemo(params, priorities, groups, params.front()->m_number, 0, log);
    }
    // A memo without entries has an empty group, which no number names and DeleteMemo cannot
    // find. Left behind, it would put the next lesson's groups out of step with its other
    // lists, and every save of that lesson would be refused.
    priorities.clear();
    groups.clear();
    return true;
}

int FindMemoPosition(const MemoList& list, int number) {
    int found = -1;
    for (std::size_t p = 0; p < list.size(); ++p)
        if (list[p] && list[p]->m_number == number) found = static_cast<int>(p);
    return found;
}

int FindGroupPosition(const GroupList& groups, int number) {
    int found = -1;
    for (std::size_t p = 0; p < groups.size(); ++p)
        if (IsGroupOf(groups[p], number)) found = static_cast<int>(p);
    return found;
}

CArchMemo* FindMemoByNumber(const MemoList& list, int number) {
    const int p = FindMemoPosition(list, number);
    return p < 0 ? nullptr : list[p].get();
}

MemoGroup* FindGroupByNumber(const GroupList& groups, int number) {
    const int p = FindGroupPosition(groups, number);
    return p < 0 ? nullptr : groups[p].get();
}

// Uncounted tallies of -1 fail all three tests. With 0 high and 2 mid the result is 1, for which
// LimitCountText shows "2".
int FirstPriorityLimit(const PriorityCount& count) {
    if (count.high > 0) return 0;
    if (count.mid > 0) return 1;
    if (count.low > 0) return 2;
    return -1;
}
