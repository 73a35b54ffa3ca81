#include "alignment/aligner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "alignment/pronouncing.h"
#include "alignment/recogniser.h"

#ifndef VARNEL_POCKETSPHINX_MODELDIR
#define VARNEL_POCKETSPHINX_MODELDIR "/usr/share/pocketsphinx/model"
#endif

namespace {

constexpr int64_t kFrame = kAlignRate / 100;
// Audio a window takes beyond its context words: their times from the first pass may be a little
// short, and a word the grammar requires must fit whole.
constexpr int64_t kMargin = kAlignRate * 3 / 10;

// Scratch files the recogniser reads (its dictionary and language model); gone with the object.
class ScratchFolder {
public:
    ScratchFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/varnel-align-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data())) m_path = buf.data();
    }
    ~ScratchFolder() {
        for (const std::string& f : m_files) std::remove(f.c_str());
        if (!m_path.empty()) rmdir(m_path.c_str());
    }
    bool ok() const { return !m_path.empty(); }
    // Writes a file and returns its path; empty on failure.
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = m_path + "/" + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return {};
        m_files.push_back(path);
        const bool good = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        return std::fclose(f) == 0 && good ? path : std::string();
    }

private:
    std::string m_path;
    std::vector<std::string> m_files;
};

// A bigram model of the transcript read as one stream: the recogniser expects its wording, and
// backs off to any of its words elsewhere.
std::string TranscriptLanguageModel(const std::vector<std::string>& words) {
    std::map<std::string, int> unigram;
    std::map<std::string, std::map<std::string, int>> bigram;
    for (size_t i = 0; i < words.size(); ++i) {
        ++unigram[words[i]];
        bigram[words[i]][i + 1 < words.size() ? words[i + 1] : "</s>"]++;
    }
    const double total = double(words.size()) + unigram.size() + 1;
    std::map<std::string, double> p;
    for (const auto& [w, c] : unigram) p[w] = (c + 1) / total;
    p["</s>"] = 1 / total;
    const double discount = 0.3;
    size_t bigrams = 0;
    for (const auto& [h, f] : bigram) bigrams += f.size();
    std::string out = "\\data\\\nngram 1=" + std::to_string(p.size() + 1) + "\nngram 2=" + std::to_string(bigrams) +
                      "\n\n\\1-grams:\n-99.0000 <s> 0.0000\n";
    char line[64];
    for (const auto& [w, prob] : p) {
        double backoff = 0;
        auto b = bigram.find(w);
        if (b != bigram.end()) {
            int count = 0;
            double seen = 0;
            for (const auto& [f, c] : b->second) {
                count += c;
                seen += p[f];
            }
            const double left = discount * b->second.size() / count;
            backoff = std::log10(left / std::max(1e-9, 1 - seen));
        }
        std::snprintf(line, sizeof line, "%.4f ", std::log10(prob));
        out += line + w;
        std::snprintf(line, sizeof line, " %.4f\n", backoff);
        out += line;
    }
    out += "\n\\2-grams:\n";
    for (const auto& [h, f] : bigram) {
        int count = 0;
        for (const auto& fc : f) count += fc.second;
        for (const auto& [w, c] : f) {
            std::snprintf(line, sizeof line, "%.4f ", std::log10((c - discount) / count));
            out += line + h + " " + w + "\n";
        }
    }
    out += "\n\\end\\\n";
    return out;
}

// Stretches of about twenty seconds for the first pass, each ending in the quietest fifth of a
// second near there, so that few words are cut in two.
std::vector<std::pair<int64_t, int64_t>> Stretches(const int16_t* s, size_t count) {
    const int64_t frames = static_cast<int64_t>(count) / kFrame;
    std::vector<double> energy(static_cast<size_t>(frames) + 1, 0.0);  // running sum
    for (int64_t f = 0; f < frames; ++f) {
        double e = 0;
        for (int64_t i = f * kFrame; i < (f + 1) * kFrame; ++i) e += double(s[i]) * s[i];
        energy[f + 1] = energy[f] + e;
    }
    const int64_t shortest = 10 * 100, longest = 30 * 100, quiet = 20;
    std::vector<std::pair<int64_t, int64_t>> out;
    int64_t start = 0;
    while (frames - start > longest) {
        int64_t best = start + longest;
        double bestE = 1e300;
        for (int64_t f = start + shortest; f + quiet <= start + longest; ++f) {
            const double e = energy[f + quiet] - energy[f];
            if (e < bestE) {
                bestE = e;
                best = f + quiet / 2;
            }
        }
        out.emplace_back(start * kFrame, best * kFrame);
        start = best;
    }
    out.emplace_back(start * kFrame, static_cast<int64_t>(count));
    return out;
}

