#include "lesson/memo_cuts.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "lesson/timed_placement.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A stretch of speech that stays in one memo. Between two units lies a pause (or, where a long
// stretch had to be split without one, a point).
struct Unit {
    int64_t start = 0;
    int64_t end = 0;
    std::vector<Pause> inner;  // pauses inside, which a too long unit may be split at
    std::vector<ScriptPiece> text;
    bool endsSentence = true;  // a cut after it falls between sentences
    bool scripted = true;      // false: speech the transcript does not hold, a memo of its own
    // With the words' times known, inner holds every gap between words, and this the last byte
    // before and the first byte after each: a split there divides the text exactly.
    std::vector<std::pair<ScriptPos, ScriptPos>> innerText;
};

double PauseStrength(double seconds) { return std::log(std::max(seconds, 0.1) / 0.1); }

// Speech time (pauses left out) from the start of speech to each node: node 0 is the start of
// speech, node j (1..M) the pause j - 1, node M + 1 the end of speech.
std::vector<double> SpeechClock(const SpeechMap& speech, long rate) {
    std::vector<double> clock;
    clock.push_back(0);
    double paused = 0;
    for (const Pause& p : speech.pauses) {
        clock.push_back(double(p.start - speech.speechStart) / rate - paused);
        paused += p.Seconds(rate);
    }
    clock.push_back(double(speech.speechEnd - speech.speechStart) / rate - paused);
    return clock;
}

// For each sentence the node its end lies on (non-decreasing; sentences on one node share a
// unit). Dynamic programming over (sentence, node): a group of one to three sentences between two
// nodes costs the squared log ratio of its speech time to its expected time, less the strength of
// the pause it ends on; merging sentences costs a little, since most sentences end in a pause.
std::vector<int> AlignSentences(const std::vector<ScriptPiece>& sentences, const std::vector<double>& clock,
                                const SpeechMap& speech, long rate) {
    const int n = static_cast<int>(sentences.size());
    const int last = static_cast<int>(clock.size()) - 1;
    std::vector<double> cum(n + 1, 0);
    for (int i = 0; i < n; ++i) cum[i + 1] = cum[i] + std::max(sentences[i].weight, 0.5);
    const double secondsPerWeight = clock[last] / cum[n];
    const double band = std::max(30.0, 0.08 * clock[last]);
    auto strength = [&](int node) {
        return node >= 1 && node < last ? PauseStrength(speech.pauses[node - 1].Seconds(rate)) : 0.0;
    };
    const double lambda = 6.0, mergeCost = 1.5;
    const int maxGroup = 3;

    // Band rows: row i holds nodes lo[i] .. hi[i].
    std::vector<int> lo(n + 1), hi(n + 1);
    for (int i = 0; i <= n; ++i) {
        const double expect = cum[i] * secondsPerWeight;
        lo[i] = static_cast<int>(std::lower_bound(clock.begin(), clock.end(), expect - band) - clock.begin());
        hi[i] = static_cast<int>(std::upper_bound(clock.begin(), clock.end(), expect + band) - clock.begin()) - 1;
        lo[i] = std::max(0, std::min(lo[i], last));
        hi[i] = std::max(lo[i], std::min(hi[i], last));
    }
    lo[0] = hi[0] = 0;
    lo[n] = std::min(lo[n], last);
    hi[n] = last;
    std::vector<std::vector<float>> cost(n + 1);
    std::vector<std::vector<int>> back(n + 1);
    std::vector<std::vector<uint8_t>> group(n + 1);
    for (int i = 0; i <= n; ++i) {
        cost[i].assign(hi[i] - lo[i] + 1, std::numeric_limits<float>::infinity());
        back[i].assign(hi[i] - lo[i] + 1, -1);
        group[i].assign(hi[i] - lo[i] + 1, 1);
    }
    cost[0][0] = 0;
    for (int i = 1; i <= n; ++i) {
        for (int j = lo[i]; j <= hi[i]; ++j) {
            double best = kInf;
            int bestFrom = -1, bestK = 1;
            for (int k = 1; k <= std::min(maxGroup, i); ++k) {
                const int p = i - k;
                const double expect = (cum[i] - cum[p]) * secondsPerWeight;
                for (int jp = std::min(j - 1, hi[p]); jp >= lo[p]; --jp) {
                    const double took = clock[j] - clock[jp];
                    if (took > 4 * expect + 1.0) break;
                    const double c0 = cost[p][jp - lo[p]];
                    if (!std::isfinite(c0) || took <= 0) continue;
                    const double ratio = std::log(took / expect);
                    const double c = c0 + lambda * ratio * ratio + mergeCost * (k - 1) - strength(j);
                    if (c < best) {
                        best = c;
                        bestFrom = jp;
                        bestK = k;
                    }
                }
            }
            cost[i][j - lo[i]] = static_cast<float>(best);
            back[i][j - lo[i]] = bestFrom;
            group[i][j - lo[i]] = static_cast<uint8_t>(bestK);
        }
    }
    std::vector<int> ends(n);
    if (!std::isfinite(cost[n][last - lo[n]])) {
        // No path (far more sentences than stretches of speech): place ends in proportion.
        for (int i = 0; i < n; ++i) {
            const double at = cum[i + 1] * secondsPerWeight;
            ends[i] = static_cast<int>(std::lower_bound(clock.begin(), clock.end(), at) - clock.begin());
            ends[i] = std::min(std::max(ends[i], i > 0 ? ends[i - 1] : 1), last);
        }
        ends[n - 1] = last;
        return ends;
    }
    int i = n, j = last;
    while (i > 0) {
        const int k = group[i][j - lo[i]];
        const int from = back[i][j - lo[i]];
        for (int s = i - k; s < i; ++s) ends[s] = j;
        i -= k;
        j = from;
    }
    return ends;
}

