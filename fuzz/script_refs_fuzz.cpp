// References from memo entries into the script ("[EslScript]=line first last"). Input: the entry
// text up to a NUL, then the script whose lines it points into.
#include "fuzz/fuzz_support.h"
#include "scripts/script_refs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::InputCursor in(data, size);
    const std::string entry = in.Piece();
    const std::vector<std::string> lines = fuzz::SplitLinesKeepingBreaks(in.Rest());

    for (const std::string& piece : SplitAtBlanks(entry)) FUZZ_CHECK(!piece.empty() && piece.find(' ') == std::string::npos);

    const std::optional<std::string> excerpt = ResolveScriptReference(entry, lines);
    if (excerpt) {
        FUZZ_CHECK(entry.find(kScriptReferenceKey) != std::string::npos);
        // The excerpt is a piece of one line of the script.
        bool inALine = false;
        for (const std::string& line : lines)
            if (line.find(*excerpt) != std::string::npos) inALine = true;
        FUZZ_CHECK(inALine);
    }
    FUZZ_CHECK(ScriptExcerpt(entry, lines) == excerpt.value_or(std::string()));
    std::string shown = "x";
    AppendScriptExcerptTo(entry, lines, shown);
    FUZZ_CHECK(excerpt ? shown.size() > 1 : shown == "x");
    FUZZ_CHECK(shown.find('\n') == std::string::npos);
    return 0;
}