// Runs job(worker, index) for every index on `workers` threads, worker w taking indices w,
// w + workers, ...: a decoder may carry state from one stretch to the next, so each sees the
// same stretches in the same order on every run.
template <typename Job>
void OnWorkers(int workers, size_t jobs, const std::atomic<bool>* cancel, Job job) {
    auto run = [&](int worker) {
        for (size_t i = static_cast<size_t>(worker); i < jobs; i += static_cast<size_t>(workers)) {
            if (cancel && cancel->load(std::memory_order_relaxed)) return;
            job(worker, i);
        }
    };
    std::vector<std::thread> threads;
    for (int w = 1; w < workers; ++w) threads.emplace_back(run, w);
    run(0);
    for (std::thread& t : threads) t.join();
}

// How many of the first pass's words (in time order) lie wholly between `from` and `to`.
int HeardWordsWithin(const std::vector<Recogniser::Word>& heard, int64_t from, int64_t to) {
    auto first = std::lower_bound(heard.begin(), heard.end(), from,
                                  [](const Recogniser::Word& w, int64_t t) { return w.start < t; });
    int count = 0;
    for (auto it = first; it != heard.end() && it->start < to; ++it)
        if (it->end <= to) ++count;
    return count;
}

struct TextWord {
    std::string form;  // spoken form
    int sentence = 0;
    int word = 0;
};

// A stretch of transcript words (first..last, indices into the flat list) to align with the audio
// from `start` to `end`, with anchored words on either side as context.
struct Window {
    int first = 0, last = -1;
    std::vector<int> before, after;  // anchored context words (flat indices)
    int64_t start = 0, end = 0;
};

}  // namespace

AlignerModel DefaultAlignerModel() {
    const std::string dir = VARNEL_POCKETSPHINX_MODELDIR "/en-us";
    return AlignerModel{dir + "/en-us", dir + "/cmudict-en-us.dict"};
}

bool AlignerModelPresent(const AlignerModel& model, std::string& why) {
    struct stat st {};
    if (stat((model.acousticModel + "/mdef").c_str(), &st) != 0) {
        why = "no speech model in " + model.acousticModel + " (install pocketsphinx-en-us)";
        return false;
    }
    if (stat(model.dictionary.c_str(), &st) != 0) {
        why = "no pronouncing dictionary " + model.dictionary + " (install pocketsphinx-en-us)";
        return false;
    }
    return true;
}

std::vector<std::pair<int, int>> AnchorPairs(const std::vector<std::string>& heard,
                                             const std::vector<std::string>& text) {
    auto key = [](const std::vector<std::string>& v, size_t i) { return v[i] + '\x1f' + v[i + 1] + '\x1f' + v[i + 2]; };
    std::unordered_map<std::string, int> once;
    for (size_t j = 0; j + 2 < text.size(); ++j) {
        auto [it, fresh] = once.emplace(key(text, j), static_cast<int>(j));
        if (!fresh) it->second = -1;
    }
    std::vector<std::pair<int, int>> candidates;
    std::unordered_map<int, int> heardTimes;  // how often each unique triple was heard
    for (size_t i = 0; i + 2 < heard.size(); ++i) {
        auto f = once.find(key(heard, i));
        if (f != once.end() && f->second >= 0) {
            candidates.emplace_back(static_cast<int>(i), f->second);
            ++heardTimes[f->second];
        }
    }
    // A triple the text holds once but the first pass heard twice (once where it is said, once
    // misheard in an aside) tells nothing about where it is said.
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [&](const std::pair<int, int>& c) { return heardTimes[c.second] > 1; }),
                     candidates.end());
    // The longest chain of candidates in the same order in both: a stray match elsewhere in the
    // text cannot pull the chain off course.
    std::vector<int> tails, tailIndex, previous(candidates.size(), -1);
    for (size_t c = 0; c < candidates.size(); ++c) {
        const int j = candidates[c].second;
        const size_t pos = std::lower_bound(tails.begin(), tails.end(), j) - tails.begin();
        if (pos == tails.size()) {
            tails.push_back(j);
            tailIndex.push_back(static_cast<int>(c));
        } else {
            tails[pos] = j;
            tailIndex[pos] = static_cast<int>(c);
        }
        previous[c] = pos > 0 ? tailIndex[pos - 1] : -1;
    }
    std::vector<std::pair<int, int>> chain;
    for (int c = tails.empty() ? -1 : tailIndex.back(); c >= 0; c = previous[c]) chain.push_back(candidates[c]);
    std::reverse(chain.begin(), chain.end());
    std::vector<std::pair<int, int>> pairs;
    for (auto [i, j] : chain)
        for (int k = 0; k < 3; ++k)
            if (pairs.empty() || (i + k > pairs.back().first && j + k > pairs.back().second))
                pairs.emplace_back(i + k, j + k);
    return pairs;
}