int64_t NodeStart(const SpeechMap& speech, int node) {
    const int m = static_cast<int>(speech.pauses.size());
    if (node == 0) return speech.speechStart;
    return node <= m ? speech.pauses[node - 1].start : speech.speechEnd;
}

int64_t NodeEnd(const SpeechMap& speech, int node) {
    const int m = static_cast<int>(speech.pauses.size());
    if (node == 0) return speech.speechStart;
    return node <= m ? speech.pauses[node - 1].end : speech.speechEnd;
}

std::vector<Unit> UnitsFromPauses(const SpeechMap& speech) {
    std::vector<Unit> units;
    int64_t at = speech.speechStart;
    for (const Pause& p : speech.pauses) {
        units.push_back(Unit{at, p.start, {}, {}, true, true, {}});
        at = p.end;
    }
    units.push_back(Unit{at, speech.speechEnd, {}, {}, true, true, {}});
    return units;
}

std::vector<Unit> UnitsFromSentences(const SpeechMap& speech, const Transcript& script, long rate) {
    const std::vector<double> clock = SpeechClock(speech, rate);
    // Subtitles say where each sentence is spoken; a plain transcript is placed by its length.
    const std::vector<int> ends = SentencesHaveTimes(script.sentences)
                                      ? SentenceEndsFromTimes(script.sentences, speech, rate)
                                      : AlignSentences(script.sentences, clock, speech, rate);
    std::vector<Unit> units;
    int node = 0;
    for (size_t s = 0; s < ends.size(); ++s) {
        if (!units.empty() && ends[s] == node) {
            units.back().text.push_back(script.sentences[s]);
            continue;
        }
        Unit u;
        u.start = NodeEnd(speech, node);
        u.end = NodeStart(speech, ends[s]);
        for (int k = node + 1; k < ends[s]; ++k) u.inner.push_back(speech.pauses[k - 1]);
        u.text.push_back(script.sentences[s]);
        units.push_back(u);
        node = ends[s];
    }
    return units;
}

