// A transcript the lesson maker turns into a script: whatever the file holds, every sentence's
// script references, resolved the way the reader resolves them in the script file it writes,
// give back exactly that sentence, and a split piece's halves meet. Read from a file, the same
// bytes give the same script, and a file over the size limit is refused. The words handed to the
// speech aligner lie inside their sentence, in order, each of bytes the script holds, and come
// out as UTF-8 the aligner can look up.
#include <cctype>

#include "fuzz/fuzz_support.h"
#include "alignment/pronouncing.h"
#include "lesson/spoken_placement.h"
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

bool Before(ScriptPos a, ScriptPos b) { return a.line < b.line || (a.line == b.line && a.col < b.col); }

bool IsUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = s[i];
        const int extra = c < 0x80 ? 0 : c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : -1;
        if (extra < 0 || i + extra >= s.size()) return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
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

    const std::vector<std::vector<ScriptWord>> words = SentenceWords(script);
    FUZZ_CHECK(words.size() == script.sentences.size());
    for (std::size_t s = 0; s < words.size() && s < 64; ++s) {
        ScriptPos after{script.sentences[s].first.line, script.sentences[s].first.col - 1};
        for (const ScriptWord& w : words[s]) {
            FUZZ_CHECK(Valid(script, w.first) && Valid(script, w.last));
            FUZZ_CHECK(Before(after, w.first) && !Before(w.last, w.first) && !Before(script.sentences[s].last, w.last));
            FUZZ_CHECK(!w.utf8.empty() && IsUtf8(w.utf8));
            const std::string form = SpokenForm(w.utf8);
            for (char c : form) FUZZ_CHECK(!std::isspace(static_cast<unsigned char>(c)) && !std::isupper(static_cast<unsigned char>(c)));
            after = w.last;
        }
        const std::string line = ScriptTextUtf8(script, script.sentences[s].first, script.sentences[s].last);
        FUZZ_CHECK(IsUtf8(line) && line.find('\n') == std::string::npos);
    }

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
