/*
 * Gives ParseTranscript the raw bytes of one-line files and checks both the name of the encoding
 * it settles on and the line it produces, then checks that bytes fitting no encoding are refused.
 */
#include <gtest/gtest.h>

#include "lesson/transcript.h"

namespace {

// The encoding is chosen by which reading makes sense of the whole file; lines come out as code
// page 932 with typographic quotes as ASCII, so that a learner can type them.
TEST(TranscriptEncoding, TheReadingThatMakesSenseOfTheFileWins) {
    // Valid bytes alone cannot decide: those of the Japanese word inside English are all defined
    // in Windows-1252 as well. Accented letters have no place in code page 932 and become question
    // marks, so Caf\xE9 gives "Caf?".
    const struct {
        const char* name;
        std::string bytes;
        const char* encoding;
        std::string line;
    } cases[] = {
        {"UTF-8 apostrophe", "It wasn\xE2\x80\x99t me.\n", "UTF-8", "It wasn't me."},
        {"Windows-1252 apostrophe and quotes", "It wasn\x92t me. \x93Yes,\x94 she said\x85\n", "Windows-1252",
         "It wasn't me. \"Yes,\" she said..."},
        {"Windows-1252 dash and accents", "Caf\xE9 \x96 na\xEFve.\n", "Windows-1252", "Caf? - na?ve."},
        {"Japanese", "\x90\xEC\x82\xCC\x95\xD3\x82\xE8\x82\xF0\x95\xE0\x82\xAD\x81\x42\n", "Shift_JIS (code page 932)",
         "\x90\xEC\x82\xCC\x95\xD3\x82\xE8\x82\xF0\x95\xE0\x82\xAD\x81\x42"},
        {"English with a Japanese word", "Say \x82\xA0\x82\xE8\x82\xAA\x82\xC6\x82\xA4 to her.\n", "Shift_JIS (code page 932)",
         "Say \x82\xA0\x82\xE8\x82\xAA\x82\xC6\x82\xA4 to her."},
        {"plain ASCII", "Plain text.\n", "UTF-8", "Plain text."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Transcript t;
        std::string error;
        ASSERT_TRUE(ParseTranscript(c.bytes, "t.txt", t, error)) << error;
        EXPECT_EQ(t.encoding, c.encoding);
        ASSERT_EQ(t.lines.size(), 1u);
        EXPECT_EQ(t.lines[0], c.line);
    }
    Transcript t;
    std::string error;
    // The byte 0x81 cannot start a UTF-8 character, needs a trail byte other than a space in code
    // page 932, and is undefined in Windows-1252.
    EXPECT_FALSE(ParseTranscript("Stop \x81 here.\n", "t.txt", t, error));
    EXPECT_EQ(error, "the transcript t.txt is neither UTF-8, code page 932 (Shift_JIS) nor Windows-1252 text");
}

}  // namespace