// Splits the unit's text where `fraction` of its time has passed: at a sentence boundary when
// one lies close, otherwise inside the sentence there.
void SplitText(const Transcript* script, const std::vector<ScriptPiece>& text, double fraction,
               std::vector<ScriptPiece>& head, std::vector<ScriptPiece>& tail) {
    head.clear();
    tail.clear();
    if (text.empty()) return;
    double total = 0;
    for (const ScriptPiece& p : text) total += p.weight;
    const double target = fraction * total;
    double at = 0, bestGap = kInf;
    size_t bestIndex = 0;  // number of whole pieces that go to the head
    for (size_t k = 0; k <= text.size(); ++k) {
        if (std::abs(at - target) < bestGap) {
            bestGap = std::abs(at - target);
            bestIndex = k;
        }
        if (k < text.size()) at += text[k].weight;
    }
    if (bestGap <= 0.15 * total && bestIndex > 0 && bestIndex < text.size()) {
        head.assign(text.begin(), text.begin() + static_cast<long>(bestIndex));
        tail.assign(text.begin() + static_cast<long>(bestIndex), text.end());
        return;
    }
    at = 0;
    for (size_t k = 0; k < text.size(); ++k) {
        const double w = text[k].weight;
        if (at + w >= target || k + 1 == text.size()) {
            head.assign(text.begin(), text.begin() + static_cast<long>(k));
            tail.assign(text.begin() + static_cast<long>(k) + 1, text.end());
            ScriptPiece a, b;
            const double inner = w > 0 ? (target - at) / w : 0.5;
            if (script && SplitPiece(*script, text[k], std::min(std::max(inner, 0.0), 1.0), a, b)) {
                head.push_back(a);
                tail.insert(tail.begin(), b);
            } else if (inner < 0.5) {
                tail.insert(tail.begin(), text[k]);
            } else {
                head.push_back(text[k]);
            }
            return;
        }
        at += w;
    }
}

// A unit whose speech cannot fit one memo is split: at its longest inner pause near the middle,
// or at the deepest dip of its middle half when it has none.
void SplitLong(const LevelTrack& track, const Transcript* script, Unit unit, int64_t maxSpeech,
               int64_t minSpeech, std::vector<Unit>& out) {
    const int64_t len = unit.end - unit.start;
    if (len <= maxSpeech || len < 4) {
        out.push_back(unit);
        return;
    }
    const long rate = track.Rate();
    const double mid = unit.start + len / 2.0;
    const Pause* best = nullptr;
    double bestScore = -kInf;
    for (const Pause& p : unit.inner) {
        if (p.start - unit.start < minSpeech || unit.end - p.end < minSpeech) continue;
        const double score = p.Seconds(rate) - 0.5 * std::abs((p.start + p.end) / 2.0 - mid) / len;
        if (score > bestScore) {
            bestScore = score;
            best = &p;
        }
    }
    Pause cut;
    if (best && !unit.innerText.empty() && unit.text.size() == 1 && script) {
        const size_t k = static_cast<size_t>(best - unit.inner.data());
        const ScriptPiece& piece = unit.text.front();
        const auto [headLast, tailFirst] = unit.innerText[k];
        Unit head, tail;
        head.start = unit.start;
        head.end = best->start;
        tail.start = best->end;
        tail.end = unit.end;
        head.endsSentence = false;
        tail.endsSentence = unit.endsSentence;
        head.text.push_back(ScriptPiece{piece.first, headLast, SpokenWeight(*script, piece.first, headLast)});
        tail.text.push_back(ScriptPiece{tailFirst, piece.last, SpokenWeight(*script, tailFirst, piece.last)});
        for (size_t i = 0; i < unit.inner.size(); ++i) {
            if (i < k) {
                head.inner.push_back(unit.inner[i]);
                head.innerText.push_back(unit.innerText[i]);
            } else if (i > k) {
                tail.inner.push_back(unit.inner[i]);
                tail.innerText.push_back(unit.innerText[i]);
            }
        }
        SplitLong(track, script, head, maxSpeech, minSpeech, out);
        SplitLong(track, script, tail, maxSpeech, minSpeech, out);
        return;
    }
    if (best) {
        cut = *best;
    } else {
        const int64_t dip = DeepestDip(track, unit.start + len / 4, unit.end - len / 4);
        cut = Pause{dip, dip};
    }
    Unit head, tail;
    head.scripted = tail.scripted = unit.scripted;
    head.start = unit.start;
    head.end = cut.start;
    tail.start = cut.end;
    tail.end = unit.end;
    head.endsSentence = false;
    tail.endsSentence = unit.endsSentence;
    for (const Pause& p : unit.inner) {
        if (p.end <= cut.start) head.inner.push_back(p);
        else if (p.start >= cut.end) tail.inner.push_back(p);
    }
    SplitText(script, unit.text, double(cut.start - unit.start) / len, head.text, tail.text);
    if (head.text.empty() && !unit.text.empty()) head.endsSentence = true;
    SplitLong(track, script, head, maxSpeech, minSpeech, out);
    SplitLong(track, script, tail, maxSpeech, minSpeech, out);
}

