/*
 * Checks conversion between UTF-8, code points and code page 932 on short byte strings written as
 * hex escapes. UTF-8 is judged as a whole string, whereas code page 932 text is converted with a
 * replacement for each bad byte.
 */
#include <gtest/gtest.h>

#include "platform/code_page.h"

namespace {

// The strict reading refuses every form the toolkit would refuse, so that what it accepts shows.
TEST(CodePage, Utf8IsReadStrictly) {
    // The limit is tested from both sides: F4 8F BF BF is U+10FFFF, and F4 90 80 80 is the next
    // value. Literals such as "\xC3" "a" are split because the hex escape would otherwise take the
    // letter as another digit.
    const struct {
        const char* name;
        std::string bytes;
        bool valid;
    } cases[] = {
        {"ASCII", "plain", true},
        {"two, three and four bytes", "\xC3\xA9\xE2\x80\x99\xF0\x9F\x98\x80", true},
        {"the last code point", "\xF4\x8F\xBF\xBF", true},
        {"overlong two bytes", "\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"overlong four bytes", "\xF0\x80\x80\xAF", false},
        {"a surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"cut short at the end", "ok\xE2\x80", false},
        {"a lone continuation byte", "\x80", false},
        {"a lead byte followed by ASCII", "\xC3" "a", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsUtf8(c.bytes), c.valid);
    }
    std::vector<char32_t> cps;
    ASSERT_TRUE(DecodeUtf8("a\xC3\xA9\xF0\x9F\x98\x80", cps));
    EXPECT_EQ(cps, (std::vector<char32_t>{U'a', 0xE9, 0x1F600}));
    std::string back;
    // Writing the code points back must give the same bytes, which covers lengths of one, two and
    // four.
    for (char32_t cp : cps) AppendUtf8(back, cp);
    EXPECT_EQ(back, "a\xC3\xA9\xF0\x9F\x98\x80");
}

// A bad byte costs only its own character; a lead byte at the very end stands alone.
TEST(CodePage, Cp932ConvertsACharacterAtATime) {
    EXPECT_EQ(Cp932ToUtf8("\x82\xA0" "a\xB1", "?"), "\xE3\x81\x82" "a\xEF\xBD\xB1");
    EXPECT_EQ(Cp932ToUtf8("x\x80y\x82", "?"), "x?y?");
    EXPECT_EQ(Cp932CharLength("\x82\xA0", 0), 2u);
    // A length of 1 here keeps a caller that steps by it within the string.
    EXPECT_EQ(Cp932CharLength("a\x82", 1), 1u);
    EXPECT_EQ(Cp932CharLength("\xB1\xB1", 0), 1u);  // half-width katakana is one byte

    Cp932Encoder encoder;
    std::string out;
    EXPECT_TRUE(encoder.Append(0x3042, out));
    EXPECT_TRUE(encoder.Append(U'a', out));
    // A character the code page lacks is refused and leaves the output as it was.
    EXPECT_FALSE(encoder.Append(0x1F600, out));
    EXPECT_EQ(out, "\x82\xA0" "a");

    std::string text;
    EXPECT_TRUE(ConvertText("\x82\xA0", "CP932", "UTF-8", text));
    EXPECT_EQ(text, "\xE3\x81\x82");
    // The byte FF never occurs in UTF-8, so even a conversion from UTF-8 to itself must fail.
    EXPECT_FALSE(ConvertText("\xFF", "UTF-8", "UTF-8", text));
}

}  // namespace
