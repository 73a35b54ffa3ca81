#include "alignment/recogniser.h"

#include <pocketsphinx.h>
#include <sphinxbase/fsg_model.h>

#include <sphinxbase/err.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

struct Recogniser::Impl {
    cmd_ln_t* config = nullptr;
    ps_decoder_t* decoder = nullptr;
    bool hasLm = false;
    double beam = 0, pbeam = 0, wbeam = 0;  // the library's own beams
};

namespace {

constexpr int kSamplesPerFrame = 160;  // 100 frames a second at 16 kHz

// Silence, noise, and the empty steps of a grammar's skips ("(NULL)").
bool IsFiller(const char* w) { return !w || w[0] == '<' || w[0] == '[' || w[0] == '+' || w[0] == '('; }

std::string BaseWord(const char* w) {
    std::string s(w);
    const size_t paren = s.find('(');
    if (paren != std::string::npos && paren > 0 && s.back() == ')') s.resize(paren);
    return s;
}

}  // namespace

Recogniser::~Recogniser() {
    if (!m_impl) return;
    if (m_impl->decoder) ps_free(m_impl->decoder);
    if (m_impl->config) cmd_ln_free_r(m_impl->config);
    delete m_impl;
}

bool Recogniser::Open(const Setup& setup, std::string& error) {
    m_impl = new Impl;
    const bool lm = !setup.languageModel.empty();
    // The library logs through one stream shared by every decoder; a log file named per decoder
    // would be closed by the next one opened while another thread still writes to it. So the log
    // is switched off once, for all.
    static std::once_flag quiet;
    std::call_once(quiet, [] { err_set_logfp(nullptr); });
    // Every frame is kept (the front end's own silence removal would shift the word times), and
    // noise and silence are cheap to enter, so that audio the text does not hold (music, a cough,
    // an aside) passes as noise rather than pulling the text's words onto it.
    std::vector<std::string> args = {"-hmm", setup.acousticModel, "-dict", setup.dictionary, "-remove_silence", "no",
                                     "-fillprob", "1e-3", "-silprob", "0.1"};
    // Free recognition only finds anchors, so it may skip work: scores of every second frame,
    // fewer Gaussians, one pass. The grammar search needs them all (with frames skipped it
    // loses its way and ends early).
    if (lm)
        args.insert(args.end(), {"-lm", setup.languageModel, "-fwdflat", "no", "-bestpath", "no", "-ds", "2", "-topn", "2",
                                 "-pl_window", "0"});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    m_impl->config = cmd_ln_parse_r(nullptr, ps_args(), static_cast<int32>(argv.size()), argv.data(), TRUE);
    if (!m_impl->config) {
        error = "the speech recogniser's settings were refused";
        return false;
    }
    m_impl->decoder = ps_init(m_impl->config);
    if (!m_impl->decoder) {
        error = "the speech recogniser cannot load its model from " + setup.acousticModel;
        return false;
    }
    m_impl->hasLm = lm;
    m_impl->beam = cmd_ln_float_r(m_impl->config, "-beam");
    m_impl->pbeam = cmd_ln_float_r(m_impl->config, "-pbeam");
    m_impl->wbeam = cmd_ln_float_r(m_impl->config, "-wbeam");
    return true;
}

