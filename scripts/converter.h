#pragma once
#include <optional>
#include <string>

// The outside code page converter: writes a file's text in code page 932 to its output.
constexpr const char kConverterProgram[] = "nkf";

// Where the converter is looked for: first the reader's own folder, then each folder of a
// PATH-style list. Tests point both elsewhere.
struct ConverterLookup {
    std::string ownDirectory;  // ends with '/'
    std::string searchPath;    // folders separated by ':'
};
std::optional<std::string> FindConverter(const ConverterLookup& lookup);

// Runs `program -s source` without a shell and puts what it writes in place of `target` (which
// may be `source`). The converter never writes a file itself: asked to rewrite one in place on a
// full disk it leaves it cut short and still ends with exit code 0. True only when it ended with
// exit code 0 and all of its output reached the disk; otherwise `target` is left as it was.
bool ConvertFile(const std::string& program, const std::string& source, const std::string& target);
