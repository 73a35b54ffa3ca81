/*
 * Checks, byte for byte, the filters that cut web pages down to script text. The first two tests
 * call the string helpers directly; the others hand tables of pages to RunCases, which writes each
 * page to a temporary folder, runs FilterLines from reader to writer and compares the resulting
 * file. The filters differ mostly in blanks, line ends and marker lines, so the expected texts
 * spell these out exactly.
 */
#include <gtest/gtest.h>

#include "platform/text_file.h"
#include "scripts/script_filters.h"
#include "tests/support/test_paths.h"

namespace {

// A page given inline, or "@name" for a fixture page in tests/data/scripts.
struct FilterCase {
    const char* name;
    std::string page;
    std::string expected;  // as the filter writes it; on disk each "\n" is CR LF
    // A longer line reaches the filter in pieces of at most one byte less than this. With 16, the
    // 30-byte line in the last Std2 case arrives as two pieces of 15, the first being
    // "aaaaaaaaaa<em>b", and the filter ends both as if they were lines.
    std::size_t lineBuffer = 5000;
    std::string baseName = "/lessons/talk";
};

// "a\nb" becomes "a\r\nb". A CR already in the text is kept too, so expected texts must hold bare
// "\n".
std::string OnDisk(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// A filter that returns false ends the whole table, since ASSERT leaves this function; a wrong
// output is recorded and the next case still runs.
void RunCases(FilterKind kind, const std::vector<FilterCase>& cases) {
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string page = c.page;
        // An inline page therefore cannot begin with "@": it would be taken for a fixture name.
        if (!page.empty() && page[0] == '@') page = ReadFileBytes(TestDataPath("scripts/" + page.substr(1)));
        WriteFileBytes(dir.file("page.html"), page);
        {
            // The inner block destroys the writer before the file is read back, so the comparison
            // sees what its destructor leaves on disk.
            TextLineReader in(dir.file("page.html"));
            TextFileWriter out(dir.file("edited.txt"));
            ASSERT_TRUE(FilterLines(kind, c.baseName, in, c.lineBuffer, out));
        }
        EXPECT_EQ(ReadFileBytes(dir.file("edited.txt")), OnDisk(c.expected));
    }
}

// Each tag found leaves one blank, and the search repeats until the prefix is gone. "<span<span x"
// shows why ending needs a test: the first round cuts from the second "<span " and leaves "<span "
// at the front, which the next round turns into a single blank.
TEST(ScriptFilterBlocks, StripTagsAlwaysEnds) {
    struct Case {
        std::string line, prefix;
        bool throughLineEnd;
        std::string expected;
    } cases[] = {
        // The first round replaces every copy of the tag text.
        {"<a href=\"x\">one</a><a href=\"x\">two\n", "<a href=", false, " one</a> two\n"},
        {"<a href=\"x\">one<a href=\"y\">two\n", "<a href=", false, " one two\n"},
        // No ">": the rest of the line goes, its line end stays.
        {"keep <font size=3\n", "<font ", false, "keep  \n"},
        {"keep <font size=3", "<font ", false, "keep  "},
        {"<font a> b <font c\n", "<font ", false, "  b  \n"},
        // Cutting the tail can rebuild the prefix from what came before; still ends.
        {"<span<span x\n", "<span ", false, " \n"},
        // Running on to the line end: the line end belongs to the tag.
        {"a <span class=\"x\nb", "<span ", true, "a  b"},
        {"a <span class=\"x", "<span ", true, "a  "},
        {"a <span class=\"x\">b\n", "<span ", true, "a  b\n"},
    };
    for (const Case& c : cases) {
        std::string line = c.line;
        StripTags(line, c.prefix, c.throughLineEnd);
        EXPECT_EQ(line, c.expected) << c.line;
    }
}

TEST(ScriptFilterBlocks, ReplaceAllAndMarkers) {
    std::string line = "aaa";
    ReplaceAll(line, "a", "aa");  // inserted text is not searched again
    EXPECT_EQ(line, "aaaaaa");
    // Matches are taken from the left without overlap: those at 0 and 2 count, the one at 1 does
    // not.
    line = "aaaa";
    ReplaceAll(line, "aa", "b");
    EXPECT_EQ(line, "bb");

    const char* const words[] = {"sectionHeader", "Related", "Articles"};
    EXPECT_TRUE(MarkersInOrder("x sectionHeader y Related Articles", words, 3));
    EXPECT_FALSE(MarkersInOrder("Related sectionHeader Articles", words, 3));
    EXPECT_FALSE(MarkersInOrder("sectionHeader Related", words, 3));
    // Only first occurrences count: a later "Related" does not rescue the order.
    EXPECT_FALSE(MarkersInOrder("Related sectionHeader Related Articles", words, 3));
}

// A tag becomes a blank, <br> a line end, and every line gets one more line end after its own. So
// "two</span><br>three\n" gives "two ", a line end, "three" and two line ends; a last line without
// a line end gets just the added one.
TEST(ScriptFilters, Std2) {
    RunCases(FilterKind::Std2,
             {
                 {"word, span, word, br, word",
                  "one<span class=\"x\">two</span><br>three\n", "one two \nthree\n\n"},
                 {"generic page", "@generic_page.html",
                  "<html><head><title>Weekly talk</title></head>\n\n"
                  "<body>\n\n"
                  "<p>Good  morning ,\neveryone.</p>\n\n"
                  "<p>Today we talk about  words  &amp; \"phrases\".</p>\n\n"
                  "<p> It's  &quot;easy&quot; - really.</p>\n\n"
                  "</body></html>\n\n"},
                 {"CR LF page, last line without line end", "a<u>b</u>\r\nc", "a b \n\nc\n"},
                 // The tag closes on the next line: nothing after its start is text.
                 {"tag without >", "keep <font size=3\nrest>text\n", "keep  \n\nrest>text\n\n"},
                 {"line longer than the buffer arrives in pieces",
                  "aaaaaaaaaa<em>bbbbbbbbbb</em>\n", "aaaaaaaaaa b\nbbbbbbbbb \n\n", 16},
             });
}

// On the same fixture page the one difference from Std2 is &quot;, which becomes a blank here and
// stays there; &amp; stays in both.
TEST(ScriptFilters, Std3) {
    RunCases(FilterKind::Std3,
             {
                 {"&quot; becomes a blank", "say &quot;hi&quot;\n", "say  hi \n\n"},
                 {"generic page", "@generic_page.html",
                  "<html><head><title>Weekly talk</title></head>\n\n"
                  "<body>\n\n"
                  "<p>Good  morning ,\neveryone.</p>\n\n"
                  "<p>Today we talk about  words  &amp; \"phrases\".</p>\n\n"
                  "<p> It's   easy  - really.</p>\n\n"
                  "</body></html>\n\n"},
             });
}

// Only regions are written. The line with the three start markers is left out, the closing
// "Comments" line is written, and text between two regions, the "x" below, is dropped.
TEST(ScriptFilters, Voa) {
    RunCases(FilterKind::Voa,
             {
                 {"page", "@voa_page.html",
                  "<p>Scientists say the  ice  is melting.\nIt melts fast.</p>\n\n"
                  "<p> \"We must act,\" one said. </p>\n\n"
                  "<h3 class=\"sectionHeader\">Comments</h3>\n\n"},
                 {"markers in another order start nothing",
                  "Articles Related sectionHeader\ntext\n", ""},
                 {"missing end marker runs to the end of the page",
                  "sectionHeader Related Articles\none\ntwo", "one\n\ntwo\n"},
                 {"two regions",
                  "sectionHeader Related Articles\na\nsectionHeader Comments\nx\n"
                  "sectionHeader Related Articles\nb\nsectionHeader Comments\n",
                  "a\n\nsectionHeader Comments\n\nb\n\nsectionHeader Comments\n\n"},
             });
}

// Here a page's own line end becomes a blank and only tags such as <br> start a new line. In the
// next-line case "word" is followed by two blanks, one for </span> and one for the line end. The
// start line is left out, the end line written.
TEST(ScriptFilters, Voa2) {
    RunCases(FilterKind::Voa2,
             {
                 {"page: paragraphs re-flowed, page line ends become blanks", "@voa2_page.html",
                  "<p>The river rose over its banks on Monday night.</p>\n"
                  "<p>People left\ntheir homes.</p>\n <p> Read more </p>\n <!-- Article End --> "},
                 // The fallback takes the tag through the line end; what the next line holds
                 // before its ">" stays as text.
                 {"tag closing on the next line",
                  "Article Goes Here\n<span class=\"a\nb\">word</span>\nArticle End\n",
                  " b\">word  Article End "},
                 {"tag with neither > nor line end", "Article Goes Here\nx <font color=red",
                  "x  "},
                 {"start line that also ends the region", "Article Goes Here, Article End\ntext\n",
                  ""},
                 {"a line that fits 15000 bytes stays whole",
                  "Article Goes Here\n" + std::string(6000, 'w') + "<br>z\n",
                  std::string(6000, 'w') + "\nz ", 15000},
             });
}

TEST(ScriptFilters, St) {
    const std::string plain =
        "Cats in Tokyo\nMay 2010\n\n"
        "Many cats live  near the station .\nThey sleep all day.\n"
        "Glossary\n\nGlossary\n"  // a heading inside the region is written twice
        "station: eki<h4>Related</h4>\n";
    // Differs from the text above only in the anchor, kept here as it stands; the date ending the
    // base name, 20100521 and not 20100522, selects this behaviour.
    const std::string dated =
        "Cats in Tokyo\nMay 2010\n\n"
        "Many cats live <a href=\"/cats\">near the station</a>.\nThey sleep all day.\n"
        "Glossary\n\nGlossary\n"
        "station: eki<h4>Related</h4>\n";
    RunCases(FilterKind::St,
             {
                 {"page", "@st_page.html", plain, 2000},
                 {"weeks whose anchors are text", "@st_page.html", dated, 2000,
                  "/lessons/st-20100521"},
                 {"other dates strip anchors", "@st_page.html", plain, 2000, "/lessons/st-20100522"},
                 {"anchor without >", "<p class=\"PrinterFriendlyP\">see <a href=\"/x\nmore<h4>\n",
                  "see  \nmore<h4>\n", 2000},
             });
}

// The region's closing <h4> line is written like its start line. A PrinterFriendlyHead heading is
// written wherever it stands, followed by an empty line, while the "x" after it belongs to no
// region and is dropped.
TEST(ScriptFilters, Storynory) {
    RunCases(FilterKind::Storynory,
             {
                 {"page: the start line keeps its marker", "@storynory_page.html",
                  "The Magic Pot\n\n"
                  "<div class='story'>Once upon a time  there  was a pot.\nIt was magic.\n"
                  "It cooked porridge.\n<h4>Other stories</h4>\n"},
                 {"heading outside the region only", "<h2 class=\"PrinterFriendlyHead\">T</h2>\nx\n",
                  "T\n\n"},
             });
}

// Tags and page line ends leave nothing at all, not even a blank, so "two</td>" and the next
// line's "<td>three" join as "twothree". The title is written with its tags although it comes
// before the start marker.
TEST(ScriptFilters, Esl) {
    // In the 0x92 case the literal is split before "d" and "a" is written \x61, because a hex
    // escape would otherwise swallow these letters as further digits.
    RunCases(FilterKind::Esl,
             {
                 {"page: text lines end only at <br>", "@esl_page.html",
                  "<html><head><title>ESL Podcast 500 \x96 At the Market</title></head>"
                  "Ann: I'd like apples.\nBob: They're fresh.Script by Dr. Lucy"},
                 {"0x92 before each letter of the rule, and not before others",
                  "podcast_table_home\n\x92t\x92v\x92s\x92m\x92r\x92" "d\x92l\x92\x61\x92x\n",
                  "'t'v's'm'r'd'l'a\x92x"},
                 {"cell with two words", "podcast_table_home\n<td>one<br>two</td>\n<td>three</td>\n",
                  "one\ntwothree"},
                 {"upper-case title and the spaced pod_body span",
                  "<TITLE>Big</TITLE>\npodcast_table_home\n<span class=\"pod_body \">x</span>\n",
                  "<TITLE>Big</TITLE>x"},
                 {"no start marker: only the title", "<title>T</title>\nbody\n", "<title>T</title>"},
             });
}

}  // namespace