// The pause length from which a pause most likely lies between sentences, from this recording's
// own pauses: the gaps between words and at commas are the short end of them, so a pause twice as
// long as the shortest quarter (and never under 0.3 s) ends a sentence.
double SentencePauseSeconds(const std::vector<Unit>& units, long rate) {
    std::vector<double> pauses;
    for (size_t g = 0; g + 1 < units.size(); ++g)
        if (units[g + 1].start > units[g].end) pauses.push_back(double(units[g + 1].start - units[g].end) / rate);
    if (pauses.empty()) return kInf;
    const size_t k = pauses.size() / 4;
    std::nth_element(pauses.begin(), pauses.begin() + static_cast<long>(k), pauses.end());
    return std::max(0.3, 2.0 * pauses[k]);
}

int64_t FloorTo(int64_t v, int64_t q) { return v / q * q; }
int64_t CeilTo(int64_t v, int64_t q) { return (v + q - 1) / q * q; }

}  // namespace

int64_t MillisecondGrid(long sampleRate) {
    return sampleRate / std::gcd(sampleRate, 1000L);
}

namespace {

// The memos over a row of units: long units split, short ones grouped, edges padded into the pauses.
std::vector<MemoSpan> MemosFromUnits(const LevelTrack& track, const Transcript* script, const CutRules& rules,
                                     const std::vector<Unit>& raw) {
    std::vector<MemoSpan> memos;
    if (raw.empty()) return memos;
    const long rate = track.Rate();
    const int64_t q = MillisecondGrid(rate);
    const int64_t total = track.Samples();
    const int64_t before = std::llround(rules.beforeSeconds * rate);
    const int64_t after = std::llround(rules.afterSeconds * rate);
    const int64_t maxSpeech = std::max<int64_t>(rate / 2, std::llround(rules.maxSeconds * rate) - before - after);
    const int64_t minSpeech = std::llround(std::min(rules.minSeconds, rules.maxSeconds / 4) * rate);
    std::vector<Unit> units;
    for (const Unit& u : raw) SplitLong(track, script, u, maxSpeech, minSpeech, units);
    const int n = static_cast<int>(units.size());

    // Where the memo before gap g ends and the one after it starts: a long pause is shared between
    // the tail of the one and the lead-in of the other.
    std::vector<int64_t> endBefore(n), startAfter(n);
    for (int g = 0; g + 1 < n; ++g) {
        const int64_t a = units[g].end, b = units[g + 1].start;
        if (b <= a) {
            endBefore[g] = startAfter[g] = std::min(std::max(FloorTo(a, q), int64_t{0}), FloorTo(total, q));
            continue;
        }
        // A short pause is cut at its quietest point: its edges may hold the faint end of a
        // consonant that the noise floor hid.
        const int64_t split = b - a < after + before ? std::min(std::max(DeepestDip(track, a, b), a), b)
                                                     : a + (b - a) * after / (after + before);
        int64_t e = FloorTo(std::min(a + after, split), q);
        int64_t s = CeilTo(std::max(b - before, split), q);
        if (e < a) e = std::min(CeilTo(a, q), b);
        if (s > b) s = std::max(FloorTo(b, q), e);
        endBefore[g] = e;
        startAfter[g] = s;
    }
    const int64_t firstStart = FloorTo(std::max<int64_t>(0, units[0].start - before), q);
    const int64_t lastEnd = std::max(std::min(CeilTo(units[n - 1].end + after, q), FloorTo(total, q)),
                                     std::min(CeilTo(units[n - 1].end, q), total));
    auto memoStart = [&](int a) { return a == 0 ? firstStart : startAfter[a - 1]; };
    auto memoEnd = [&](int b) { return b == n - 1 ? lastEnd : endBefore[b]; };
    // A learner writes down one sentence at a time, so a memo shorter than the target costs
    // nothing: the target only groups what is too short alone and splits what runs long.
    auto lengthCost = [&](double seconds) {
        if (seconds > rules.maxSeconds) return 1000.0 + seconds;
        if (seconds < rules.minSeconds) return 20.0 + 20.0 * (rules.minSeconds - seconds) / rules.minSeconds;
        if (seconds <= rules.targetSeconds) return 0.0;
        const double r = (seconds - rules.targetSeconds) / rules.targetSeconds;
        return r * r;
    };
    const double sentencePause = SentencePauseSeconds(units, rate);
    auto cutCost = [&](int g) {
        const double pause = double(units[g + 1].start - units[g].end) / rate;
        // The shortest pauses are as often a stop consonant's closure as a gap between words.
        double c = pause <= 0 ? 3.0 : 2.0 * std::exp(-(pause - 0.1) / 0.1);
        // Where a sentence ends in a pause (by the transcript, or by a pause as long as this
        // recording leaves between sentences) the cut is wanted whenever both memos are long enough.
        const bool sentenceEnd = script ? units[g].endsSentence : pause >= sentencePause;
        if (pause > 0 && sentenceEnd) c -= 3.0;
        if (script && !units[g].endsSentence) c += 2.0;
        return c;
    };

    std::vector<double> best(n + 1, kInf);
    std::vector<int> from(n + 1, 0);
    best[0] = 0;
    for (int b = 0; b < n; ++b) {
        for (int a = b; a >= 0; --a) {
            const double seconds = double(memoEnd(b) - memoStart(a)) / rate;
            if (a < b && seconds > rules.maxSeconds) break;
            // Speech the transcript does not hold stays apart from the sentences around it.
            if (a < b && (!units[a].scripted || !units[b].scripted)) break;
            const double c = best[a] + lengthCost(seconds) + (b + 1 < n ? cutCost(b) : 0.0);
            if (c < best[b + 1]) {
                best[b + 1] = c;
                from[b + 1] = a;
            }
        }
    }
    std::vector<std::pair<int, int>> runs;
    for (int b = n; b > 0; b = from[b]) runs.emplace_back(from[b], b - 1);
    std::reverse(runs.begin(), runs.end());
    for (auto [a, b] : runs) {
        MemoSpan m;
        m.start = memoStart(a);
        m.length = memoEnd(b) - m.start;
        for (int u = a; u <= b; ++u) m.text.insert(m.text.end(), units[u].text.begin(), units[u].text.end());
        if (m.length > 0) memos.push_back(m);
    }
    return memos;
}

}  // namespace

