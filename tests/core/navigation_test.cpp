/*
 * Checks how one memo is chosen and looked up in parallel lists of parameters, priorities and
 * groups. VisitOrder gives the positions to try, PickMemo takes the first whose priority code is
 * within a limit, and LocateMemo gathers the parts stored under a number; reading script texts and
 * parsing a typed number are checked as well. MakeLists builds matching lists, which some tests
 * then damage or renumber. A MessageLog collects the messages, so a failure is checked by its
 * report as well as by its result.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "listening/navigation.h"

namespace {

// Used only in the codes handed to MakeLists; it is never stored in a memo as a type code.
constexpr int kMissing = -1;

// Memo lists of one memo per priority code; kMissing leaves a hole in the priority list.
struct Lists {
    MemoList params, priorities;
    GroupList groups;
};

// Number n sits at position n in all three lists, so position and number agree until a test
// changes m_number. The codes {0, kMissing, 0} give three parameter memos, three groups and a
// priority list whose slot 1 is null.
Lists MakeLists(const std::vector<int>& codes) {
    Lists l;
    for (std::size_t n = 0; n < codes.size(); ++n) {
        auto param = std::make_unique<CArchMemo>();
        param->m_number = static_cast<int>(n);
        l.params.push_back(std::move(param));
        if (codes[n] == kMissing) {
            // The null keeps its slot; leaving it out would shift every later code to the wrong
            // position.
            l.priorities.push_back(nullptr);
        } else {
            auto prio = std::make_unique<CArchMemo>();
            prio->m_number = static_cast<int>(n);
            prio->SetTypeCode(codes[n]);
            l.priorities.push_back(std::move(prio));
        }
        auto group = std::make_unique<MemoGroup>();
        auto entry = std::make_unique<CArchMemo>();
        entry->m_number = static_cast<int>(n);
        group->push_back(std::move(entry));
        l.groups.push_back(std::move(group));
    }
    return l;
}

// Each position appears exactly once, with a valid start at the end, so a search comes back to the
// current memo only after the others have failed.
TEST(VisitOrder, WrapsAndTriesTheStartLast) {
    using V = std::vector<int>;
    EXPECT_EQ(VisitOrder(4, 1, NavDirection::Next), (V{2, 3, 0, 1}));
    EXPECT_EQ(VisitOrder(4, 3, NavDirection::Next), (V{0, 1, 2, 3}));
    EXPECT_EQ(VisitOrder(4, -1, NavDirection::Next), (V{0, 1, 2, 3}));
    EXPECT_EQ(VisitOrder(4, 1, NavDirection::Prev), (V{0, 3, 2, 1}));
    EXPECT_EQ(VisitOrder(4, 0, NavDirection::Prev), (V{3, 2, 1, 0}));
    // Without a start, going back still tries 0 first and then runs down from the end, the same
    // order as from start 1.
    EXPECT_EQ(VisitOrder(4, -1, NavDirection::Prev), (V{0, 3, 2, 1}));
    EXPECT_EQ(VisitOrder(1, 0, NavDirection::Prev), (V{0}));
    EXPECT_TRUE(VisitOrder(0, -1, NavDirection::Next).empty());
}

// In the first row the walk from 0 tries 1, 2 and 3; codes 1 and 2 exceed limit 0, so 3 is picked.
// A null priority record ends the walk with an error instead of being skipped: {0, kMissing, 0}
// fails at position 1 although position 2 would be admitted. A hole behind the picked memo goes
// unnoticed.
TEST(PickMemo, LimitWrapAndFailures) {
    struct Case {
        const char* name;
        std::vector<int> codes;
        int start;
        int limit;
        NavDirection dir;
        // The number of the picked memo, or -1 when the pick fails.
        int expected;
        std::vector<std::string> messages;
    };
    const auto N = NavDirection::Next;
    const auto P = NavDirection::Prev;
    const Case cases[] = {
        {"next skips codes above the limit", {0, 1, 2, 0, 1}, 0, 0, N, 3, {}},
        {"limit mid admits code 1", {0, 1, 2, 0, 1}, 0, 1, N, 1, {}},
        {"next from the last wraps to 0", {0, 0, 0}, 2, 2, N, 0, {}},
        {"prev from 0 wraps to the last", {0, 0, 0}, 0, 2, P, 2, {}},
        {"prev skips backwards", {0, 2, 2, 1}, 3, 0, P, 0, {}},
        {"the start itself comes last", {2, 0, 2}, 1, 0, N, 1, {}},
        {"prev: start itself last", {2, 0, 2}, 1, 0, P, 1, {}},
        {"no current memo: next from the first", {2, 0, 0}, 99, 0, N, 1, {}},
        {"no current memo: prev tries 0 first", {0, 0, 0}, 99, 0, P, 0, {}},
        {"no current memo: prev then the end", {2, 0, 0}, -1, 0, P, 2, {}},
        {"nothing admitted", {1, 2, 1}, 0, 0, N, -1, {"memo not found."}},
        {"missing record before an admitted one", {0, kMissing, 0}, 0, 0, N, -1,
         {"memo list wrong."}},
        {"missing record after the admitted one is not reached", {0, 0, kMissing}, 0, 0, N, 1,
         {}},
        {"missing record reached going back", {0, kMissing, 2, 2}, 0, 0, P, -1,
         {"memo list wrong."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lists l = MakeLists(c.codes);
        MessageLog log;
        EXPECT_EQ(PickMemo(l.groups, l.priorities, c.start, c.limit, c.dir, log.sink()), c.expected);
        EXPECT_EQ(log.lines, c.messages);
    }
}

TEST(PickMemo, ShowsTheNumberOfTheRecordNotItsPosition) {
    Lists l = MakeLists({0, 0, 0});
    // Only the priority record changes; the group entry at position 1 still says 1, so a result of
    // 7 can come only from the priority record.
    l.priorities[1]->m_number = 7;
    MessageLog log;
    EXPECT_EQ(PickMemo(l.groups, l.priorities, 0, 0, NavDirection::Next, log.sink()), 7);
}

TEST(PickMemo, PriorityListShorterThanGroupsIsDamage) {
    Lists l = MakeLists({1, 1, 0});
    // Three groups now face two priorities. From 0 the walk passes position 1, whose code 1 is
    // over the limit, and then needs a record at position 2 that is no longer there.
    l.priorities.pop_back();
    MessageLog log;
    EXPECT_EQ(PickMemo(l.groups, l.priorities, 0, 0, NavDirection::Next, log.sink()), -1);
    EXPECT_EQ(log.lines, std::vector<std::string>{"memo list wrong."});
}

TEST(LocateMemo, FindsPartsAndReportsWhatIsMissing) {
    Lists l = MakeLists({0, 2, 1});
    MessageLog log;
    MemoParts parts;
    ASSERT_TRUE(LocateMemo(l.params, l.groups, l.priorities, 1, parts, log.sink()));
    EXPECT_EQ(parts.param, l.params[1].get());
    EXPECT_EQ(parts.group, l.groups[1].get());
    EXPECT_EQ(parts.priority, 2);

    EXPECT_FALSE(LocateMemo(l.params, l.groups, l.priorities, 5, parts, log.sink()));
    // The same parts object held memo 1 a moment ago, so a failed lookup must clear the old
    // pointer.
    EXPECT_EQ(parts.param, nullptr);

    // Group 2 loses its entry 0: the parameter memo is found, the group is not.
    (*l.groups[2])[0].reset();
    EXPECT_FALSE(LocateMemo(l.params, l.groups, l.priorities, 2, parts, log.sink()));
    EXPECT_EQ(parts.param, l.params[2].get());

    // Parameter memo 0 and its group are intact here; only the priority record is gone, which
    // gives the other message.
    l.priorities[0].reset();
    EXPECT_FALSE(LocateMemo(l.params, l.groups, l.priorities, 0, parts, log.sink()));
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"memo not found.", "memo not found.", "memo list wrong."}));
}

// Positions 0 and 2 both carry number 0 in the parameters and groups. The priority record at 2
// keeps its number 2, so getting its code 1 shows that the priority is taken from the group's
// position, not searched by number.
TEST(LocateMemo, LastMatchWins) {
    Lists l = MakeLists({0, 0, 1});
    l.params[2]->m_number = 0;
    (*l.groups[2])[0]->m_number = 0;
    MemoParts parts;
    MessageLog log;
    ASSERT_TRUE(LocateMemo(l.params, l.groups, l.priorities, 0, parts, log.sink()));
    EXPECT_EQ(parts.param, l.params[2].get());
    EXPECT_EQ(parts.group, l.groups[2].get());
    EXPECT_EQ(parts.priority, 1);
    EXPECT_EQ(FindGroupPosition(l.groups, 0), 2);
}

// The hole is reported once and the entry behind it is still returned. Texts come back whole,
// including what precedes the tag.
TEST(ScriptEntryTexts, TakesScriptReferencesAndReportsHoles) {
    MemoGroup group;
    const char* texts[] = {"[SoundMemo]=a", "x [EslScript]=1,2,3", nullptr, "[EslScript]=4,5,6"};
    for (const char* t : texts) {
        if (!t) {
            group.push_back(nullptr);
            continue;
        }
        group.push_back(std::make_unique<CArchMemo>());
        group.back()->m_text = t;
    }
    MessageLog log;
    EXPECT_EQ(ScriptEntryTexts(group, log.sink()),
              (std::vector<std::string>{"x [EslScript]=1,2,3", "[EslScript]=4,5,6"}));
    EXPECT_EQ(log.lines, std::vector<std::string>{"memo list uncorrect ( internal error )."});
}

// With a count of 5, the texts 1 to 5 become 0 to 4. A leading space is accepted, trailing letters
// are not, and numbers too large for the type are refused rather than wrapped.
TEST(ParseGoToNumber, CountsFromOneAndRefusesTheRest) {
    struct Case {
        const char* text;
        bool ok;
        int number;
    } cases[] = {
        {"3", true, 2},  {"1", true, 0},     {"5", true, 4},  {" 2", true, 1},
        {"0", false, 0}, {"6", false, 0},    {"-1", false, 0}, {"abc", false, 0},
        {"3a", false, 0}, {"", false, 0},    {"99999999999999999999", false, 0},
        {"-9223372036854775808", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No accepted row expects -7, so a call that returns true without setting the number
        // fails.
        int number = -7;
        EXPECT_EQ(ParseGoToNumber(c.text, 5, number), c.ok);
        if (c.ok) {
            EXPECT_EQ(number, c.number);
        }
    }
}

}  // namespace
