/*
 * Cuts a code page 932 script into words, has the aligner find them in the recording, and carries
 * the times back to the script's byte positions. SentenceWords sets the numbering the rest relies
 * on: sentence s and word w of its result are sentence s and word w of the job, so PlaceTranscript
 * can look positions up again from the aligner's answer. Heard words end up in order and without
 * overlap, in samples at the recording's rate, and a sentence with no heard word is listed as
 * unspoken.
 */
#include "lesson/spoken_placement.h"

#include <algorithm>
#include <cctype>
#include <thread>

#include "alignment/aligner.h"
#include "platform/code_page.h"

namespace {

// `len` receives the size of the character at `col`, so that the caller steps over whole
// characters and does not test a trail byte on its own.
bool IsSpaceAt(const std::string& line, size_t col, size_t& len) {
    const unsigned char c = line[col];
    if (Cp932CharLength(line, col) == 2) {
        len = 2;
        return c == 0x81 && static_cast<unsigned char>(line[col + 1]) == 0x40;
    }
    len = 1;
    return std::isspace(c) != 0;
}

// Multiplies before dividing, so that whole seconds are not all that survives: with kAlignRate at
// 16000, sample 8000 becomes 22050 at 44100 Hz.
int64_t ToRate(int64_t at16k, long rate, int64_t total) {
    return std::min(total, at16k * rate / kAlignRate);
}

}  // namespace

std::vector<std::vector<ScriptWord>> SentenceWords(const Transcript& script) {
    std::vector<std::vector<ScriptWord>> out;
    for (const ScriptPiece& piece : script.sentences) {
        std::vector<ScriptWord> words;
        for (int l = piece.first.line; l <= piece.last.line && l < static_cast<int>(script.lines.size()); ++l) {
            const std::string& line = script.lines[l];
            const size_t from = l == piece.first.line ? piece.first.col : 0;
            const size_t to = l == piece.last.line ? std::min<size_t>(piece.last.col + 1, line.size()) : line.size();
            // Starts afresh on each line: a line break ends a word even with no space there, so a
            // word lies within one line.
            bool inWord = false;
            for (size_t c = from; c < to;) {
                size_t len = 1;
                const bool space = IsSpaceAt(line, c, len);
                if (!space && !inWord) {
                    words.push_back(ScriptWord{ScriptPos{l, static_cast<int>(c)}, ScriptPos{l, static_cast<int>(c)}, {}});
                    inWord = true;
                }
                // `last` is the final byte of the character, both bytes of a double one included,
                // but does not pass the sentence's end.
                if (!space) words.back().last = ScriptPos{l, static_cast<int>(std::min(c + len, to) - 1)};
                if (space) inWord = false;
                c += len;
            }
        }
        for (ScriptWord& w : words) {
            const std::string& line = script.lines[w.first.line];
            w.utf8 = Cp932ToUtf8(line.substr(w.first.col, w.last.col - w.first.col + 1), "?");
        }
        // A sentence without words still adds its empty entry; skipping it would shift the numbers
        // of the sentences after it.
        out.push_back(std::move(words));
    }
    return out;
}

std::string ScriptTextUtf8(const Transcript& script, ScriptPos first, ScriptPos last) {
    std::string bytes;
    for (int l = first.line; l <= last.line && l < static_cast<int>(script.lines.size()); ++l) {
        const std::string& line = script.lines[l];
        const int from = l == first.line ? first.col : 0;
        const int to = l == last.line ? std::min<int>(last.col + 1, line.size()) : static_cast<int>(line.size());
        if (!bytes.empty()) bytes += ' ';
        if (to > from) bytes += line.substr(from, to - from);
    }
    // One line for a message: runs of white space (a hard-wrapped line's indent) become one space.
    std::string single;
    // Going byte by byte cannot split a character: code page 932 trail bytes start at 0x40, above
    // the ASCII white space tested here.
    for (char c : bytes) {
        const bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
        if (space && (single.empty() || single.back() == ' ')) continue;
        single += space ? ' ' : c;
    }
    while (!single.empty() && single.back() == ' ') single.pop_back();
    return Cp932ToUtf8(single, "?");
}