std::vector<MemoSpan> CutMemos(const LevelTrack& track, const SpeechMap& speech, const Transcript* script,
                               const CutRules& rules) {
    if (!speech.HasSpeech()) return {};
    const std::vector<Unit> raw = script && !script->sentences.empty()
                                      ? UnitsFromSentences(speech, *script, track.Rate())
                                      : UnitsFromPauses(speech);
    return MemosFromUnits(track, script, rules, raw);
}

std::vector<MemoSpan> CutMemos(const LevelTrack& track, const SpeechMap& speech, const Transcript& script,
                               const SpokenPlacement& placement, const CutRules& rules) {
    std::vector<Unit> units;
    for (const SaidSentence& s : placement.said) {
        if (s.words.empty() || s.end <= s.start) continue;
        Unit u;
        u.start = s.start;
        u.end = s.end;
        u.text.push_back(script.sentences[static_cast<size_t>(s.sentence)]);
        for (size_t w = 0; w + 1 < s.words.size(); ++w) {
            const int64_t gapStart = std::min(s.words[w].end, s.words[w + 1].start);
            u.inner.push_back(Pause{gapStart, s.words[w + 1].start});
            u.innerText.emplace_back(s.words[w].last, s.words[w + 1].first);
        }
        units.push_back(u);
    }
    for (const auto& [start, end] : placement.unscripted) {
        Unit u;
        u.start = start;
        u.end = end;
        u.scripted = false;
        units.push_back(u);
    }
    std::stable_sort(units.begin(), units.end(), [](const Unit& a, const Unit& b) { return a.start < b.start; });
    // Overlaps (an unscripted stretch reaching into a sentence) give way to the sentence.
    std::vector<Unit> kept;
    for (Unit& u : units) {
        if (!kept.empty() && u.start < kept.back().end) {
            if (!u.scripted) u.start = kept.back().end;
            else if (!kept.back().scripted) kept.back().end = u.start;
            else u.start = kept.back().end;
            if (!kept.empty() && kept.back().end <= kept.back().start) kept.pop_back();
        }
        if (u.end > u.start) kept.push_back(u);
    }
    // The recogniser's word edges may fall inside a soft first consonant or a fading last word:
    // an edge moves out to where the loudness track's speech around it begins or ends, when that
    // is close and the neighbour's words are not reached.
    const int64_t reach = track.Rate() / 4;
    const int64_t total = track.Samples();
    for (size_t k = 0; k < kept.size(); ++k) {
        Unit& u = kept[k];
        const int64_t lower = k > 0 ? kept[k - 1].end : 0;
        const int64_t upper = k + 1 < kept.size() ? kept[k + 1].start : total;
        auto pauseAfter = std::lower_bound(speech.pauses.begin(), speech.pauses.end(), u.start,
                                           [](const Pause& p, int64_t at) { return p.end <= at; });
        // u.start lies in speech when no pause holds it: the speech began at the pause before.
        if (pauseAfter == speech.pauses.end() || pauseAfter->start > u.start) {
            const int64_t began = pauseAfter == speech.pauses.begin() ? speech.speechStart : std::prev(pauseAfter)->end;
            if (began < u.start && u.start - began <= reach) u.start = std::max(began, lower);
        }
        auto holding = std::lower_bound(speech.pauses.begin(), speech.pauses.end(), u.end,
                                        [](const Pause& p, int64_t at) { return p.end <= at; });
        if (holding == speech.pauses.end() || holding->start > u.end) {
            const int64_t ended = holding == speech.pauses.end() ? speech.speechEnd : holding->start;
            if (ended > u.end && ended - u.end <= reach) u.end = std::min(ended, upper);
        }
        if (!u.inner.empty()) {
            u.inner.front().start = std::max(u.inner.front().start, u.start);
            u.inner.back().end = std::min(u.inner.back().end, u.end);
        }
    }
    return MemosFromUnits(track, &script, rules, kept);
}
