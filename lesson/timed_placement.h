#pragma once
#include <vector>

#include "lesson/speech_levels.h"
#include "lesson/transcript.h"

// True when every sentence carries the time subtitles give it (ScriptPiece::from and to).
bool SentencesHaveTimes(const std::vector<ScriptPiece>& sentences);

// Where each sentence ends, from the times subtitles give the sentences: the node its end lies
// on, as memo cutting counts nodes (0 the start of speech, j in 1..M the pause j - 1, M + 1 the
// end of speech), never decreasing. The gap between two sentences is placed in the pause that
// lies closest to the middle of their cues' gap, a longer pause winning over a nearer short one;
// subtitle times are often a few tenths of a second off, but rarely more than a second.
std::vector<int> SentenceEndsFromTimes(const std::vector<ScriptPiece>& sentences, const SpeechMap& speech, long rate);