std::vector<Recogniser::Word> Recogniser::Decode(const int16_t* samples, size_t count) {
    std::vector<Word> words;
    ps_decoder_t* ps = m_impl->decoder;
    if (count < 4 * kSamplesPerFrame || ps_start_utt(ps) < 0) return words;
    // Pauses of digital silence (a speech synthesiser's, or a recording edited with its pauses
    // set to zero) have no power at all, and the front end's logarithm of it throws the cepstral
    // mean and the silence model off: words after such a pause were misheard or lost. A noise of
    // one step of the 16-bit scale, far below any microphone's own, gives every frame some power.
    // Its sequence starts afresh with every call, so the same audio always decodes the same.
    // The whole is passed at once, so that the cepstral mean is taken over all of it.
    std::vector<int16_t> dithered(samples, samples + count);
    uint32_t state = 0x9E3779B9u;
    for (int16_t& v : dithered) {
        state = state * 1664525u + 1013904223u;
        const int step = std::min(static_cast<int>(state >> 30) - 1, 1);  // -1, 0, 1 or 1
        v = static_cast<int16_t>(std::clamp(v + step, -32768, 32767));
    }
    ps_process_raw(ps, dithered.data(), dithered.size(), FALSE, TRUE);
    ps_end_utt(ps);
    for (ps_seg_t* seg = ps_seg_iter(ps); seg; seg = ps_seg_next(seg)) {
        const char* w = ps_seg_word(seg);
        if (IsFiller(w)) continue;
        int sf = 0, ef = 0;
        ps_seg_frames(seg, &sf, &ef);
        words.push_back(Word{BaseWord(w), int64_t(sf) * kSamplesPerFrame, int64_t(ef + 1) * kSamplesPerFrame});
    }
    return words;
}

std::vector<Recogniser::Word> Recogniser::Recognise(const int16_t* samples, size_t count) {
    if (!m_impl || !m_impl->hasLm) return {};
    return Decode(samples, count);
}

