#pragma once
#include <optional>
#include <string>

// The outside code page converter: rewrites a file in place in code page 932.
constexpr const char kConverterProgram[] = "nkf";

// Where the converter is looked for: first the reader's own folder, then each folder of a
// PATH-style list. Tests point both elsewhere.
struct ConverterLookup {
    std::string ownDirectory;  // ends with '/'
    std::string searchPath;    // folders separated by ':'
};
std::optional<std::string> FindConverter(const ConverterLookup& lookup);

// Runs `program -s --overwrite path` without a shell and waits for it. True only when it started
// and ended with exit code 0; its output is not used.
bool RunConverter(const std::string& program, const std::string& path);
