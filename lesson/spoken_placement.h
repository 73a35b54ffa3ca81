#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lesson/memo_cuts.h"
#include "lesson/transcript.h"

// A word of the script: its bytes (code page 932) from `first` to `last`, and the same as UTF-8.
struct ScriptWord {
    ScriptPos first;
    ScriptPos last;
    std::string utf8;
};

// Each sentence's words: runs of bytes between white space (a double-byte character kept whole,
// the ideographic space a space too).
std::vector<std::vector<ScriptWord>> SentenceWords(const Transcript& script);

// Script bytes from `first` to `last` as UTF-8 on one line (line breaks become spaces); a byte
// that code page 932 does not map becomes "?".
std::string ScriptTextUtf8(const Transcript& script, ScriptPos first, ScriptPos last);

// Whether the English recogniser can place this transcript: most of its words are written in
// Latin letters or digits. A Japanese script keeps the placement by length.
bool RecognisableTranscript(const Transcript& script);

// Places the transcript by what the recording says. `samples16k` is the recording at the
// aligner's rate; times come back at `rate`, clipped to `totalSamples`. False with a one-line
// reason ("cancelled" when `cancel` became true).
bool PlaceTranscript(const Transcript& script, const std::vector<int16_t>& samples16k, long rate,
                     int64_t totalSamples, const std::function<void(double)>& progress,
                     const std::atomic<bool>& cancel, SpokenPlacement& out, std::string& error);

// The word times file: one heard word a line, "start end word" (samples at the recording's rate,
// the word as in the edited script, UTF-8), LF line ends (the writer makes them CR LF).
std::string WordTimesText(const Transcript& script, const SpokenPlacement& placement);