std::vector<Recogniser::Placed> Recogniser::Align(const int16_t* samples, size_t count,
                                                  const std::vector<std::string>& words,
                                                  const std::vector<bool>& requiredWords,
                                                  const std::vector<std::pair<int, int>>& passable,
                                                  bool wideSearch) {
    std::vector<Placed> placed;
    if (!m_impl || m_impl->hasLm || words.empty()) return placed;
    ps_decoder_t* ps = m_impl->decoder;
    const int n = static_cast<int>(words.size());
    fsg_model_t* fsg = fsg_model_init("window", ps_get_logmath(ps), 1.0f, n + 1);
    fsg->start_state = 0;
    fsg->final_state = n;
    // A sentence that is not said (a title, a paragraph the reader left out) is passed over
    // whole, cheaply; a single word only at a price, since a reader rarely leaves out one word
    // and a cheap skip would let a short or soft word go. Both stay well inside the search's beam,
    // or every path that skips would be pruned before it could show that it fits.
    // Whether a line is said is for the sound to tell, so the odds against leaving one out are
    // those of a transcript's line, about one in a hundred: a said sentence's words fit its sound
    // better than silence and noise by far more than that, while a title's words put on a jingle
    // under noise fit it only a little better than the noise models do. At 1e-8 they won; from
    // 1e-2 to even odds the said sentences and the unsaid lines come out the same.
    const double wordSkip = 1e-24, sentenceSkip = 1e-2;
    for (int k = 0; k < n; ++k) {
        const int wid = fsg_model_word_add(fsg, words[k].c_str());
        fsg_model_trans_add(fsg, k, k + 1, 0, wid);
        if (!requiredWords[k]) fsg_model_null_trans_add(fsg, k, k + 1, fsg_model_log(fsg, wordSkip));
    }
    for (const auto& [first, last] : passable)
        if (first >= 0 && last >= first && last < n) fsg_model_null_trans_add(fsg, first, last + 1, fsg_model_log(fsg, sentenceSkip));
    // A skip is a step without sound, which the library prunes with the word-exit beam: at the
    // default beams it may only follow the best word exits of a frame. Where the audio does not fit
    // the text word for word (a word said otherwise than the dictionary has it, an anchor a
    // little off) that can leave no path at all; the wide search keeps the skips inside the beams.
    // It is not the default, as the narrow beams also prune paths that pass a sentence over as
    // noise where its speech is hard to hear (after a jingle, say), which the wide one can prefer.
    // The grammar search reads the beams when the grammar is set.
    cmd_ln_set_float_r(m_impl->config, "-beam", wideSearch ? 1e-80 : m_impl->beam);
    cmd_ln_set_float_r(m_impl->config, "-pbeam", wideSearch ? 1e-80 : m_impl->pbeam);
    cmd_ln_set_float_r(m_impl->config, "-wbeam", wideSearch ? 1e-60 : m_impl->wbeam);
    // Each window replaces the grammar before it.
    const char* name = "window";
    if (ps_set_fsg(ps, name, fsg) < 0) {
        fsg_model_free(fsg);
        return placed;
    }
    fsg_model_free(fsg);  // the decoder keeps its own reference
    ps_set_search(ps, name);
    const std::vector<Word> got = Decode(samples, count);
    // The grammar runs straight through the words, so the path is a subsequence of them. Where a
    // word occurs twice (a title's "and" and the first word of the sentence after it), which
    // one the path took is the one whose skips cost least, as the search weighed them. A window
    // too large to weigh every way through (no anchors over a long stretch) takes each word's
    // first place.
    const int m = static_cast<int>(got.size());
    if (int64_t(m + 1) * (n + 1) > (int64_t(1) << 22)) {
        int k = 0;
        for (const Word& w : got) {
            while (k < n && words[k] != w.text) ++k;
            if (k >= n) break;
            placed.push_back(Placed{k, w.start, w.end});
            ++k;
        }
    } else {
        const double never = 1e300;
        const double wordCost = -std::log10(wordSkip), sentenceCost = -std::log10(sentenceSkip);
        std::vector<std::vector<int>> passFrom(static_cast<size_t>(n) + 1);  // state: where whole skips to it start
        for (const auto& [first, last] : passable)
            if (first >= 0 && last >= first && last < n) passFrom[last + 1].push_back(first);
        // Cheapest cost of having said the path's first i words by state k, one row per i; and
        // for each (i, k) the step taken into it: 2f for a skip from state f, 2f + 1 for word f said.
        std::vector<double> row(static_cast<size_t>(n) + 1, never), before(row);
        std::vector<int> from(static_cast<size_t>(m + 1) * (n + 1), -1);
        auto step = [&](int i, int k) -> int& { return from[static_cast<size_t>(i) * (n + 1) + k]; };
        for (int i = 0; i <= m; ++i) {
            before.swap(row);
            std::fill(row.begin(), row.end(), never);
            if (i == 0) row[0] = 0;
            for (int k = 0; k <= n; ++k) {
                double& c = row[k];
                if (k > 0 && !requiredWords[k - 1] && row[k - 1] + wordCost < c) {
                    c = row[k - 1] + wordCost;
                    step(i, k) = 2 * (k - 1);
                }
                for (int f : passFrom[k])
                    if (row[f] + sentenceCost < c) {
                        c = row[f] + sentenceCost;
                        step(i, k) = 2 * f;
                    }
                if (i > 0 && k > 0 && words[k - 1] == got[i - 1].text && before[k - 1] < c) {
                    c = before[k - 1];
                    step(i, k) = 2 * (k - 1) + 1;
                }
            }
        }
        // The search may end off the final state (see below): the path then ends where it is cheapest.
        int end = 0;
        for (int k = 0; k <= n; ++k)
            if (row[k] < row[end]) end = k;
        if (row[end] < never) {
            for (int i = m, k = end; i > 0 || k > 0;) {
                const int f = step(i, k);
                if (f < 0) break;
                if (f % 2) {
                    placed.push_back(Placed{f / 2, got[i - 1].start, got[i - 1].end});
                    --i;
                }
                k = f / 2;
            }
            std::reverse(placed.begin(), placed.end());
        }
    }
    // Where no path through the grammar fits the audio, the search gives the best partial one,
    // which leaves out words it may not pass over: its words are then nowhere in particular.
    size_t required = 0, onPath = 0;
    for (int i = 0; i < n; ++i) required += !requiredWords[i] ? 0 : 1;
    for (const Placed& p : placed) onPath += requiredWords[p.index] ? 1 : 0;
    if (onPath < required) placed.clear();
    return placed;
}
