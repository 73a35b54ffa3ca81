/*
 * Pins down the memo list format and the way a lesson's list is read from and written to disk.
 * Small builders put together file texts, which ParseMemoList turns into three parallel lists of
 * params, priorities and groups; FormatMemoList goes the other way. The Lesson helper runs the
 * same data through real files in a temporary folder and gathers the messages. The save tests then
 * disturb the surroundings, with a directory, a FIFO, missing permissions or a second process, and
 * compare what is left on disk and which message came out.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>

#include "memo/memo_file.h"
#include "tests/support/test_paths.h"

namespace {

// Turns LF texts into the CR LF form that SaveMemoListFile writes. A CR is put before every LF
// without looking at what stands there, so text that already has CR LF would end up with two CRs.
// A lone CR is copied as it is, which the round trip test uses.
std::string Crlf(const std::string& lf) {
    std::string out;
    for (char c : lf) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

// One record's eight lines with the given texts and zero numbers.
std::string Record(const std::string& text, const std::string& type) {
    return text + "\n" + type + "\n0\n0\n0\n0\n0.000000\n0.000000\n";
}

// A memo list of one memo with one entry.
std::string OneMemo(const std::string& priorityType, const std::string& entryText) {
    // The order is the one the parser expects: version line, memo count, then for the memo its
    // params record, its priority record, the entry count and the entries. The version and count
    // lines take 10 + 2 = 12 characters, which is why other tests cut them off with substr(12).
    return "Ver. 2.51\n1\n" + Record("[SampleFreq]=44100", "") + Record("+", priorityType) + "1\n" +
           Record(entryText, "");
}

// Every name in a folder, hidden ones included.
std::set<std::string> FilesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// A file operation that blocks (on a FIFO, say) ends the test program instead of hanging it.
class HangGuard {
public:
    // Unless it is handled, SIGALRM ends the process, here after 20 seconds; the destructor
    // cancels it. A process has one alarm, so a second guard inside the life of the first would
    // replace its time limit.
    HangGuard() { ::alarm(20); }
    ~HangGuard() { ::alarm(0); }
};

// dir has to stay the first member: sound and wmo are initialised from it, and members are built
// in the order of declaration. It is also destroyed last, after the lists and the log.
struct Lesson {
    TempDir dir;
    std::string sound = dir.file("story.mp3");
    std::string wmo = dir.file("story.wmo");
    MemoList params, priorities;
    GroupList groups;
    MessageLog log;

    bool Read(int kind = 0) { return ReadMemoListFile(sound, kind, params, priorities, groups, log.sink()); }
    bool Save() { return SaveMemoListFile(sound, params, priorities, groups, log.sink()); }
    // Hands over the gathered lines and leaves the log empty, so each check sees the messages
    // since the last call. A bare call is used to throw them away.
    std::vector<std::string> Messages() { return std::exchange(log.lines, {}); }
};

TEST(MemoFileRead, ExampleFileGivesThreeParallelLists) {
    MemoLists lists;
    ASSERT_EQ(ParseMemoList(ReadFileBytes(TestDataPath("memo/two_memos.wmo")), lists),
              MemoFileParse::Ok);
    ASSERT_EQ(lists.params.size(), 2u);
    ASSERT_EQ(lists.priorities.size(), 2u);
    ASSERT_EQ(lists.groups.size(), 2u);
    EXPECT_EQ(lists.params[0]->m_text, "[SampleFreq]=44100[TotalLength]=176400[ExcutionSize]=88200");
    EXPECT_EQ(lists.params[1]->m_startBase, 88200);
    EXPECT_EQ(lists.params[1]->m_number, 1);
    EXPECT_EQ(lists.priorities[0]->m_text, "+");
    EXPECT_EQ(lists.priorities[0]->m_type, "0");
    EXPECT_EQ(lists.priorities[1]->m_type, "1");
    ASSERT_EQ(lists.groups[1]->size(), 2u);
    const CArchMemo& second = *(*lists.groups[1])[1];
    EXPECT_EQ((*lists.groups[1])[0]->m_text, "Tom\nsays hello.");
    EXPECT_EQ(second.m_text, "Second entry.");
    // m_number is the place of the memo in its list and m_entryNo the place within the group, both
    // counted from 0. Both entries of the second memo thus have m_number 1, with entry numbers 0
    // and 1.
    EXPECT_EQ(second.m_number, 1);
    EXPECT_EQ(second.m_entryNo, 1);
    EXPECT_EQ((*lists.groups[1])[0]->m_number, 1);
    EXPECT_EQ((*lists.groups[1])[0]->m_entryNo, 0);
}

TEST(MemoFileRead, RecordFieldsAndEscapes) {
    const std::string file =
        "Ver.1\n1\n" + Record("a&#xD;b&#xD;&#xD;", "t&#xD;u") + "dropped\n2\n-5\n7\n8\n9\n1.5\n-0.25\n" +
        "0\n";
    for (const std::string& bytes : {file, Crlf(file)}) {
        MemoLists lists;
        ASSERT_EQ(ParseMemoList(bytes, lists), MemoFileParse::Ok);
        EXPECT_EQ(lists.params[0]->m_text, "a\nb\n\n");
        EXPECT_EQ(lists.params[0]->m_type, "t\nu");
        const CArchMemo& priority = *lists.priorities[0];
        // The file says "dropped" here: the parser consumes a priority's text line but sets the
        // text to "+".
        EXPECT_EQ(priority.m_text, "+");
        EXPECT_EQ(priority.m_type, "2");
        EXPECT_EQ(priority.m_fileLong1, -5);
        EXPECT_EQ(priority.m_startBase, 7);
        EXPECT_EQ(priority.m_startOffset, 8);
        EXPECT_EQ(priority.m_fileLong4, 9);
        EXPECT_EQ(priority.m_fileReal1, 1.5f);
        EXPECT_EQ(priority.m_fileReal2, -0.25f);
        EXPECT_TRUE(lists.groups[0]->empty());
    }
}

TEST(MemoFileRead, EscapesAndWholeNumbersAtTheirEdges) {
    // Unescaping is one pass from left to right and its output is not looked at again. In
    // &#x&#xD;D; the inner escape becomes a line break, and the outer pieces, which would form an
    // escape if joined, stay plain text. Without its semicolon &#xD is plain text too.
    const struct {
        std::string text, unescaped;
    } texts[] = {{"&#xD;", "\n"},         {"&#x&#xD;D;", "&#x\nD;"}, {"&#xD", "&#xD"},
                 {"a&#xD;&#xD;b", "a\n\nb"}, {"&#xD;;&#xD;", "\n;\n"},    {"&&#xD;#xD;", "&\n#xD;"}};
    for (const auto& t : texts) {
        MemoLists lists;
        ASSERT_EQ(ParseMemoList(OneMemo("", t.text), lists), MemoFileParse::Ok) << t.text;
        EXPECT_EQ((*lists.groups[0])[0]->m_text, t.unescaped) << t.text;
    }
    // Lines are looked through many characters at a time: an escape at every place across those
    // steps, and an "&" of the next line close behind a line's end.
    for (std::size_t pad = 0; pad < 40; ++pad) {
        const std::string text = std::string(pad, 'a') + "&#xD;" + std::string(40 - pad, 'b');
        // The length runs from 0 to 17, so the escape at the start of the next line comes at
        // changing distances. A search that ran over the line end would find that escape and spoil
        // this text, which has none.
        const std::string shortText = std::string(pad % 18, 'c');
        const std::string file = "Ver. 2.51\n1\n" + Record(text, "&#xD;") + Record("+", "") + "1\n" +
                                 Record(shortText, "&#xD;x");
        for (const std::string& bytes : {file, Crlf(file)}) {
            MemoLists lists;
            ASSERT_EQ(ParseMemoList(bytes, lists), MemoFileParse::Ok) << pad;
            EXPECT_EQ(lists.params[0]->m_text, std::string(pad, 'a') + "\n" + std::string(40 - pad, 'b')) << pad;
            EXPECT_EQ(lists.params[0]->m_type, "\n") << pad;
            EXPECT_EQ((*lists.groups[0])[0]->m_text, shortText) << pad;
            EXPECT_EQ((*lists.groups[0])[0]->m_type, "\nx") << pad;
        }
    }
    // Values must fit 32 bits, and may have one sign and leading zeros. 0x, 0e1 and 0.5 break the
    // file although they start with a digit: the number ends after the 0, and what follows is no
    // white space and cannot begin the next whole number.
    const struct {
        const char* number;
        bool ok;
        int32_t value;
    } numbers[] = {{"2147483647", true, 2147483647},     {"-2147483648", true, -2147483647 - 1},
                   {"2147483648", false, 0},             {"-2147483649", false, 0},
                   {"00000000000000000000012", true, 12}, {"-0", true, 0},
                   {"+7", true, 7},                       {"+-7", false, 0},
                   {"-", false, 0},                       {"99999999999999999999999", false, 0},
                   {"0", true, 0},                        {"01", true, 1},
                   {"00", true, 0},                       {"0x", false, 0},
                   {"0e1", false, 0},                     {"0.5", false, 0}};
    for (const auto& n : numbers) {
        const std::string file = "Ver. 2.51\n1\n\n\n" + std::string(n.number) + "\n0\n0\n0\n0\n0\n" + Record("+", "") + "0\n";
        for (const std::string& bytes : {file, Crlf(file)}) {
            MemoLists lists;
            ASSERT_EQ(ParseMemoList(bytes, lists), n.ok ? MemoFileParse::Ok : MemoFileParse::Broken) << n.number;
            if (n.ok) {
                EXPECT_EQ(lists.params[0]->m_fileLong1, n.value) << n.number;
            }
        }
    }
}

// Reals as saved take a shorter road than the general parser; both must give the same float,
// rounding included, and whatever the short road does not take must still read as before.
TEST(MemoFileRead, RealsReadAsTheGeneralParserReadsThem) {
    const char* reals[] = {"0.000000", "-0.000000", "0.100000", "0.333333", "1.500000", "-0.250000",
                           "16.777216", "16777216.000000", "16777217.000000", "8388609.5", "0.0000000001",
                           "1.00000000001", "123456.789012", "3.4e38", "1e-45", "5.", ".5", "-.5", "0x1p3",
                           "inf", "-nan", "99999999999999999999999999999999999999999.0", "0.0000001",
                           "0.0000000", "00.000000", "0.000000e3", "0.000000E-2", "0.000000.", "0.000000x"};
    for (const char* real : reals) {
        SCOPED_TRACE(real);
        float expected = 0;
        const char* end = real + std::strlen(real);
        // The general parser is the yardstick. A text counts as readable only if it is in range
        // and used up to the last character: 0x1p3 stops after the 0, and the long row of nines
        // overflows a float, so both must break the file.
        const auto parsed = std::from_chars(real, end, expected, std::chars_format::general);
        const std::string file = "Ver. 2.51\n1\n\n\n0\n0\n0\n0\n" + std::string(real) + " 0\n" + Record("+", "") + "0\n";
        // A real followed by anything but blanks leaves the next number unreadable.
        const bool readable = parsed.ec == std::errc() && parsed.ptr == end;
        for (const std::string& bytes : {file, Crlf(file)}) {
            MemoLists lists;
            ASSERT_EQ(ParseMemoList(bytes, lists), readable ? MemoFileParse::Ok : MemoFileParse::Broken);
            if (!readable) continue;
            const float got = lists.params[0]->m_fileReal1;
            // NaN is unequal even to itself and needs its own check. The sign is compared apart
            // because -0.0 equals 0.0.
            if (std::isnan(expected)) {
                EXPECT_TRUE(std::isnan(got));
            } else {
                EXPECT_EQ(got, expected);
                EXPECT_EQ(std::signbit(got), std::signbit(expected));
            }
        }
    }
    // Saved reals of every size, in one list of many entries.
    std::string file = "Ver. 2.51\n1\n" + Record("", "") + Record("+", "") + "4000\n";
    std::vector<float> expected;
    std::uint32_t seed = 12345;
    for (int i = 0; i < 8000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        char text[64];
        // seed >> 8 leaves 24 bits, up to 16777215, which a float holds exactly; dividing by 10 to
        // the power of 0 to 8 then spreads the sizes. With an exponent of 8 the largest value,
        // 0.16777215, is printed as 0.167772.
        std::snprintf(text, sizeof text, "%f", static_cast<double>(seed >> 8) / std::pow(10.0, i % 9));
        float value = 0;
        std::from_chars(text, text + std::strlen(text), value, std::chars_format::general);
        expected.push_back(value);
        // Two rounds make one entry: an even i opens the record with empty text and type, four
        // zeros and its first real, and the odd i after it adds the second real. So 8000 reals
        // give 4000 entries, and real i belongs to entry i / 2.
        file += std::string(i % 2 ? "" : "\n\n0\n0\n0\n0\n") + text + "\n";
    }
    MemoLists lists;
    ASSERT_EQ(ParseMemoList(file, lists), MemoFileParse::Ok);
    ASSERT_EQ(lists.groups[0]->size(), 4000u);
    for (int i = 0; i < 8000; ++i) {
        const CArchMemo& entry = *(*lists.groups[0])[i / 2];
        ASSERT_EQ(i % 2 ? entry.m_fileReal2 : entry.m_fileReal1, expected[i]) << i;
    }
}

TEST(MemoFileRead, PriorityTypeTexts) {
    const struct {
        std::string type;
        int code;
    } cases[] = {{"", 0}, {"3", 0}, {"1x", 0}, {"1 ", 0}, {"  1", 1}, {"1", 1}, {"2", 2}, {"-1", 0}};
    for (const auto& c : cases) {
        MemoLists lists;
        ASSERT_EQ(ParseMemoList(OneMemo(c.type, "x"), lists), MemoFileParse::Ok) << c.type;
        // The type text is kept exactly as it was read, even when it stands for no known code.
        // Blanks before the digit do not matter, but one after it gives code 0.
        EXPECT_EQ(lists.priorities[0]->m_type, c.type);
        EXPECT_EQ(lists.priorities[0]->GetTypeCode(), c.code) << '"' << c.type << '"';
    }
}

TEST(MemoFileRead, ShapesOfWholeFiles) {
    const std::string good = OneMemo("1", "entry");
    const struct {
        const char* name;
        std::string bytes;
        MemoFileParse result;
        std::size_t memos;
    } cases[] = {
        {"no memos", "Ver. 2.51\n0\n", MemoFileParse::Ok, 0},
        {"negative count", "Ver. 2.51\n-3\n", MemoFileParse::Ok, 0},
        {"trailing text ignored", good + "rest\n", MemoFileParse::Ok, 1},
        {"version later in line", "xx Ver.\n0\n", MemoFileParse::Ok, 0},
        {"empty file", "", MemoFileParse::NoVersion, 0},
        {"no version", "Version 2\n0\n", MemoFileParse::NoVersion, 0},
        {"version past 19 characters", "0123456789012345678Ver.\n0\n", MemoFileParse::NoVersion, 0},
        {"count missing", "Ver. 2.51\n", MemoFileParse::Broken, 0},
        {"count garbled", "Ver. 2.51\ntwo\n", MemoFileParse::Broken, 0},
        {"count too large", "Ver. 2.51\n99999999999\n", MemoFileParse::Broken, 0},
        {"count beyond records", "Ver. 2.51\n2\n" + good.substr(12), MemoFileParse::Broken, 0},
        {"huge count", "Ver. 2.51\n2147483647\n" + good.substr(12), MemoFileParse::Broken, 0},
        {"cut in a text line", good.substr(0, good.size() - 30), MemoFileParse::Broken, 0},
        {"cut before last line break", good.substr(0, good.size() - 1), MemoFileParse::Ok, 1},
        {"cut before last number", good.substr(0, good.size() - 9), MemoFileParse::Broken, 0},
        {"number garbled", "Ver. 2.51\n1\n" + Record("p", "").replace(3, 1, "x"), MemoFileParse::Broken, 0},
        {"real garbled", "Ver. 2.51\n1\ntext\n\n0\n0\n0\n0\nabc\n0\n", MemoFileParse::Broken, 0},
        {"entry count garbled", "Ver. 2.51\n1\n" + Record("p", "") + Record("+", "") + "x\n",
         MemoFileParse::Broken, 0},
    };
    for (const auto& c : cases) {
        MemoLists lists;
        EXPECT_EQ(ParseMemoList(c.bytes, lists), c.result) << c.name;
        // A file that breaks off gives no partial result. With a count of 2 and a single set of
        // records the first memo was complete, and yet all three lists must be empty.
        EXPECT_EQ(lists.params.size(), c.memos) << c.name;
        EXPECT_EQ(lists.priorities.size(), c.memos) << c.name;
        EXPECT_EQ(lists.groups.size(), c.memos) << c.name;
    }
}

TEST(MemoFileRead, NumbersAfterATextLineOrBlanks) {
    // The first number of a record follows the type text's line directly; white space ahead of
    // any number is skipped whatever it is.
    const struct {
        // The six numbers of the params record, which follow the type "t". The values 05 and 012
        // are decimal in spite of the leading zero, giving 5 and 12.
        std::string numbers;
        MemoFileParse result;
        int32_t fileLong1, startBase;
        float fileReal1;
    } cases[] = {
        {"0\n0\n0\n0\n0.000000\n0.000000\n", MemoFileParse::Ok, 0, 0, 0.0f},
        {"00\n7\n0\n0\n0.000000\n0.000000\n", MemoFileParse::Ok, 0, 7, 0.0f},
        {"0 0 0 0 0.000000 0.000000\n", MemoFileParse::Ok, 0, 0, 0.0f},
        {"\r0\n\r\r\n0\n0\n0\n\t0.000000\n0.000000\n", MemoFileParse::Ok, 0, 0, 0.0f},
        {"\n\n05\n\v-0\n0\n0\n 0.000000\n0.000000\n", MemoFileParse::Ok, 5, 0, 0.0f},
        {"012\n0\n0\n0\n0.0000001\n0.000000\n", MemoFileParse::Ok, 12, 0, 1e-7f},
        {"0\n0\n0\n0\n0.000000e1\n0.000000\n", MemoFileParse::Ok, 0, 0, 0.0f},
        {"0x\n0\n0\n0\n0.000000\n0.000000\n", MemoFileParse::Broken, 0, 0, 0.0f},
        {"0\n0\n0\n0\n0.000000x\n0.000000\n", MemoFileParse::Broken, 0, 0, 0.0f},
    };
    for (const auto& c : cases) {
        const std::string file = "Ver. 2.51\n1\np\nt\n" + c.numbers + Record("+", "") + "0\n";
        for (const std::string& bytes : {file, Crlf(file)}) {
            MemoLists lists;
            ASSERT_EQ(ParseMemoList(bytes, lists), c.result) << c.numbers;
            if (c.result != MemoFileParse::Ok) continue;
            EXPECT_EQ(lists.params[0]->m_type, "t") << c.numbers;
            EXPECT_EQ(lists.params[0]->m_fileLong1, c.fileLong1) << c.numbers;
            EXPECT_EQ(lists.params[0]->m_startBase, c.startBase) << c.numbers;
            EXPECT_EQ(lists.params[0]->m_fileReal1, c.fileReal1) << c.numbers;
        }
    }
}

TEST(MemoFileRead, OneCharacterAfterANumberIsSkippedWhateverItIs) {
    // A blank after the count is taken for its line break: the text line comes out empty and the
    // following lines shift by one.
    MemoLists lists;
    // The file leaves out one line to make up for the shift: behind the skipped blank the rest of
    // the count line is the empty text, abc is the type, and the six numbers then stand in their
    // right places.
    std::string file = "Ver. 2.51\n1 \nabc\n0\n0\n0\n0\n0.0\n0.0\n" + Record("+", "") + "0\n";
    ASSERT_EQ(ParseMemoList(file, lists), MemoFileParse::Ok);
    EXPECT_EQ(lists.params[0]->m_text, "");
    EXPECT_EQ(lists.params[0]->m_type, "abc");
}

TEST(MemoFileRoundTrip, SavedFileReadsBackByteIdentical) {
    Lesson lesson;
    const std::string example = ReadFileBytes(TestDataPath("memo/two_memos.wmo"));
    const std::string sample = ReadFileBytes(SourcePath("samples/morning-walk.wmo"));
    // Lone CRs inside and at the end of the text test the line end rule: the last one is followed
    // by CR LF, and reading may take off just one CR, or the saved bytes would differ.
    const std::string odd = Crlf(OneMemo("2", "line one&#xD;line\rtwo\r"));
    for (const std::string& bytes : {example, sample, odd}) {
        WriteFileBytes(lesson.wmo, bytes);
        lesson.params.clear(), lesson.priorities.clear(), lesson.groups.clear();
        ASSERT_TRUE(lesson.Read());
        EXPECT_EQ(lesson.Messages(), std::vector<std::string>{lesson.wmo + " : memo list read."});
        ASSERT_TRUE(lesson.Save());
        EXPECT_EQ(lesson.Messages(), std::vector<std::string>{lesson.wmo + " memo list saved."});
        EXPECT_EQ(ReadFileBytes(lesson.wmo), bytes);
        EXPECT_EQ(FilesIn(lesson.dir.path()), std::set<std::string>{"story.wmo"}) << "a temporary file was left";
    }
}

TEST(MemoFileRoundTrip, WritesRealsWithSixDecimalsAndEscapesLineBreaks) {
    MemoList params, priorities;
    GroupList groups;
    auto memo = std::make_unique<CArchMemo>();
    memo->m_text = "a\nb";
    memo->m_type = "\n";
    memo->m_fileReal1 = 0.1f;
    memo->m_fileReal2 = 123456.5f;
    memo->m_fileLong1 = -2147483647 - 1;
    params.push_back(std::move(memo));
    priorities.push_back(std::make_unique<CArchMemo>());
    priorities[0]->m_text = "+";
    groups.push_back(std::make_unique<MemoGroup>());
    std::string text;
    ASSERT_TRUE(FormatMemoList(params, priorities, groups, text));
    EXPECT_EQ(text,
              "Ver. 2.51\n1\na&#xD;b\n&#xD;\n-2147483648\n0\n0\n0\n0.100000\n123456.500000\n" +
                  Record("+", "") + "0\n");
}

// Reals are written as "%f" writes them: across the float range, both signs, values that round
// up to the next whole number, exact halves of the last digit and values too large for a short cut.
TEST(MemoFileRoundTrip, RealsAreWrittenAsPrintfWritesThem) {
    // 0.0078125 is exactly 2 to the power of -7 and lies halfway between 0.007812 and 0.007813, so
    // it shows how ties are rounded. 0.9999996 has to carry into the whole part and become
    // 1.000000, and -1e-7 keeps its sign as -0.000000.
    std::vector<float> values = {0.0f, -0.0f, 1e-7f, -1e-7f, 4e-7f, 6e-7f, -6e-7f, 0.0078125f, -0.0078125f,
                                 0.9999996f, 999.9999995f, 1.5f, 1e9f, -1e9f, 9e8f, 1e10f, 3.4e38f, -3.4e38f,
                                 std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::infinity()};
    uint32_t bits = 12345;
    for (int i = 0; i < 20000; ++i) {
        bits = bits * 1664525u + 1013904223u;
        float v;
        // Copying the bits gives floats of widely different size and either sign, with NaN left
        // out. The value pushed after it lies between -10000 and 10000, so that ordinary sizes are
        // covered as well.
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isnan(v)) values.push_back(v);
        values.push_back(static_cast<float>(bits % 20000001) / 1000.0f - 10000.0f);
    }
    MemoList params, priorities;
    GroupList groups;
    for (float v : values) {
        params.push_back(std::make_unique<CArchMemo>());
        params.back()->m_fileReal1 = v;
        priorities.push_back(std::make_unique<CArchMemo>());
        groups.push_back(std::make_unique<MemoGroup>());
    }
    std::string text;
    ASSERT_TRUE(FormatMemoList(params, priorities, groups, text));
    std::string expected = "Ver. 2.51\n" + std::to_string(values.size()) + "\n";
    for (float v : values) {
        char real[400];
        std::snprintf(real, sizeof real, "%f", static_cast<double>(v));
        // The priority's text line is empty here and not "+": the formatter writes the text the
        // memo holds, and it is the parser that puts the "+" in.
        expected += "\n\n0\n0\n0\n0\n" + std::string(real) + "\n0.000000\n" + Record("", "") + "0\n";
    }
    // Where the texts part, rather than both megabytes.
    auto firstDifference = [](const std::string& a, const std::string& b) {
        // The comparison stops at the length of the shorter text, so at can equal one of the
        // sizes. from is never beyond at, which keeps both substr calls within their strings.
        const size_t at = static_cast<size_t>(std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()), b.begin()).first - a.begin());
        if (at == a.size() && at == b.size()) return std::string();
        const size_t from = at < 40 ? 0 : at - 40;
        return "at " + std::to_string(at) + ": \"" + a.substr(from, 80) + "\" against \"" + b.substr(from, 80) + "\"";
    };
    EXPECT_EQ(firstDifference(text, expected), "");

    // Saved, the same text with CR LF, though it is written in several blocks.
    Lesson lesson;
    lesson.params = std::move(params), lesson.priorities = std::move(priorities), lesson.groups = std::move(groups);
    ASSERT_TRUE(lesson.Save());
    EXPECT_EQ(firstDifference(ReadFileBytes(lesson.wmo), Crlf(expected)), "");
}

TEST(MemoFileLesson, ChoosesFileByKindAndStem) {
    Lesson lesson;
    WriteFileBytes(lesson.dir.file("story.txt"), OneMemo("2", "from txt"));
    // With kind 0 and no story.wmo the .txt is taken instead; kind 1, tried below, wants the .wmo
    // and fails.
    ASSERT_TRUE(lesson.Read(0));
    EXPECT_EQ((*lesson.groups[0])[0]->m_text, "from txt");
    EXPECT_EQ(lesson.Messages(), std::vector<std::string>{lesson.dir.file("story.txt") + " : memo list read."});

    MemoList p, q;
    GroupList g;
    // Separate lists take the failing reads, so that the lesson's own, which are saved below, keep
    // what was read from the .txt.
    EXPECT_FALSE(ReadMemoListFile(lesson.sound, 1, p, q, g, lesson.log.sink()));
    EXPECT_EQ(lesson.Messages(), std::vector<std::string>{"memo list read failed."});

    // The first priority change turns the import into the lesson's own memo list.
    ASSERT_TRUE(lesson.Save());
    EXPECT_EQ(ReadFileBytes(lesson.wmo), Crlf(OneMemo("2", "from txt")));
    lesson.Messages();

    EXPECT_FALSE(ReadMemoListFile(lesson.dir.file("story.wav"), 0, p, q, g, lesson.log.sink()));
    EXPECT_FALSE(SaveMemoListFile(lesson.dir.file("story.wav"), lesson.params, lesson.priorities,
                                  lesson.groups, lesson.log.sink()));
    EXPECT_EQ(lesson.Messages(), (std::vector<std::string>{"ext name not .wav", "ext name not .wav"}));
}

TEST(MemoFileLesson, UpperCaseMp3SavesTheFileItRead) {
    Lesson lesson;
    WriteFileBytes(lesson.wmo, Crlf(OneMemo("0", "x")));
    lesson.sound = lesson.dir.file("story.MP3");
    ASSERT_TRUE(lesson.Read(0));
    lesson.priorities[0]->SetTypeCode(1);
    ASSERT_TRUE(lesson.Save());
    EXPECT_EQ(ReadFileBytes(lesson.wmo), Crlf(OneMemo("1", "x")));
}

// Only a regular file is read as a memo list: a FIFO named like it would block the window.
TEST(MemoFileLesson, MemoListThatIsNotARegularFileIsNotRead) {
    Lesson lesson;
    ASSERT_EQ(::mkfifo(lesson.wmo.c_str(), 0644), 0);
    // Opening a FIFO for reading normally waits until someone opens it for writing, and here no
    // one does. The guard turns such a wait into a failed run.
    HangGuard guard;
    EXPECT_FALSE(lesson.Read(1));
    EXPECT_EQ(lesson.Messages(), std::vector<std::string>{"memo list read failed."});
    // With kind 0 the FIFO is passed over and the search goes on to the .txt.
    WriteFileBytes(lesson.dir.file("story.txt"), OneMemo("2", "from txt"));
    ASSERT_TRUE(lesson.Read(0));
    EXPECT_EQ(lesson.Messages(), std::vector<std::string>{lesson.dir.file("story.txt") + " : memo list read."});
}

TEST(MemoFileLesson, RefusedFileLeavesListsEmpty) {
    Lesson lesson;
    // 40 characters end inside the params record: 11 for the version line, 3 for the count, 20 for
    // the text, 2 for the empty type, 3 for the first number, and the single digit of the second.
    const std::string cut = Crlf(OneMemo("0", "x")).substr(0, 40);
    for (const std::string& bytes : {cut, std::string("no version\r\n0\r\n")}) {
        WriteFileBytes(lesson.wmo, bytes);
        EXPECT_FALSE(lesson.Read(1));
        EXPECT_EQ(lesson.Messages(), std::vector<std::string>{"memo list uncorrect ( internal error )."});
        EXPECT_TRUE(lesson.params.empty() && lesson.priorities.empty() && lesson.groups.empty());
        EXPECT_EQ(ReadFileBytes(lesson.wmo), bytes);
    }
}

// Without a ".wmo", a ".txt" is read as the memo list only when it is one: a transcript named
// like the recording is no memo list ("read failed", as for none), while a memo list that is
// damaged keeps its own message. A ".wmo" is always taken as a memo list.
TEST(MemoFileLesson, TxtThatIsNoMemoListReadsAsNone) {
    // In the third row other text stands ahead of the version, in the fifth just a byte order mark
    // and a line break. The first of these counts as no memo list, the second as a damaged one.
    const std::string failed = "memo list read failed.", damaged = "memo list uncorrect ( internal error ).";
    const struct {
        const char* name;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"story.txt", "Good morning. Tom walks to the station.\r\nHe sings.\r\n", failed},
        {"story.txt", "", failed},
        {"story.txt", "\r\n\t\r\nno version here\r\nVer. 2.51\r\n", failed},
        {"story.txt", Crlf(OneMemo("0", "x")).substr(0, 40), damaged},
        {"story.txt", "\xEF\xBB\xBF\r\nVer. 2.51\r\n0\r\n", damaged},  // the version on a later line
        {"story.wmo", "Good morning. Tom walks to the station.\r\n", damaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.bytes);
        Lesson lesson;
        WriteFileBytes(lesson.dir.file(c.name), c.bytes);
        EXPECT_FALSE(lesson.Read(0));
        EXPECT_EQ(lesson.Messages(), std::vector<std::string>{c.message});
    }
}

// Whatever ParseMemoList takes counts as a memo list; the fuzz harness holds it to that too.
TEST(MemoFileRead, EveryFileThatParsesLooksLikeAMemoList) {
    const std::string version = "Ver. 2.51\n";
    for (const std::string& bytes : {version + "0\n", std::string("xVer.\r\n0\r\n"), Crlf(OneMemo("1", "x")),
                                     ReadFileBytes(TestDataPath("memo/two_memos.wmo"))}) {
        SCOPED_TRACE(bytes);
        MemoLists lists;
        ASSERT_EQ(ParseMemoList(bytes, lists), MemoFileParse::Ok);
        // LooksLikeMemoList may accept more than the parser but must not accept less. It therefore
        // has to allow a version that does not start the line, as in xVer.
        EXPECT_TRUE(LooksLikeMemoList(bytes));
    }
}

// Starts each save test from a list that exists on disk with type 0 and is changed in memory to
// type 2. A file equal to original was thus left alone, and one with type 2 was saved. The message
// of the first read is dropped so that tests see the messages of their own saves.
class MemoFileSaveFailure : public ::testing::Test {
protected:
    void SetUp() override {
        original = Crlf(OneMemo("0", "kept"));
        WriteFileBytes(lesson.wmo, original);
        ASSERT_TRUE(lesson.Read());
        lesson.priorities[0]->SetTypeCode(2);
        lesson.Messages();
    }
    Lesson lesson;
    std::string original;
};

TEST_F(MemoFileSaveFailure, MemoListFileIsADirectory) {
    // A directory cannot be replaced by a regular file, so the save fails with the temporary file
    // already complete.
    std::filesystem::remove(lesson.wmo);
    std::filesystem::create_directory(lesson.wmo);
    EXPECT_FALSE(lesson.Save());
    const std::vector<std::string> messages = lesson.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "memo list save failed.");
    // The new list is kept in its temporary file, a hidden one beside the memo list, which the
    // message names.
    const std::string head = "save " + lesson.dir.path() + "/.", tail = " , temporary";
    ASSERT_EQ(messages[1].compare(0, head.size(), head), 0) << messages[1];
    // The length is checked first because the substr calls below subtract from it; with a shorter
    // message the unsigned result would wrap.
    ASSERT_GT(messages[1].size(), head.size() + tail.size());
    ASSERT_EQ(messages[1].substr(messages[1].size() - tail.size()), tail);
    const std::string temporary = messages[1].substr(5, messages[1].size() - 5 - tail.size());
    EXPECT_TRUE(std::filesystem::is_directory(lesson.wmo));
    EXPECT_EQ(ReadFileBytes(temporary), Crlf(OneMemo("2", "kept")));
}

TEST_F(MemoFileSaveFailure, TemporaryCannotBeCreated) {
    // With no file descriptor left no temporary file can be opened.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // dup returns the lowest free descriptor. Used as the soft limit it forbids that number and
    // those above: if 3 is the lowest free one, only 0 to 2 are allowed and the next open fails.
    // Descriptors that are already open are not affected.
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    const bool savedList = lesson.Save();
    // The limit goes back up before anything is checked, since reading the file and listing the
    // folder need descriptors again. The hard limit was not lowered, so this is permitted.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_FALSE(savedList);
    EXPECT_EQ(lesson.Messages(), std::vector<std::string>{"memo list save failed."});
    EXPECT_EQ(ReadFileBytes(lesson.wmo), original);
    EXPECT_EQ(FilesIn(lesson.dir.path()), std::set<std::string>{"story.wmo"});
}

// Whatever lies beside the memo list, under the name a save once used for its temporary file or
// any other, is left alone: another lesson's memo list, a link and its target, a FIFO.
TEST_F(MemoFileSaveFailure, SaveWritesNothingButTheMemoListFile) {
    TempDir elsewhere;
    const std::string victim = elsewhere.file("victim.txt");
    const std::string neighbour = lesson.dir.file("story-0.wmo");  // the lesson "story-0"
    const struct {
        const char* name;
        void (*place)(const std::string& at, const std::string& victim);
    } cases[] = {
        {"another lesson's memo list", [](const std::string& at, const std::string&) { WriteFileBytes(at, "theirs"); }},
        {"link to a file", [](const std::string& at, const std::string& v) { ::symlink(v.c_str(), at.c_str()); }},
        {"dangling link", [](const std::string& at, const std::string& v) {
             ::symlink((v + ".new").c_str(), at.c_str());
         }},
        {"FIFO", [](const std::string& at, const std::string&) { ::mkfifo(at.c_str(), 0644); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(victim, "victim");
        c.place(neighbour, victim);
        // Taken after the neighbour is placed, so it holds both names, and equality later means no
        // name was added or removed.
        const auto before = FilesIn(lesson.dir.path());
        {
            HangGuard guard;
            ASSERT_TRUE(lesson.Save()) << testing::PrintToString(lesson.Messages());
        }
        EXPECT_EQ(lesson.Messages(), std::vector<std::string>{lesson.wmo + " memo list saved."});
        EXPECT_EQ(ReadFileBytes(lesson.wmo), Crlf(OneMemo("2", "kept")));
        // symlink_status looks at the entry itself; status would follow a link and report its
        // target as a regular file.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(lesson.wmo)));
        EXPECT_EQ(FilesIn(lesson.dir.path()), before);
        // The dangling link points to victim.txt.new. A save that wrote through the link would
        // create that file here.
        EXPECT_EQ(FilesIn(elsewhere.path()), std::set<std::string>{"victim.txt"});
        EXPECT_EQ(ReadFileBytes(victim), "victim");
        std::filesystem::remove(neighbour);
    }
    EXPECT_EQ(ReadFileBytes(lesson.dir.file("story.wmo")), Crlf(OneMemo("2", "kept")));
}

// The saved file keeps the permissions the user gave it; one without write permission, or one
// that is not a regular file, is not replaced.
TEST_F(MemoFileSaveFailure, PermissionsAreKeptAndAReadOnlyListIsNotReplaced) {
    const struct {
        mode_t mode;
        bool saved;
    } cases[] = {{0600, true}, {0640, true}, {0664, true}, {0444, false}, {0400, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        WriteFileBytes(lesson.wmo, original);
        ASSERT_EQ(::chmod(lesson.wmo.c_str(), c.mode), 0);
        EXPECT_EQ(lesson.Save(), c.saved);
        EXPECT_EQ(lesson.Messages(), std::vector<std::string>{c.saved ? lesson.wmo + " memo list saved."
                                                                       : "memo list save failed."});
        EXPECT_EQ(ReadFileBytes(lesson.wmo), c.saved ? Crlf(OneMemo("2", "kept")) : original);
        struct stat info {};
        ASSERT_EQ(::stat(lesson.wmo.c_str(), &info), 0);
        // The mask drops the file type bits and leaves the permission bits, with the set-id and
        // sticky bits.
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        EXPECT_EQ(FilesIn(lesson.dir.path()), std::set<std::string>{"story.wmo"});
    }
    std::filesystem::remove(lesson.wmo);
    ASSERT_EQ(::mkfifo(lesson.wmo.c_str(), 0644), 0);
    HangGuard guard;
    EXPECT_FALSE(lesson.Save());
    EXPECT_EQ(lesson.Messages(), std::vector<std::string>{"memo list save failed."});
    EXPECT_EQ(FilesIn(lesson.dir.path()), std::set<std::string>{"story.wmo"});
}

// Two readers open on the same lesson save it again and again, and one is killed at some point:
// the memo list file is always one of the two lists, whole.
TEST(MemoFileSave, TwoReadersSavingTheSameLessonNeverMixTheirLists) {
    Lesson lesson;
    // The two lists get entries of different text and length, so a file put together from parts of
    // both would match neither.
    std::string mine = "Ver. 2.51\n400\n", theirs = mine;
    for (int n = 0; n < 400; ++n) {
        const std::string block = Record("[SampleFreq]=44100", "") + Record("+", "0") + "1\n";
        mine += block + Record("mine " + std::string(200, 'm'), "");
        theirs += block + Record("theirs " + std::string(300, 't'), "");
    }
    MemoLists mineLists, theirLists;
    ASSERT_EQ(ParseMemoList(mine, mineLists), MemoFileParse::Ok);
    ASSERT_EQ(ParseMemoList(theirs, theirLists), MemoFileParse::Ok);
    WriteFileBytes(lesson.wmo, Crlf(mine));

    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    // The child never leaves this loop, so it does not go on to the parent's checks or the
    // remaining tests; SIGKILL ends it, perhaps in the middle of a save.
    if (other == 0) {
        const MessageSink quiet = [](const std::string&) {};
        for (;;) SaveMemoListFile(lesson.sound, theirLists.params, theirLists.priorities, theirLists.groups, quiet);
    }
    int mixed = 0;
    for (int round = 0; round < 150; ++round) {
        // For 100 rounds both processes save; then the child is killed and reaped, and 50 rounds
        // follow in which only this process writes.
        if (round == 100) {
            ::kill(other, SIGKILL);
            ::waitpid(other, nullptr, 0);
        }
        SaveMemoListFile(lesson.sound, mineLists.params, mineLists.priorities, mineLists.groups, lesson.log.sink());
        const std::string now = ReadFileBytes(lesson.wmo);
        // The comparison is a bool and adds 1 for a file that is neither list. Between the save
        // above and this read the child may have saved too, so its list is as valid as ours.
        mixed += now != Crlf(mine) && now != Crlf(theirs);
    }
    if (::kill(other, 0) == 0) {
        ::kill(other, SIGKILL);
        ::waitpid(other, nullptr, 0);
    }
    EXPECT_EQ(mixed, 0);
    // The child was gone during the last rounds, so the last list written must be this process's
    // own.
    EXPECT_EQ(ReadFileBytes(lesson.wmo), Crlf(mine));
}

TEST_F(MemoFileSaveFailure, ReadOnlyFolder) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    ::chmod(lesson.dir.path().c_str(), 0555);
    // The list file itself is writable, but the temporary file needs a new entry in the folder,
    // which mode 0555 forbids.
    EXPECT_FALSE(lesson.Save());
    ::chmod(lesson.dir.path().c_str(), 0755);
    EXPECT_EQ(lesson.Messages(), std::vector<std::string>{"memo list save failed."});
    EXPECT_EQ(ReadFileBytes(lesson.wmo), original);
}

TEST_F(MemoFileSaveFailure, DamagedOrUnequalLists) {
    // A null entry makes the list damaged. It is taken out again so that the second save is
    // refused for its unequal lengths alone, two groups against one params and one priority.
    lesson.groups[0]->push_back(nullptr);
    EXPECT_FALSE(lesson.Save());
    lesson.groups[0]->pop_back();
    lesson.groups.push_back(std::make_unique<MemoGroup>());
    EXPECT_FALSE(lesson.Save());
    EXPECT_EQ(lesson.Messages(), (std::vector<std::string>{"memo list wrong, quit to save.",
                                                           "memo list wrong, quit to save."}));
    EXPECT_EQ(ReadFileBytes(lesson.wmo), original);
}

}  // namespace
