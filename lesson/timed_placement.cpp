/*
 * Turns subtitle times into the pauses at which a recording's sentences end. SentencesHaveTimes is
 * the check to make first, since SentenceEndsFromTimes reads from and to without testing them. One
 * left-to-right pass then carries the chosen node forward, so the pauses must be in time order.
 */
#include "lesson/timed_placement.h"

#include <algorithm>
#include <cmath>

bool SentencesHaveTimes(const std::vector<ScriptPiece>& sentences) {
    return !sentences.empty() && std::all_of(sentences.begin(), sentences.end(), [](const ScriptPiece& s) {
        return s.from >= 0 && s.to >= s.from;
    });
}

std::vector<int> SentenceEndsFromTimes(const std::vector<ScriptPiece>& sentences, const SpeechMap& speech, long rate) {
    const int n = static_cast<int>(sentences.size());
    const int pauses = static_cast<int>(speech.pauses.size());
    const int last = pauses + 1;
    // The last sentence keeps this value, as the loop stops one short of it.
    std::vector<int> ends(n, last);
    const double window = 1.5 * rate;  // how far a pause may lie from where the cues say
    int from = 1;                      // ends never go back
    for (int s = 0; s + 1 < n; ++s) {
        const double gap = (sentences[s].to + sentences[s + 1].from) / 2 * rate;
        int best = -1;
        double bestScore = -1e300;
        for (int j = from; j <= pauses; ++j) {
            const Pause& p = speech.pauses[j - 1];
            const double middle = (p.start + p.end) / 2.0;
            if (middle < gap - window) continue;
            if (middle > gap + window) break;
            const double seconds = double(p.end - p.start) / rate;
            // A 0.8 s pause 0.6 s away scores ln 8 - 1.5 = 0.58 and beats a 0.2 s pause 0.1 s
            // away, at ln 2 - 0.25 = 0.44.
            const double score = std::log(std::max(seconds, 0.1) / 0.1) - std::abs(middle - gap) / (0.4 * rate);
            if (score > bestScore) {
                bestScore = score;
                best = j;
            }
        }
        if (best < 0) {
            // No pause near: the nearest node at or after the last one placed, the speech's end
            // for a gap that lies past it.
            best = from;
            double nearest = 1e300;
            for (int j = from; j <= last; ++j) {
                const double at = j <= pauses ? (speech.pauses[j - 1].start + speech.pauses[j - 1].end) / 2.0
                                              : double(speech.speechEnd);
                if (std::abs(at - gap) < nearest) {
                    nearest = std::abs(at - gap);
                    best = j;
                }
            }
        }
        ends[s] = best;
        // The next search starts at this node, not after it, so sentences may share one.
        from = best;
    }
    return ends;
}