bool RecognisableTranscript(const Transcript& script) {
    size_t latin = 0, other = 0;
    for (const std::vector<ScriptWord>& sentence : SentenceWords(script))
        for (const ScriptWord& w : sentence) {
            bool ascii = false, wide = false;
            for (unsigned char c : w.utf8) {
                if (std::isalnum(c)) ascii = true;
                // 0xE3 is the UTF-8 lead byte of U+3000, and continuation bytes stay below 0xC0. A
                // curly apostrophe starts with 0xE2, so "don’t" still counts as Latin.
                if (c >= 0xE3) wide = true;  // kana, kanji and full-width forms start at U+3000
            }
            if (wide) ++other;
            else if (ascii) ++latin;
        }
    // Eight Latin words to two wide ones pass, seven to two do not. A script with neither kind is
    // refused by the first test.
    return latin > 0 && latin >= 4 * other;
}

bool PlaceTranscript(const Transcript& script, const std::vector<int16_t>& samples16k, long rate,
                     int64_t totalSamples, const std::function<void(double)>& progress,
                     const std::atomic<bool>& cancel, SpokenPlacement& out, std::string& error) {
    out = SpokenPlacement();
    const std::vector<std::vector<ScriptWord>> words = SentenceWords(script);
    AlignJob job;
    job.samples = samples16k.data();
    job.count = samples16k.size();
    for (const auto& sentence : words) {
        job.sentences.emplace_back();
        for (const ScriptWord& w : sentence) job.sentences.back().push_back(w.utf8);
    }
    // hardware_concurrency() may return 0 when the count is unknown; that becomes one thread.
    job.threads = static_cast<int>(std::max(1u, std::min(4u, std::thread::hardware_concurrency())));
    job.progress = progress;
    job.cancel = &cancel;
    Alignment found;
    if (!AlignTranscript(job, DefaultAlignerModel(), found, error)) return false;
    for (size_t s = 0; s < found.sentences.size(); ++s) {
        const SentenceTime& t = found.sentences[s];
        if (!t.found) {
            out.unspoken.push_back(static_cast<int>(s));
            continue;
        }
        SaidSentence said;
        said.sentence = static_cast<int>(s);
        for (size_t w = 0; w < t.words.size(); ++w) {
            if (!t.words[w].Found()) continue;
            SpokenWord word;
            word.start = ToRate(t.words[w].start, rate, totalSamples);
            word.end = std::max(word.start, ToRate(t.words[w].end, rate, totalSamples));
            // Words follow each other; where two passes of the recogniser met they may touch.
            if (!said.words.empty()) word.start = std::max(word.start, said.words.back().end);
            if (!out.said.empty() && said.words.empty()) word.start = std::max(word.start, out.said.back().end);
            // Moving the start may have carried it past the end. After a word ending at 1000, one
            // heard at 990 to 995 becomes an empty word at 1000, and order is kept.
            word.end = std::max(word.end, word.start);
            word.first = words[s][w].first;
            word.last = words[s][w].last;
            said.words.push_back(word);
        }
        // A sentence can be marked found while none of its words is; front() and back() below need
        // at least one.
        if (said.words.empty()) {
            out.unspoken.push_back(static_cast<int>(s));
            continue;
        }
        said.start = said.words.front().start;
        said.end = said.words.back().end;
        out.said.push_back(said);
    }
    for (const AudioStretch& a : found.unscripted)
        out.unscripted.emplace_back(ToRate(a.start, rate, totalSamples), ToRate(a.end, rate, totalSamples));
    return true;
}

std::string WordTimesText(const Transcript& script, const SpokenPlacement& placement) {
    std::string out;
    for (const SaidSentence& s : placement.said)
        for (const SpokenWord& w : s.words)
            out += std::to_string(w.start) + " " + std::to_string(w.end) + " " +
                   ScriptTextUtf8(script, w.first, w.last) + "\n";
    return out;
}
