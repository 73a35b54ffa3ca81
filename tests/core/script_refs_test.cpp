/*
 * Checks references of the form "[EslScript]=line first last", which point at a stretch of one
 * script line. Numbers start at 1 and the last column is included. Each text goes through
 * validation, the bare excerpt and the appended display form, which puts a blank on either side
 * and drops the line end.
 */
#include <gtest/gtest.h>

#include "scripts/script_refs.h"

namespace {

// The first line is 12 bytes with its line end, so column 12 is the "\n" and column 20 lies past
// it.
const std::vector<std::string> kScript = {"Hello world\n", "\x82\xa0\x82\xa2 end\n", "last"};

TEST(ScriptReferences, Resolve) {
    struct Case {
        std::string text;
        bool valid;
        std::string excerpt;  // GetScriptExcerpt
        std::string appended;  // what AppendScriptExcerpt adds
    } cases[] = {
        {"[EslScript]=1 1 5", true, "Hello", " Hello "},
        {"[EslScript]=1 7 100", true, "world\n", " world "},
        {"[EslScript]=1 20 30", true, "", " --- empty string, something worng ---   "},
        {"[EslScript]=1 12 12", true, "\n", "  "},  // only the line end: flattened away
        {"[EslScript]=3 1 4", true, "last", " last "},
        // Columns count bytes: a double-byte character takes two.
        {"[EslScript]=2 3 4", true, "\x82\xa2", " \x82\xa2 "},
        {"[EslScript]=1   1    5  \r\n", true, "Hello", " Hello "},
        {"[EslScript]=   1 1 5", true, "Hello", " Hello "},
        {"memo 3 [EslScript]=1 1 5", true, "Hello", " Hello "},
        {"[EslScript]=+1 1 5", true, "Hello", " Hello "},
        {"[EslScript]=0 1 5", false, "", ""},
        {"[EslScript]=4 1 5", false, "", ""},
        {"[EslScript]=1 0 5", false, "", ""},
        {"[EslScript]=1 5 4", false, "", ""},
        {"[EslScript]=1 5", false, "", ""},
        {"[EslScript]=1 1 5 6", false, "", ""},
        {"[EslScript]=1 1 5x", false, "", ""},
        {"[EslScript]=1\t1\t5", false, "", ""},
        {"[EslScript]=1 -9223372036854775808 5", false, "", ""},
        {"[EslScript]=1 1 99999999999999999999", false, "", ""},
        {"[SoundMemo]=1 1 5", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Checked apart from the excerpt, since a valid reference past the line's end also gives
        // an empty one.
        EXPECT_EQ(ResolveScriptReference(c.text, kScript).has_value(), c.valid);
        EXPECT_EQ(ScriptExcerpt(c.text, kScript), c.excerpt);
        std::string shown;
        AppendScriptExcerptTo(c.text, kScript, shown);
        EXPECT_EQ(shown, c.appended);
    }
}

// Without a script nothing is appended, not even the text shown for an empty excerpt.
TEST(ScriptReferences, NoScriptAndEntryOrder) {
    std::string shown;
    AppendScriptExcerptTo("[EslScript]=1 1 5", {}, shown);
    EXPECT_EQ(shown, "");
    EXPECT_EQ(ScriptExcerpt("[EslScript]=1 1 5", {}), "");

    // Excerpts follow the order of the calls, not their columns.
    AppendScriptExcerptTo("[EslScript]=1 7 11", kScript, shown);
    AppendScriptExcerptTo("[EslScript]=1 1 5", kScript, shown);
    EXPECT_EQ(shown, " world  Hello ");
}

}  // namespace
