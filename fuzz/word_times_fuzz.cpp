// The word times file beside a lesson, against a memo and a check. Input pieces, NUL-separated:
// the memo's start and length (4 bytes each), the script, the typed text, then the file.
// Whatever the file holds, every word kept is a line of it that reads back the same, the spans
// found lie in the file, and the keys and lookups stay within the memo's words.
#include <algorithm>

#include "fuzz/fuzz_support.h"
#include "listening/dictation.h"
#include "words/word_study.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::InputCursor in(data, size);
    const int64_t memoStart = in.Int32();
    const int64_t memoSamples = in.Int32();
    std::string script = in.Piece();
    const std::string typed = in.Piece();
    const std::string file = in.Rest();

    const std::vector<TimedWord> words = ParseWordTimes(file);
    for (size_t i = 0; i < words.size(); ++i) {
        const TimedWord& w = words[i];
        FUZZ_CHECK(w.start >= 0 && w.end >= w.start && !w.text.empty());
        FUZZ_CHECK(w.text.find('\n') == std::string::npos && w.text.front() != ' ' && w.text.back() != ' ');
        FUZZ_CHECK(i == 0 || words[i - 1].start <= w.start);
        const std::vector<TimedWord> again =
            ParseWordTimes(std::to_string(w.start) + " " + std::to_string(w.end) + " " + w.text + "\n");
        FUZZ_CHECK(again.size() == 1 && again[0].text == w.text);
    }

    WordStudy study;
    study.SetWordTimes(words);
    study.ShowMemo(memoStart, memoSamples, SplitWords(script));
    std::vector<bool> missed;
    if (!CheckDictationText(script, typed, &missed)) return 0;
    FUZZ_CHECK(static_cast<int>(missed.size()) == study.ScriptWords());
    const int count = study.Checked(missed);
    const std::vector<SampleSpan> spans = study.MissedSpans();
    FUZZ_CHECK(static_cast<int>(spans.size()) == count);
    auto inFile = [&](const SampleSpan& s) {
        return std::any_of(words.begin(), words.end(), [&](const TimedWord& w) { return w.start == s.start && w.end == s.end; });
    };
    for (const SampleSpan& s : spans) FUZZ_CHECK(inFile(s));
    for (int press = 0; press < count + 1; ++press) {
        const std::optional<SampleSpan> next = study.NextMissed();
        FUZZ_CHECK(next.has_value() == (count > 0));
        if (next) FUZZ_CHECK(inFile(*next));
    }
    if (const auto run = study.FirstMissedRun()) FUZZ_CHECK(count > 0 && run->start <= run->end);
    for (const TimedWord& w : words) {
        const int at = study.WordAt(w.start);
        FUZZ_CHECK(at >= -1 && at < study.ScriptWords());
        if (at >= 0) FUZZ_CHECK(study.PlayWord(at).has_value());
    }
    return 0;
}