bool AlignTranscript(const AlignJob& job, const AlignerModel& model, Alignment& out, std::string& error) {
    out = Alignment();
    out.sentences.resize(job.sentences.size());
    std::vector<TextWord> text;
    std::set<std::string> vocabulary;
    for (size_t s = 0; s < job.sentences.size(); ++s) {
        out.sentences[s].words.resize(job.sentences[s].size());
        for (size_t w = 0; w < job.sentences[s].size(); ++w) {
            const std::string form = SpokenForm(job.sentences[s][w]);
            if (form.empty()) continue;
            text.push_back(TextWord{form, static_cast<int>(s), static_cast<int>(w)});
            vocabulary.insert(form);
        }
    }
    if (text.empty() || job.count == 0) return true;
    if (!AlignerModelPresent(model, error)) return false;

    PronouncingDictionary dictionary;
    if (!dictionary.Load(model.dictionary, vocabulary, error)) return false;
    std::vector<std::string> forms;
    for (const TextWord& w : text) forms.push_back(w.form);
    ScratchFolder scratch;
    Recogniser::Setup setup;
    setup.acousticModel = model.acousticModel;
    if (scratch.ok()) {
        setup.dictionary = scratch.Write("words.dict", dictionary.DictionaryText());
        setup.languageModel = scratch.Write("words.lm", TranscriptLanguageModel(forms));
    }
    if (setup.dictionary.empty() || setup.languageModel.empty()) {
        error = "cannot write the speech recogniser's scratch files in the temporary folder";
        return false;
    }
    auto cancelled = [&] { return job.cancel && job.cancel->load(std::memory_order_relaxed); };

    const int workers = std::max(1, job.threads);
    // One decoder per thread, loaded side by side.
    std::vector<std::unique_ptr<Recogniser>> recognisers;
    auto openRecognisers = [&](const Recogniser::Setup& how) {
        recognisers.clear();  // the old ones go first, so that only one set is in memory
        recognisers.resize(workers);
        std::vector<std::string> openErrors(workers);
        OnWorkers(workers, workers, nullptr, [&](int, size_t i) {
            recognisers[i] = std::make_unique<Recogniser>();
            if (!recognisers[i]->Open(how, openErrors[i])) recognisers[i].reset();
        });
        for (int w = 0; w < workers; ++w)
            if (!recognisers[w]) {
                error = openErrors[w];
                return false;
            }
        return true;
    };
    if (!openRecognisers(setup)) return false;

    std::mutex progressLock;
    double done = 0;
    const double totalWork = 1.3 * double(job.count);  // the second pass costs about a third of the first
    auto report = [&](double work) {
        std::lock_guard<std::mutex> lock(progressLock);
        done += work;
        if (job.progress) job.progress(std::min(1.0, done / totalWork));
    };

    // First pass: free recognition of each stretch.
    const auto stretches = Stretches(job.samples, job.count);
    std::vector<std::vector<Recogniser::Word>> heardIn(stretches.size());
    OnWorkers(workers, stretches.size(), job.cancel, [&](int worker, size_t i) {
        const auto [a, b] = stretches[i];
        heardIn[i] = recognisers[worker]->Recognise(job.samples + a, static_cast<size_t>(b - a));
        for (Recogniser::Word& w : heardIn[i]) {
            w.start += a;
            w.end += a;
        }
        report(double(b - a));
    });
    if (cancelled()) {
        error = "cancelled";
        return false;
    }
    std::vector<Recogniser::Word> heard;
    for (auto& part : heardIn) heard.insert(heard.end(), part.begin(), part.end());
    std::vector<std::string> heardForms;
    for (const auto& w : heard) heardForms.push_back(w.text);
    const std::vector<std::pair<int, int>> anchors = AnchorPairs(heardForms, forms);

    std::vector<WordTime> times(text.size());
    for (auto [i, j] : anchors) times[j] = WordTime{heard[i].start, heard[i].end};

    // Windows between anchors. Up to two anchored words on each side come along, said in the
    // grammar, so the window's audio has context for the recogniser's level normalisation.
    std::vector<Window> windows;
    const int n = static_cast<int>(text.size());
    for (size_t a = 0; a <= anchors.size(); ++a) {
        const int first = a == 0 ? 0 : anchors[a - 1].second + 1;
        const int last = a == anchors.size() ? n - 1 : anchors[a].second - 1;
        if (last < first) continue;
        Window w;
        w.first = first;
        w.last = last;
        w.start = 0;
        w.end = static_cast<int64_t>(job.count);
        if (a > 0) {
            size_t b = a - 1;
            w.before.insert(w.before.begin(), anchors[b].second);
            if (b > 0 && anchors[b - 1].first + 1 == anchors[b].first && anchors[b - 1].second + 1 == anchors[b].second)
                w.before.insert(w.before.begin(), anchors[b - 1].second);
            w.start = std::max<int64_t>(0, times[w.before.front()].start - kMargin);
        }
        if (a < anchors.size()) {
            w.after.push_back(anchors[a].second);
            if (a + 1 < anchors.size() && anchors[a + 1].first == anchors[a].first + 1 &&
                anchors[a + 1].second == anchors[a].second + 1)
                w.after.push_back(anchors[a + 1].second);
            w.end = std::min<int64_t>(static_cast<int64_t>(job.count), times[w.after.back()].end + kMargin);
        }
        windows.push_back(w);
    }
    Recogniser::Setup aligning = setup;
    aligning.languageModel.clear();
    if (!windows.empty() && !openRecognisers(aligning)) return false;
    // Aligns the windows given; a window whose search found no way through at all is marked.
    // Whether a window's search found a path through its anchored words is kept too.
    auto alignWindows = [&](const std::vector<Window>& ws, std::vector<std::vector<std::pair<int, WordTime>>>& placedIn,
                            std::vector<char>& failed, std::vector<char>& throughAnchors) {
        placedIn.assign(ws.size(), {});
        failed.assign(ws.size(), 0);
        throughAnchors.assign(ws.size(), 0);
        OnWorkers(workers, ws.size(), job.cancel, [&](int worker, size_t i) {
            const Window& w = ws[i];
            std::vector<std::string> words;
            std::vector<bool> required;
            std::vector<int> flat;
            std::vector<std::pair<int, int>> passable;
            for (int k : w.before) {
                words.push_back(text[k].form);
                required.push_back(true);
                flat.push_back(-1);
            }
            for (int k = w.first; k <= w.last; ++k) {
                // Only a sentence wholly inside the window may be passed over whole: the part of
                // one that the anchors cut is said.
                const int sentence = text[k].sentence;
                const bool starts = k == 0 || text[k - 1].sentence != sentence;
                const bool whole = starts && [&] {
                    int e = k;
                    while (e + 1 < n && text[e + 1].sentence == sentence) ++e;
                    return e <= w.last;
                }();
                if (whole) passable.emplace_back(static_cast<int>(words.size()), -1);
                if (!passable.empty() && passable.back().second < 0 &&
                    (k + 1 >= n || text[k + 1].sentence != sentence))
                    passable.back().second = static_cast<int>(words.size());
                words.push_back(text[k].form);
                required.push_back(false);
                flat.push_back(k);
            }
            for (int k : w.after) {
                words.push_back(text[k].form);
                required.push_back(true);
                flat.push_back(-1);
            }
            const int16_t* audio = job.samples + w.start;
            const size_t length = static_cast<size_t>(w.end - w.start);
            auto placed = recognisers[worker]->Align(audio, length, words, required, passable);
            // The search found no way through (an anchor's time a little off, say): the context
            // words may then be passed over too.
            if (placed.empty()) {
                std::fill(required.begin(), required.end(), false);
                placed = recognisers[worker]->Align(audio, length, words, required, passable);
            }
            if (placed.empty()) placed = recognisers[worker]->Align(audio, length, words, required, passable, true);
            failed[i] = placed.empty();
            throughAnchors[i] = std::find(required.begin(), required.end(), true) != required.end();
            for (const auto& p : placed)
                if (flat[p.index] >= 0)
                    placedIn[i].emplace_back(flat[p.index], WordTime{p.start + w.start, p.end + w.start});
            report(0.3 * double(w.end - w.start));
        });
    };

    // A window still without a way through holds audio that its words do not fit: one of the
    // anchors at its edges is false (the first pass heard, in "a work that has been modified", the
    // triple "work has been", which the transcript holds once, a sentence earlier), so the window
    // has words said elsewhere and misses words it holds. It is aligned again together with its
    // neighbours, with the anchors between them as ordinary words, wider each round.
    std::vector<Window> tiling = windows, pending = windows;
    std::vector<size_t> where(windows.size());  // each pending window's place in the tiling
    for (size_t i = 0; i < where.size(); ++i) where[i] = i;
    constexpr int kWidenings = 3;
    constexpr int64_t kLongestWidened = 10 * 60 * kAlignRate;
    for (int round = 0; !pending.empty(); ++round) {
        std::vector<std::vector<std::pair<int, WordTime>>> placedIn;
        std::vector<char> failed, throughAnchors;
        alignWindows(pending, placedIn, failed, throughAnchors);
        if (cancelled()) {
            error = "cancelled";
            return false;
        }
        std::vector<char> failedAt(tiling.size(), 0);
        for (size_t i = 0; i < pending.size(); ++i) {
            if (failed[i]) {
                failedAt[where[i]] = 1;
                continue;
            }
            // A search that found no way through its anchored words gives its best partial path,
            // and that may put a word it could pass over (a title's "the") on an anchor's own
            // sound. Such a window's word that lies over an anchored word (beyond the frame or two
            // where the two passes meet) was not heard there: two words of the text are not said
            // at once. A window whose path did run through its anchors is the surer of the two
            // (the first pass may hear a short "a" inside the word before it), and its words stay.
            const Window& w = pending[i];
            const int64_t touch = 2 * kFrame;
            for (int k = w.first; k <= w.last; ++k) times[k] = WordTime{};
            for (const auto& [k, t] : placedIn[i]) {
                if (!throughAnchors[i] &&
                    ((!w.before.empty() && t.start < times[w.before.back()].end - touch) ||
                     (!w.after.empty() && t.end > times[w.after.front()].start + touch)))
                    continue;
                times[k] = t;
            }
        }
        if (round == kWidenings || std::find(failedAt.begin(), failedAt.end(), 1) == failedAt.end()) break;
        std::vector<Window> next;
        pending.clear();
        where.clear();
        for (size_t i = 0; i < tiling.size();) {
            auto joins = [&](size_t j) {
                return failedAt[j] || (j > 0 && failedAt[j - 1]) || (j + 1 < tiling.size() && failedAt[j + 1]);
            };
            if (!joins(i)) {
                next.push_back(tiling[i++]);
                continue;
            }
            size_t last = i;
            while (last + 1 < tiling.size() && joins(last + 1)) ++last;
            // A window is not widened past ten minutes: where nearly every window fails (a
            // transcript of something else), the search would otherwise end up with the whole
            // recording and the whole text at once.
            if ((last == i && failedAt[i]) || tiling[last].end - tiling[i].start > kLongestWidened) {
                while (i <= last) next.push_back(tiling[i++]);
                continue;
            }
            Window w = tiling[i];
            w.last = tiling[last].last;
            w.after = tiling[last].after;
            w.end = tiling[last].end;
            where.push_back(next.size());
            pending.push_back(w);
            next.push_back(w);
            i = last + 1;
        }
        tiling = std::move(next);
    }
    // Where a window's word meets an anchor's, the two passes may overlap by a frame.
    int64_t reached = 0;
    for (WordTime& t : times) {
        if (!t.Found()) continue;
        t.start = std::max(t.start, reached);
        t.end = std::max(t.end, t.start);
        reached = t.end;
    }

    // A word held far longer than it takes to say is no word: music or a pause went into its
    // first or last sound (a jingle and the pause after it heard as one "and" of four seconds).
    // Half a second for each of its sounds is already a drawn-out word.
    for (int k = 0; k < n; ++k) {
        const auto& variants = dictionary.Pronunciations(text[k].form);
        const int64_t phones = variants.empty() ? 1 : 1 + std::count(variants.front().begin(), variants.front().end(), ' ');
        if (times[k].Found() && times[k].end - times[k].start > phones * kAlignRate / 2) times[k] = WordTime{};
    }

    // A sentence does not run across speech it does not hold. Where the grammar search carried a
    // sentence's last words (or its first) over an aside to like-sounding words beyond it, or its
    // first word back onto a jingle, a pause of half a second or more parts them from the rest,
    // and the first pass heard other words in that pause, or heard the words beyond it as other
    // words (and not as themselves). The side of the pause with fewer letters is then taken as
    // not heard; the memo's edge still follows the speech around the words that remain.
    auto heardAsOther = [&](int i) {
        const WordTime& t = times[i];
        auto it = std::lower_bound(heard.begin(), heard.end(), t.start - 10 * kAlignRate,
                                   [](const Recogniser::Word& w, int64_t at) { return w.start < at; });
        bool other = false;
        for (; it != heard.end() && it->start < t.end; ++it) {
            const int64_t overlap = std::min(it->end, t.end) - std::max(it->start, t.start);
            if (overlap <= 0) continue;
            if (it->text == text[i].form) return false;
            if (2 * overlap >= t.end - t.start) other = true;
        }
        return other;
    };
    for (int k = 0; k < n;) {
        int end = k;
        while (end < n && text[end].sentence == text[k].sentence) ++end;
        int previous = -1;
        for (int j = k; j < end; ++j) {
            if (!times[j].Found()) continue;
            if (previous >= 0 && previous == j - 1 && times[j].start - times[previous].end >= kAlignRate / 2) {
                size_t before = 0, after = 0;
                for (int i = k; i < end; ++i)
                    if (times[i].Found()) (i < j ? before : after) += text[i].form.size();
                const int from = after < before ? j : k, to = after < before ? end : j;
                bool misheard = true;
                for (int i = from; i < to; ++i) misheard = misheard && (!times[i].Found() || heardAsOther(i));
                if (misheard || HeardWordsWithin(heard, times[previous].end, times[j].start) >= 2) {
                    for (int i = from; i < to; ++i) times[i] = WordTime{};
                    if (after >= before) previous = -1;
                    if (after < before) break;
                }
            }
            if (times[j].Found()) previous = j;
        }
        k = end;
    }

    // A sentence counts as said when at least half of it was heard, counted in letters: a
    // title's number fitted onto a jingle does not make the title said.
    std::vector<size_t> heardWords(out.sentences.size(), 0), spokenWords(out.sentences.size(), 0);
    for (int k = 0; k < n; ++k) {
        spokenWords[text[k].sentence] += text[k].form.size();
        if (times[k].Found()) heardWords[text[k].sentence] += text[k].form.size();
    }
    for (int k = 0; k < n; ++k) {
        SentenceTime& s = out.sentences[text[k].sentence];
        const int sentence = text[k].sentence;
        if (2 * heardWords[sentence] < spokenWords[sentence] || !times[k].Found()) continue;
        WordTime t = times[k];
        t.end = std::min<int64_t>(t.end, static_cast<int64_t>(job.count));
        s.words[text[k].word] = t;
        if (!s.found) s.start = t.start;
        s.found = true;
        s.end = std::max(s.end, t.end);
    }

    // Heard words outside every said sentence make the unscripted stretches. Music and noise are
    // heard as a word or two held far too long, so a stretch needs a few words at a pace that
    // speech has.
    std::vector<std::pair<int64_t, int64_t>> said;
    for (const SentenceTime& s : out.sentences)
        if (s.found) said.emplace_back(s.start, s.end);
    std::sort(said.begin(), said.end());
    const int64_t margin = kAlignRate / 10;
    std::vector<int> wordsIn;
    for (const auto& w : heard) {
        auto it = std::upper_bound(said.begin(), said.end(), std::make_pair(w.end, INT64_MAX));
        if (it != said.begin() && w.start < std::prev(it)->second + margin) continue;
        if (!out.unscripted.empty() && w.start - out.unscripted.back().end < kAlignRate) {
            out.unscripted.back().end = w.end;
            ++wordsIn.back();
        } else {
            out.unscripted.push_back(AudioStretch{w.start, w.end});
            wordsIn.push_back(1);
        }
    }
    size_t kept = 0;
    for (size_t k = 0; k < out.unscripted.size(); ++k) {
        const double seconds = double(out.unscripted[k].end - out.unscripted[k].start) / kAlignRate;
        if (wordsIn[k] >= 3 && wordsIn[k] >= 1.5 * seconds) out.unscripted[kept++] = out.unscripted[k];
    }
    out.unscripted.resize(kept);
    return true;
}
