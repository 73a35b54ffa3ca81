#pragma once
#include <string>
#include <vector>

#include "memo/arch_memo.h"
#include "memo/memo_lists.h"
#include "platform/message_sink.h"

// Moving between memos. The three memo lists are parallel (position p of each holds a part of the
// same memo), so a search walks positions and reads the priority memo at each of them.


enum class NavDirection { Next, Prev };

// Positions of an n-memo list in the order a search from position `current` visits them (-1: no
// memo on show). Next: current + 1, current + 2, ... wrapping, current itself last; from -1 it
// starts at 0. Prev: current - 1, current - 2, ... wrapping, current last; from -1 the order is
// 0, n - 1, n - 2, ..., 1.
std::vector<int> VisitOrder(int n, int current, NavDirection direction);

// The memo a next or previous search from memo `startNumber` lands on: the number of the first
// memo in visiting order whose priority code is at most `limit`, or -1. The groups give the
// current position and the length of the walk; `memoList` gives the priorities at those positions.
// A missing priority memo met before an admitted one reports "memo list wrong." and ends the
// search; no admitted memo reports "memo not found.".
int PickMemo(const GroupList& groups, const MemoList& memoList, int startNumber, int limit,
             NavDirection direction, const MessageSink& report);

// The three parts of one memo, found by its number.
struct MemoParts {
    CArchMemo* param = nullptr;
    const MemoGroup* group = nullptr;
    int priority = 0;
};

// Finds the parts of memo `number`: its parameter memo, its group and, at the group's position,
// its priority memo. On failure reports "memo not found." or "memo list wrong." and returns false;
// `parts.param` is set as soon as the parameter memo is found, even if a later part is missing.
bool LocateMemo(const MemoList& paramList, const GroupList& groups, const MemoList& memoList,
                int number, MemoParts& parts, const MessageSink& report);

// The entry texts of a group that refer into the script, in entry order. A missing entry is
// reported as "memo list uncorrect ( internal error )." and stepped over.
std::vector<std::string> ScriptEntryTexts(const MemoGroup& group, const MessageSink& report);

// The number typed into the go-to dialog: the user counts from 1, the memos from 0. False when the
// text is not a whole number or names no memo of the `groupCount` memos.
bool ParseGoToNumber(const std::string& text, int groupCount, int& number);
