#pragma once
#include <string>
#include <vector>

#include "lesson/transcript.h"

// Subtitles (SRT or WebVTT, told apart by their content) read as a transcript. What is not
// spoken words goes: markup tags, cue settings, speaker labels ("JOHN:", ">>", a dialogue
// dash), sound notes ("[music]", "(LAUGHS)", sung lines between music notes). The cues' words
// are joined into sentences, one per line of the script, and each sentence keeps the time the
// cues give it, which guides where it is placed on the recording.

struct SubtitleCue {
    double start = 0;  // seconds
    double end = 0;
    std::string text;  // UTF-8, cleaned, on one line; may be empty (a cue of sound notes only)
};

// True when `bytes` begin as SRT or WebVTT does.
bool LooksLikeSubtitles(const std::string& bytes);

// The cues in time order. UTF-8 (with or without a byte order mark) or code page 932 text; false
// with a one-line reason (naming `name`) when it is neither, or holds no timed cue.
bool ParseSubtitles(const std::string& bytes, const std::string& name, std::vector<SubtitleCue>& cues,
                    std::string& error);

// The lesson's script from the cues: one sentence a line, each with from/to set.
bool SubtitleTranscript(const std::vector<SubtitleCue>& cues, const std::string& name, Transcript& out,
                        std::string& error);

// A transcript file of either kind: subtitles when the content says so, plain text otherwise.
bool LoadScriptFile(const std::string& path, Transcript& out, std::string& error);

// Sentences whose subtitles start after `seconds` (past the end of the recording) leave the
// sentence list; their lines stay in the script. Gives how many left.
int DropSentencesAfter(Transcript& script, double seconds);
