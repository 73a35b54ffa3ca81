/*
 * Exercises counting, re-prioritising, describing, finding and deleting memos that are spread over
 * three parallel lists: parameters, priorities and groups of entries. The tests build a small set
 * of lists, sometimes put null, missing or duplicate records into it, then check both the lists
 * and the logged messages. A record is matched by its stored number, not its position, so the two
 * drift apart after a deletion. Reading the messages through the fixture also clears them, so a
 * later check sees just what was logged since.
 */
#include <gtest/gtest.h>

#include "memo/memo_lists.h"

namespace {

using Lines = std::vector<std::string>;

std::unique_ptr<CArchMemo> Part(int number, int entryNo = 0, const std::string& type = "") {
    auto memo = std::make_unique<CArchMemo>();
    memo->m_number = number;
    memo->m_entryNo = entryNo;
    memo->m_type = type;
    return memo;
}

// Memos numbered 0..n-1 with the given priority type texts; memo k has k + 1 entries.
struct Lists {
    // In a fresh fixture position n of each list holds memo n, so tests may index by number until
    // something is inserted or erased.
    MemoList params, priorities;
    GroupList groups;
    MessageLog log;

    explicit Lists(const std::vector<std::string>& types) {
        for (int n = 0; n < static_cast<int>(types.size()); ++n) {
            params.push_back(Part(n));
            priorities.push_back(Part(n, 0, types[n]));
            auto group = std::make_unique<MemoGroup>();
            // The bound is inclusive so that even memo 0 gets an entry 0, the record a group takes
            // its number from.
            for (int e = 0; e <= n; ++e) group->push_back(Part(n, e));
            groups.push_back(std::move(group));
        }
    }
    // Entry number 0 asks for the whole memo to go from all three lists; a higher one removes just
    // that entry from the memo's group.
    void Delete(int number, int entryNo) {
        DeleteMemo(params, priorities, groups, number, entryNo, log.sink());
    }
    Lines Messages() { return std::exchange(log.lines, {}); }
};

TEST(MemoPriorities, CountsCodesAndSkipsMissingRecords) {
    // Text other than a plain code counts as high: "0", "" and "1x" make 3, "1" makes 1 and the
    // two "2" make 2.
    Lists lists({"0", "1", "2", "", "1x", "2"});
    // Seven records are now in the list, but the null one is left out of the total of 6.
    lists.priorities.insert(lists.priorities.begin() + 2, nullptr);
    PriorityCount count;
    ASSERT_TRUE(CountPriorities(&lists.priorities, count));
    EXPECT_EQ(count.list, &lists.priorities);
    EXPECT_EQ(count.total, 6);
    EXPECT_EQ(count.high, 3);
    EXPECT_EQ(count.mid, 1);
    EXPECT_EQ(count.low, 2);

    MemoList empty;
    // A failed count overwrites the earlier result with -1, so old numbers can't be mistaken for
    // those of this list.
    EXPECT_FALSE(CountPriorities(&empty, count));
    EXPECT_EQ(count.total, -1);
    EXPECT_EQ(count.high, -1);
    EXPECT_FALSE(CountPriorities(nullptr, count));
}

// The limit is the code of the most urgent level that has a memo: {"2", "1", "2"} has none at 0,
// so it starts at 1.
TEST(MemoPriorities, FirstLimitAdmitsTheHighestPriorityPresent) {
    const struct {
        std::vector<std::string> types;
        int limit;
    } cases[] = {{{"2", "0", "1"}, 0}, {{"2", "1", "2"}, 1}, {{"2", "2"}, 2}};
    for (const auto& c : cases) {
        Lists lists(c.types);
        PriorityCount count;
        ASSERT_TRUE(CountPriorities(&lists.priorities, count));
        EXPECT_EQ(FirstPriorityLimit(count), c.limit);
    }
    Lists nothingReadable({"0"});
    // The list isn't empty, so counting still succeeds, but no level has a memo and there is no
    // limit to choose.
    nothingReadable.priorities[0] = nullptr;
    PriorityCount count;
    ASSERT_TRUE(CountPriorities(&nothingReadable.priorities, count));
    EXPECT_EQ(FirstPriorityLimit(count), -1);
}

TEST(MemoPriorities, SetAndLowerFindTheMemoByNumber) {
    Lists lists({"0", "0", "1"});
    EXPECT_TRUE(SetMemoPriority(lists.priorities, 1, 2, lists.log.sink()));
    EXPECT_EQ(lists.priorities[1]->m_type, "2");
    // A code outside 0 to 2 is not refused: 7 is stored as "0" and the call reports success.
    EXPECT_TRUE(SetMemoPriority(lists.priorities, 1, 7, lists.log.sink()));
    EXPECT_EQ(lists.priorities[1]->m_type, "0");

    // The steps share one set of lists, so order matters: memo 0 goes from 0 to 1 to 2, then stays
    // at 2 with no change reported. Memo 2 starts at 1.
    const struct {
        int number, newCode;
        bool changed;
    } steps[] = {{0, 1, true}, {0, 2, true}, {0, 2, false}, {2, 2, true}};
    for (const auto& s : steps) {
        int code = -1;
        bool changed = false;
        ASSERT_TRUE(LowerMemoPriority(lists.priorities, s.number, code, changed, lists.log.sink()));
        EXPECT_EQ(code, s.newCode);
        EXPECT_EQ(changed, s.changed);
        EXPECT_EQ(lists.priorities[s.number]->GetTypeCode(), s.newCode);
    }
    EXPECT_TRUE(lists.Messages().empty());
}

TEST(MemoPriorities, MissingMemoOrDamagedListChangesNothing) {
    Lists lists({"0", "0"});
    int code = 0;
    bool changed = false;
    EXPECT_FALSE(SetMemoPriority(lists.priorities, 5, 1, lists.log.sink()));
    EXPECT_FALSE(LowerMemoPriority(lists.priorities, 5, code, changed, lists.log.sink()));
    EXPECT_EQ(lists.Messages(), (Lines{"memo not found.", "memo not found."}));

    // Memo 0 is still there and readable, yet both calls must refuse and leave its type alone.
    lists.priorities.push_back(nullptr);  // damage anywhere counts, even after the memo
    EXPECT_FALSE(SetMemoPriority(lists.priorities, 0, 1, lists.log.sink()));
    EXPECT_FALSE(LowerMemoPriority(lists.priorities, 0, code, changed, lists.log.sink()));
    EXPECT_EQ(lists.Messages(), (Lines{"memo list wrong.", "memo list wrong."}));
    EXPECT_EQ(lists.priorities[0]->m_type, "0");

    // An empty list fails too, but silently, unlike a search that finds no match.
    MemoList empty;
    EXPECT_FALSE(SetMemoPriority(empty, 0, 1, lists.log.sink()));
    EXPECT_TRUE(lists.Messages().empty());
}

TEST(MemoPositionLine, CountsWithinTheLimit) {
    // The codes give 1 high, 2 mid and 1 low. Each selection adds the more urgent levels to its
    // own: 1, then 1 + 2 = 3, then 3 + 1 = 4.
    Lists lists({"0", "1", "1", "2"});
    PriorityCount count;
    ASSERT_TRUE(CountPriorities(&lists.priorities, count));
    // With no high memo, selection 0 has a count of zero, which is shown as dashes and not as "0".
    Lists lowOnly({"2"});
    PriorityCount lowCount;
    ASSERT_TRUE(CountPriorities(&lowOnly.priorities, lowCount));
    const struct {
        const PriorityCount* count;
        int selection;
        const char* text;
    } cases[] = {{&count, 0, "1"},    {&count, 1, "3"},      {&count, 2, "4"},  {&count, -1, "---"},
                 {&count, 3, "---"},  {&lowCount, 0, "---"}, {nullptr, 2, "---"}};
    for (const auto& c : cases) EXPECT_EQ(LimitCountText(c.count, c.selection), c.text) << c.selection;

    // The position counts from zero, so 2 is shown as 3. A position of -1 shows dashes and a total
    // of 0, even though 20 is passed.
    EXPECT_EQ(MemoPositionLine(2, 20, "7"), "3 / 20 ( 7 ) ");
    EXPECT_EQ(MemoPositionLine(-1, 0, "---"), "--- / 0 ( --- ) ");
}

TEST(MemoDelete, WholeMemoLeavesOthersAndTheirNumbers) {
    Lists lists({"0", "1", "2"});
    lists.Delete(1, 0);
    EXPECT_TRUE(lists.Messages().empty());
    ASSERT_EQ(lists.params.size(), 2u);
    ASSERT_EQ(lists.priorities.size(), 2u);
    ASSERT_EQ(lists.groups.size(), 2u);
    // Memo 2 moves down to index 1 but keeps its number; nothing is renumbered to close the gap.
    EXPECT_EQ(lists.params[1]->m_number, 2);
    EXPECT_EQ(lists.priorities[1]->m_type, "2");
    EXPECT_EQ(lists.groups[1]->size(), 3u);
    EXPECT_EQ(FindGroupByNumber(lists.groups, 1), nullptr);
    EXPECT_EQ(FindGroupByNumber(lists.groups, 2), lists.groups[1].get());
}

TEST(MemoDelete, MemoMissingFromSomeListsIsReported) {
    // Each list without memo 1 logs one "memo not found.". The internal error follows when some
    // lists had the memo and others did not, so "nowhere" doesn't log it.
    const struct {
        const char* name;
        bool keepParam, keepPriority, keepGroup;
        Lines messages;
    } cases[] = {
        {"only parameter memo", true, false, false,
         {"memo not found.", "memo not found.", "memo list uncorrect ( internal error )."}},
        {"no priority memo", true, false, true,
         {"memo not found.", "memo list uncorrect ( internal error )."}},
        {"nowhere", false, false, false, {"memo not found.", "memo not found.", "memo not found."}},
    };
    for (const auto& c : cases) {
        Lists lists({"0", "0"});
        if (!c.keepParam) lists.params.erase(lists.params.begin() + 1);
        if (!c.keepPriority) lists.priorities.erase(lists.priorities.begin() + 1);
        if (!c.keepGroup) lists.groups.erase(lists.groups.begin() + 1);
        lists.Delete(1, 0);
        EXPECT_EQ(lists.Messages(), c.messages) << c.name;
        EXPECT_EQ(FindMemoByNumber(lists.params, 1), nullptr) << c.name;
        // Memo 1 is gone from wherever it was, and memo 0 remains once in each list, which makes
        // 3.
        EXPECT_EQ(lists.params.size() + lists.priorities.size() + lists.groups.size(), 3u) << c.name;
    }
}

TEST(MemoDelete, EntriesOnlyFromTheirGroupAndNeverEntryZero) {
    Lists lists({"0", "1", "0"});
    (*lists.groups[2])[0]->m_entryNo = 2;  // entry 0 carrying the wanted entry number stays
    lists.Delete(2, 2);
    EXPECT_TRUE(lists.Messages().empty());
    ASSERT_EQ(lists.groups[2]->size(), 2u);
    // Had the first record been taken instead, entry 1 would have moved to index 0 and this would
    // read 2.
    EXPECT_EQ((*lists.groups[2])[1]->m_entryNo, 1);
    EXPECT_EQ(lists.groups[1]->size(), 2u);
    EXPECT_EQ(lists.params.size(), 3u);
    EXPECT_EQ(lists.priorities[2]->m_type, "0");

    // Group 0 holds just its entry 0, and memo 7 has no group at all; both give the same message.
    lists.Delete(0, 1);
    lists.Delete(7, 1);
    EXPECT_EQ(lists.Messages(), (Lines{"memo not found.", "memo not found."}));
}

TEST(MemoDelete, EmptyingStopsAtAMissingHeadRecord) {
    Lists lists({"0", "1", "2"});
    EXPECT_TRUE(EmptyMemoLists(lists.params, lists.priorities, lists.groups, lists.log.sink()));
    EXPECT_TRUE(lists.params.empty() && lists.priorities.empty() && lists.groups.empty());
    EXPECT_TRUE(lists.Messages().empty());

    Lists damaged({"0", "1"});
    // Once memo 0 is deleted the null record is at the head, and emptying stops there.
    damaged.params.insert(damaged.params.begin() + 1, nullptr);
    EXPECT_FALSE(EmptyMemoLists(damaged.params, damaged.priorities, damaged.groups, damaged.log.sink()));
    EXPECT_EQ(damaged.Messages(), (Lines{"memo list wrong.", "couldn't delete memo list and read next memo list.",
                                         "please, try re-start Pellamo."}));
    // The null record and memo 1 are what is left; memo 0 was already deleted and is not put back.
    EXPECT_EQ(damaged.params.size(), 2u);

    // A memo without entries has an empty group, which no memo number names: emptying must not
    // leave it behind for the next lesson's memos to be read in after.
    Lists noEntries({"0", "1"});
    noEntries.groups[0]->clear();
    EXPECT_TRUE(EmptyMemoLists(noEntries.params, noEntries.priorities, noEntries.groups, noEntries.log.sink()));
    EXPECT_TRUE(noEntries.params.empty() && noEntries.priorities.empty() && noEntries.groups.empty());
}

TEST(MemoLookup, LastMatchWinsAndMissingRecordsAreSkipped) {
    Lists lists({"0", "1"});
    lists.params.push_back(nullptr);
    // This duplicate lands at index 3, behind the original at 1 and the null at 2, and is the one
    // the search must return.
    lists.params.push_back(Part(1));
    EXPECT_EQ(FindMemoByNumber(lists.params, 1), lists.params[3].get());
    EXPECT_EQ(FindMemoByNumber(lists.params, 9), nullptr);
    lists.groups.push_back(std::make_unique<MemoGroup>());  // a group without entry 0 has no number
    lists.groups.push_back(nullptr);
    EXPECT_EQ(FindGroupByNumber(lists.groups, 0), lists.groups[0].get());
}

}  // namespace
