// The seven filters that cut a downloaded script page down to the script, fed through the line
// reader as the script routine feeds them. Input: a byte that picks the filter and the lesson
// name's date (the St filter keeps anchors on some weeks), then the page.
#include "fuzz/fuzz_support.h"
#include "platform/text_file.h"
#include "scripts/script_filters.h"
#include "scripts/script_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::InputCursor in(data, size);
    const uint8_t pick = in.Byte();
    // Each filter with the line buffer its source reads with.
    std::vector<const ScriptSource*> filtered;
    for (const ScriptSource& s : ScriptSources())
        if (s.filter != FilterKind::None) filtered.push_back(&s);
    const ScriptSource& source = *filtered[pick % filtered.size()];
    const std::string base = fuzz::ScratchDir() + ((pick & 0x80) ? "/st-20100521" : "/lesson");

    const std::string page = fuzz::WriteScratch("page.txt", in.Rest());
    const std::string script = fuzz::ScratchDir() + "/script.txt";
    {
        TextLineReader reader(page);
        TextFileWriter writer(script);
        FUZZ_CHECK(reader.isOpen() && writer.isOpen());
        FUZZ_CHECK(FilterLines(source.filter, base, reader, source.lineBuffer, writer));
        FUZZ_CHECK(writer.close());
    }

    // The building blocks on their own, with the line as one piece.
    const std::string line = fuzz::InputCursor(data, size).Rest();
    for (bool throughLineEnd : {false, true}) {
        std::string stripped = line;
        StripTags(stripped, "<a href=", throughLineEnd);
        FUZZ_CHECK(stripped.size() <= line.size() + 1);
        FUZZ_CHECK(stripped.find("<a href=") == std::string::npos);
    }
    return 0;
}
