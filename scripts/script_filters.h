#pragma once
#include <memory>
#include <string>

#include "platform/text_file.h"  // ReplaceAll

class TextLineReader;
class TextFileWriter;

// The line filters that reduce a script page to the text of the edited script file. They are
// literal: each knows the markers and tags of one source's page layout, works on the bytes of a
// line (code page 932, case matters) and parses no HTML.
enum class FilterKind { None, Esl, St, Storynory, Std2, Std3, Voa, Voa2 };

// Building blocks shared by the filters.
// Repeatedly takes the first `prefix` and the tag text from it through the next ">"; every
// occurrence of that tag text becomes one blank.
// A prefix with no ">" after it (the tag closes on a later line, or the line was cut by the line
// buffer) takes the rest of the line with it: from the prefix up to the line end, the line end
// itself kept, becomes one blank. With `throughLineEnd`, such a tag that has a line end after it
// is first taken as ending with that line end, and that stretch, line end included, is replaced
// like any other tag text. Each round makes the line shorter, so the loop always ends.
void StripTags(std::string& line, const std::string& prefix, bool throughLineEnd = false);
// True when the line holds every word and the first occurrence of each starts after the first
// occurrence of the word before it.
bool MarkersInOrder(const std::string& line, const char* const* words, std::size_t count);

// One filter run: feed it the page's lines in order; it appends what it keeps to `out`.
class ScriptFilter {
public:
    virtual ~ScriptFilter() = default;
    virtual void feed(std::string line, std::string& out) = 0;
};

// `baseName` is the lesson base name; the St filter reads its date flag from it. None gives null.
std::unique_ptr<ScriptFilter> MakeScriptFilter(FilterKind kind, const std::string& baseName);

// Reads every line (pieces of at most lineBuffer - 1 bytes) through a fresh run of the filter
// into the writer. False when writing failed.
bool FilterLines(FilterKind kind, const std::string& baseName, TextLineReader& in,
                 std::size_t lineBuffer, TextFileWriter& out);
