#pragma once
#include <cstdint>
#include <vector>

#include "lesson/speech_levels.h"
#include "lesson/transcript.h"

struct CutRules {
    double minSeconds = 1.5;
    double maxSeconds = 12;
    double targetSeconds = 5;
    double beforeSeconds = 0.15;  // a memo starts this much before its speech, when the pause allows
    double afterSeconds = 0.2;    // and ends this much after it
};

// Where the recording says what, as the aligner heard it (samples at the recording's rate).
struct SpokenWord {
    int64_t start = 0;
    int64_t end = 0;
    ScriptPos first;  // the word's bytes in the script
    ScriptPos last;
};
struct SaidSentence {
    int sentence = 0;  // index into the transcript's sentences
    int64_t start = 0;
    int64_t end = 0;
    std::vector<SpokenWord> words;  // the words heard, in order
};
struct SpokenPlacement {
    std::vector<SaidSentence> said;  // in order of time, not overlapping
    // Speech the transcript does not hold: a memo of its own, without script.
    std::vector<std::pair<int64_t, int64_t>> unscripted;
    std::vector<int> unspoken;  // sentences not found in the recording
};

// One memo: its samples and, with a transcript, the script it says.
struct MemoSpan {
    int64_t start = 0;
    int64_t length = 0;
    std::vector<ScriptPiece> text;
};

// Cuts the speech into memos. Cuts lie inside pauses; only a stretch longer than the maximum with
// no pause in it is cut at its deepest dip. With a transcript the cuts fall where sentences end
// (found by aligning the sentences' spoken lengths with the speech between pauses), so a memo
// holds whole sentences, one each unless a sentence is shorter than the minimum, except that a
// sentence too long for one memo is split at a pause inside it. Without one, a pause as long as
// this recording leaves between sentences is cut likewise. Memo starts and lengths are whole milliseconds of the recording, so that a play of the memo,
// which the reader asks for in milliseconds, gives back exactly its samples.
std::vector<MemoSpan> CutMemos(const LevelTrack& track, const SpeechMap& speech, const Transcript* script,
                               const CutRules& rules);
// The same with the sentences placed by what is said: a memo per said sentence (several only where
// one is shorter than the minimum, a long one split at its deepest pause between words), a memo
// without script for each unscripted stretch, and nothing for unspoken sentences. Edges are
// widened to the loudness track's speech around the words, never into the neighbour's words.
std::vector<MemoSpan> CutMemos(const LevelTrack& track, const SpeechMap& speech, const Transcript& script,
                               const SpokenPlacement& placement, const CutRules& rules);

// Samples in the smallest step that is a whole number of milliseconds (441 at 44100 Hz).
int64_t MillisecondGrid(long sampleRate);
