#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A byte position in a script: line index and byte column, both from 0.
struct ScriptPos {
    int line = 0;
    int col = 0;
};

// A stretch of script text that is spoken as one piece: a sentence, or part of a long one.
// `last` is the position of its last byte.
struct ScriptPiece {
    ScriptPos first;
    ScriptPos last;
    double weight = 0;  // how long it takes to say, in syllables (a Japanese character counts one)
    // Seconds into the recording where subtitles say it is spoken; negative when not known.
    double from = -1;
    double to = -1;
};

// A transcript as the lesson's script: code page 932 lines without line ends, and its sentences.
struct Transcript {
    std::vector<std::string> lines;
    std::vector<ScriptPiece> sentences;
    std::string encoding;  // how the file was read: "UTF-8", "Shift_JIS (code page 932)" or "Windows-1252"
};

// The largest transcript read: a day of speech is about a megabyte of text, and whatever is
// picked by mistake (a video, a disk image, /dev/zero) is refused before it fills the memory.
constexpr std::uint64_t kMaxTranscriptBytes = 16 * 1024 * 1024;

// Reads a UTF-8 (with or without byte order mark), code page 932 or Windows-1252 file; a file
// that is not UTF-8 is read in whichever of the other two makes plausible text of all of it. Typographic quotes,
// dashes and spaces become their ASCII forms, so that what a learner types can match; characters
// code page 932 lacks become "?". False with a one-line reason when the file cannot be read, is
// not a regular file (a FIFO is not waited on), holds more than `maxBytes`, or is none of the
// three.
bool LoadTranscript(const std::string& path, Transcript& out, std::string& error,
                    std::uint64_t maxBytes = kMaxTranscriptBytes);
// The same from bytes already read; `name` is used in the reason.
bool ParseTranscript(const std::string& bytes, const std::string& name, Transcript& out, std::string& error);

// The edited script file's bytes: one line per script line, CR LF.
std::string ScriptFileBytes(const Transcript& script);

// Syllables (or Japanese characters) between two positions, both included.
double SpokenWeight(const Transcript& script, ScriptPos first, ScriptPos last);

// Splits a piece near `fraction` of its weight, preferring a comma, then a word gap. False when
// there is no place to split.
bool SplitPiece(const Transcript& script, const ScriptPiece& piece, double fraction, ScriptPiece& head,
                ScriptPiece& tail);

// Memo entry texts that select exactly the bytes from `first` to `last`: one script reference
// ("[EslScript]=" line, first column, last column; counted from 1) per line the stretch touches.
std::vector<std::string> ScriptReferences(const Transcript& script, ScriptPos first, ScriptPos last);
