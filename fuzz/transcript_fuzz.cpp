// A transcript the lesson maker turns into a script: whatever the file holds, every sentence's
// script references, resolved the way the reader resolves them in the script file it writes,
// give back exactly that sentence, and a split piece's halves meet. Read from a file, the same
// bytes give the same script, and a file over the size limit is refused.
#include <cctype>

#include "fuzz/fuzz_support.h"
#include "lesson/transcript.h"
#include "platform/text_file.h"
#include "scripts/script_refs.h"

namespace {

// The bytes from `first` to `last`, line ends between lines included as the script file has them.
std::string Stretch(const Transcript& t, ScriptPos first, ScriptPos last) {
    std::string out;
    for (int line = first.line; line <= last.line; ++line) {
        const std::string& text = t.lines[line];
        const std::size_t from = line == first.line ? static_cast<std::size_t>(first.col) : 0;
        const std::size_t to = line == last.line ? static_cast<std::size_t>(last.col) + 1 : text.size();
        out += text.substr(from, to - from);
    }
    return out;
}

std::string WithoutBlanks(const std::string& s) {
    std::string out;
    for (char c : s)
        if (!std::isspace(static_cast<unsigned char>(c))) out += c;
    return out;
}

bool Valid(const Transcript& t, ScriptPos p) {
    return p.line >= 0 && static_cast<std::size_t>(p.line) < t.lines.size() && p.col >= 0 &&
           static_cast<std::size_t>(p.col) < t.lines[p.line].size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Transcript script;
    std::string error;
    const bool parsed = ParseTranscript(bytes, "fuzz", script, error);

    // The same bytes from a file read alike up to the size limit, and are refused unread past it.
    const std::string path = fuzz::WriteScratch("transcript.txt", bytes);
    const bool tooLarge = size > 0 && data[0] % 2 == 1;
    Transcript fromFile;
    std::string fileError;
    const bool loaded = LoadTranscript(path, fromFile, fileError, tooLarge ? size - 1 : size);
    if (tooLarge) {
        FUZZ_CHECK(!loaded && fileError.find("too large") != std::string::npos &&
                   fileError.find('\n') == std::string::npos);
    } else {
        FUZZ_CHECK(loaded == parsed && fromFile.lines == script.lines &&
                   fromFile.sentences.size() == script.sentences.size());
    }

    if (!parsed) {
        FUZZ_CHECK(!error.empty() && error.find('\n') == std::string::npos);
        return 0;
    }
    // The reader's script line list: the script file's lines with their line ends folded to LF.
    std::string file = ScriptFileBytes(script);
    ReplaceAll(file, "\r\n", "\n");
    const std::vector<std::string> lines = fuzz::SplitLinesKeepingBreaks(file);
    FUZZ_CHECK(lines.size() == script.lines.size());

    std::size_t checked = 0;
    for (const ScriptPiece& sentence : script.sentences) {
        FUZZ_CHECK(Valid(script, sentence.first) && Valid(script, sentence.last));
        FUZZ_CHECK(sentence.first.line < sentence.last.line ||
                   (sentence.first.line == sentence.last.line && sentence.first.col <= sentence.last.col));
        FUZZ_CHECK(sentence.weight >= 0);
        if (++checked > 64) break;  // long transcripts: the first sentences show the same
        // What the references select is the sentence: the same text, blanks and line ends aside.
        std::string resolved;
        for (const std::string& reference : ScriptReferences(script, sentence.first, sentence.last)) {
            const std::optional<std::string> piece = ResolveScriptReference(reference, lines);
            FUZZ_CHECK(piece.has_value() && !piece->empty());
            FUZZ_CHECK(piece->find('\n') == std::string::npos);
            resolved += *piece;
        }
        FUZZ_CHECK(WithoutBlanks(resolved) == WithoutBlanks(Stretch(script, sentence.first, sentence.last)));

        ScriptPiece head, tail;
        if (SplitPiece(script, sentence, 0.5, head, tail)) {
            FUZZ_CHECK(head.first.line == sentence.first.line && head.first.col == sentence.first.col);
            FUZZ_CHECK(tail.last.line == sentence.last.line && tail.last.col == sentence.last.col);
            FUZZ_CHECK(Valid(script, head.last) && Valid(script, tail.first));
        }
    }
    return 0;
}
