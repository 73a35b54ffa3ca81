#pragma once
#include <cstddef>
#include <string>

#include "memo/arch_memo.h"
#include "platform/message_sink.h"

// Operations on the three parallel memo lists (parameter memos, priority memos, memo groups).
// Position n of each list normally holds a part of memo n, but the functions never rely on it:
// they look memos up by their numbers and treat a null record as damage.

// Fills `count` with the list and -1 everywhere, then counts the priority codes of the records.
// False for a null or empty list; missing records are skipped.
bool CountPriorities(const MemoList* list, PriorityCount& count);

enum class MemoScan { Found, NotFound, Damaged };
// Scans the whole list for the record numbered `number` (the last match wins). Any null record
// makes the scan Damaged, even when the record was found.
MemoScan FindPriorityMemo(const MemoList& list, int number, CArchMemo*& found);

// Sets the priority code of memo `number` (a code other than 1 or 2 becomes 0). Logs
// "memo list wrong." or "memo not found." and returns false when it cannot.
bool SetMemoPriority(MemoList& priorities, int number, int code, const MessageSink& log);

// Lowers the priority of memo `number` by one level (High to Mid to Low; Low stays Low).
// `newCode` is the code afterwards and `changed` tells whether it moved. False, with the
// message logged, when the memo cannot be found or the list is damaged.
bool LowerMemoPriority(MemoList& priorities, int number, int& newCode, bool& changed,
                       const MessageSink& log);

// The count part of the memo position line for a priority-limit selection: "---" when the
// list could not be counted (null) or nothing lies within the limit.
std::string LimitCountText(const PriorityCount* count, int limitSelection);
// "3 / 20 ( 7 ) " for memo number 2 of 20 with count text "7"; "---" stands for no memo on show.
std::string MemoPositionLine(int memoNo, std::size_t memoCount, const std::string& countText);

// With entryNo 0: removes memo `number` from all three lists, logging "memo not found." for
// every list that lacks it and "memo list uncorrect ( internal error )." when the lists disagree.
// With another entryNo: removes that memo's entries with that entry number (never entry 0),
// logging "memo not found." when none was removed. Numbers of other memos stay as they are.
void DeleteMemo(MemoList& params, MemoList& priorities, GroupList& groups, int number,
                int entryNo, const MessageSink& log);

// Empties the lists memo by memo, the way a lesson is closed before the next one is read.
// False (after three messages) when the head of the parameter list is a missing record.
bool EmptyMemoLists(MemoList& params, MemoList& priorities, GroupList& groups,
                    const MessageSink& log);

// Lookup by memo number: the last record (group, by its entry 0) with that number, or null.
// Position of the record numbered `number` in `list`, or -1. Numbers are unique in a sound list;
// should they not be, the last match wins, which is what a later record overriding an earlier one
// would mean. Missing records are stepped over.
int FindMemoPosition(const MemoList& list, int number);
// The same for groups, which are known by the number of their entry 0.
int FindGroupPosition(const GroupList& groups, int number);
CArchMemo* FindMemoByNumber(const MemoList& list, int number);
MemoGroup* FindGroupByNumber(const GroupList& groups, int number);

// The first priority-limit selection that admits a memo of the counted list: 0 when there is a
// High memo, else 1 for a Mid one, else 2 for a Low one; -1 when nothing was counted.
int FirstPriorityLimit(const PriorityCount& count);
