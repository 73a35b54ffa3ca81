// Subtitles the lesson maker takes as a transcript: whatever the file holds, the cues come in
// time order with clean one-line texts, and the script made of them has one sentence a line,
// each with a time inside the cues' span.
#include <cmath>

#include "fuzz/fuzz_support.h"
#include "lesson/subtitles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    (void)LooksLikeSubtitles(bytes);
    std::vector<SubtitleCue> cues;
    std::string error;
    if (!ParseSubtitles(bytes, "fuzz", cues, error)) {
        FUZZ_CHECK(!error.empty() && error.find('\n') == std::string::npos);
        return 0;
    }
    FUZZ_CHECK(!cues.empty());
    double first = cues[0].start, last = 0;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        const SubtitleCue& c = cues[i];
        FUZZ_CHECK(std::isfinite(c.start) && c.start >= 0 && c.end >= c.start);
        FUZZ_CHECK(i == 0 || cues[i - 1].start <= c.start);
        FUZZ_CHECK(c.text.find('\n') == std::string::npos && c.text.find('\r') == std::string::npos);
        FUZZ_CHECK(c.text.empty() || (c.text.front() != ' ' && c.text.back() != ' '));
        last = std::max(last, c.end);
    }
    Transcript script;
    if (!SubtitleTranscript(cues, "fuzz", script, error)) {
        FUZZ_CHECK(!error.empty() && error.find('\n') == std::string::npos);
        return 0;
    }
    FUZZ_CHECK(script.sentences.size() == script.lines.size());
    for (std::size_t s = 0; s < script.sentences.size(); ++s) {
        const ScriptPiece& p = script.sentences[s];
        FUZZ_CHECK(p.first.line == static_cast<int>(s) && p.last.line == static_cast<int>(s));
        FUZZ_CHECK(p.first.col == 0 && p.last.col == static_cast<int>(script.lines[s].size()) - 1);
        FUZZ_CHECK(p.from >= first && p.from <= p.to && p.to <= last);
    }
    return 0;
}
