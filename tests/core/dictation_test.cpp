#include <gtest/gtest.h>

#include "listening/dictation.h"

namespace {

TEST(DictationCheck, Table) {
    struct Case {
        const char* name;
        std::string script, typed, expected;
    } cases[] = {
        {"typed words in place, hyphens for the rest", " Hello, world. It's fine. ",
         "hello its fine", " hello, ------ ---- fine. "},
        {"case does not matter", "Hello", "HELLO", " hello "},
        {"order does not matter and one word reveals every copy", "the cat and the dog",
         "dog the", " the --- --- the dog "},
        {"&amp; in the script reads and", "salt &amp; pepper", "and", " ---- &amp; ------ "},
        {"punctuation-only word needs a typed word that also vanishes", "wait ... now", "now",
         " ---- --- now "},
        {"punctuation-only word revealed by typed punctuation", "wait ... now", "!", " ---- ... --- "},
        {"empty dictation hides everything", "two words", "", " --- ----- "},
        {"line breaks and tabs", "a\nb\tc", "a\nb", " a --- "},
        {"apostrophe and hyphen matter", "don't well-known", "dont wellknown", " ----- ---------- "},
        // Two hyphens per double-byte character; code page 932 quotes are left out in the form.
        {"double-byte word", "\x82\xa0\x82\xa2 x", "", " ---- - "},
        {"typographic quotes", "\x81\x67Yes\x81\x68 it\x81\x66s", "yes it's",
         " \x81\x67yes\x81\x68 it\x81\x66s "},
        // The second byte of a double-byte character is not a letter to fold: 0x82 0x41 stays.
        {"lowering steps over second bytes", "\x83\x41Z", "\x83\x41z", " \x83\x41z "},
        // 0x82 0x81 followed by "h" or "g" holds no quote mark (0x81 0x68, 0x81 0x67): read
        // across characters, both words would lose their last two bytes and look alike.
        {"quote bytes across characters", "\x82\x81h", "\x82\x81g", " --- "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string script = c.script;
        std::optional<std::string> result = CheckDictationText(script, c.typed);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, c.expected);
    }
}

TEST(DictationCheck, ScriptWithoutWordsGivesNothingAndBreaksBecomeBlanks) {
    std::string script = "  \n ";
    EXPECT_FALSE(CheckDictationText(script, "x").has_value());
    EXPECT_EQ(script, "    ");
}

std::unique_ptr<CArchMemo> Memo(int number, const std::string& text, int code = 0) {
    auto m = std::make_unique<CArchMemo>();
    m->m_number = number;
    m->m_text = text;
    m->SetTypeCode(code);
    return m;
}

TEST(MemoSearch, Table) {
    // Memo 0 (High) holds "apple" in its own text, memo 1 (Mid) "pear" through its script
    // reference, memo 2 (High) "plum" and "apple" again.
    GroupList groups;
    MemoList priorities;
    const char* own[] = {"apple", "[EslScript]=1 1 4", "plum apple"};
    const int codes[] = {0, 1, 0};
    for (int i = 0; i < 3; ++i) {
        auto g = std::make_unique<MemoGroup>();
        g->push_back(Memo(i, "[SoundMemo]=x"));
        g->push_back(Memo(i, own[i]));
        groups.push_back(std::move(g));
        priorities.push_back(Memo(i, "", codes[i]));
    }
    auto excerpt = [](const std::string& text) {
        return text == "[EslScript]=1 1 4" ? std::string("pear") : std::string();
    };
    using K = MemoSearchResult::Kind;
    struct Case {
        const char* name;
        int start, limit;
        std::string text;
        K kind;
        int number;
    } cases[] = {
        {"next memo after the one on show", 0, 2, "apple", K::Found, 2},
        {"wraps around", 2, 2, "apple", K::Found, 0},
        {"found through the script reference", 0, 2, "pear", K::Found, 1},
        {"only the memo on show", 2, 2, "plum", K::OnlyStartMemo, 2},
        {"above the limit", 0, 0, "pear", K::NotFound, -1},
        {"case-sensitive", 0, 2, "Apple", K::NotFound, -1},
        {"no memo on show starts at the first", -1, 2, "apple", K::Found, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoSearchResult r = SearchMemos(groups, priorities, c.start, c.limit, c.text, excerpt);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.number, c.number);
    }

    priorities[1].reset();
    EXPECT_EQ(SearchMemos(groups, priorities, 0, 2, "pear", excerpt).kind, K::MemoListWrong);
}

TEST(MemoSearch, MatchesWholeCharactersOnly) {
    // The second byte of 0x82 0x61 is "a": a search for "a" must not stop there.
    EXPECT_EQ(FindCp932("\x82\x61", "a"), std::string::npos);
    EXPECT_EQ(FindCp932("\x82\x61" "a", "a"), 2u);
}

}  // namespace
