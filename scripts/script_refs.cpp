/*
 * Turns a textual reference of line, first column and last column into the bytes it selects from a
 * list of script lines. ResolveScriptReference does the parsing and range checks; the other two
 * functions differ only in how they present a missing or empty result.
 */
#include "scripts/script_refs.h"

#include "platform/text_file.h"

const char kScriptReferenceKey[] = "[EslScript]=";

std::vector<std::string> SplitAtBlanks(const std::string& text) {
    std::vector<std::string> tokens;
    std::string::size_type pos = 0;
    while (pos < text.size()) {
        std::string::size_type end = text.find(' ', pos);
        if (end == std::string::npos) end = text.size();
        if (end > pos) tokens.push_back(text.substr(pos, end - pos));
        // With "a  b" (two blanks) the second round finds a blank at pos 2 itself, stores nothing
        // and moves on to "b" at 3.
        pos = end + 1;
    }
    return tokens;
}

std::optional<std::string> ResolveScriptReference(const std::string& text,
                                                  const std::vector<std::string>& scriptLines) {
    std::string::size_type key = text.find(kScriptReferenceKey);
    if (key == std::string::npos) return std::nullopt;
    // sizeof counts the terminating zero of the key, hence the - 1. Trailing white space is cut
    // because a line end is no separator here and would stick to the third number.
    std::vector<std::string> tokens =
        SplitAtBlanks(TrimRight(text.substr(key + sizeof kScriptReferenceKey - 1)));
    if (tokens.size() != 3) return std::nullopt;
    long number[3];
    for (int i = 0; i < 3; ++i)
        if (!ParseWholeLong(tokens[i], number[i])) return std::nullopt;
    // Compared while still counted from 1, so no extreme value can overflow.
    const long line = number[0], first = number[1], last = number[2];
    if (line < 1 || static_cast<unsigned long>(line) > scriptLines.size()) return std::nullopt;
    if (first < 1 || last < first) return std::nullopt;

    const std::string& lineText = scriptLines[static_cast<std::size_t>(line - 1)];
    const std::size_t begin = static_cast<std::size_t>(first - 1);
    // A first column past the line's end is still a valid reference: it yields an empty string,
    // not nullopt, and AppendScriptExcerptTo relies on that difference to show its placeholder.
    if (begin >= lineText.size()) return std::string();
    // The last column is clipped to the line. On a line of 4 bytes, columns 3 to 99 give begin 2
    // and end 4, so bytes 3 and 4 are returned.
    const std::size_t end = std::min(static_cast<std::size_t>(last), lineText.size());
    return lineText.substr(begin, end - begin);
}

std::string ScriptExcerpt(const std::string& text, const std::vector<std::string>& scriptLines) {
    return ResolveScriptReference(text, scriptLines).value_or(std::string());
}

void AppendScriptExcerptTo(const std::string& text, const std::vector<std::string>& scriptLines,
                           std::string& scriptText) {
    std::optional<std::string> excerpt = ResolveScriptReference(text, scriptLines);
    if (!excerpt) return;
    std::string piece = excerpt->empty() ? "--- empty string, something worng ---  " : *excerpt;
    std::string flat;
    flat.reserve(piece.size());
    for (char c : piece)
        if (c != '\n' && c != '\r') flat.push_back(c);
    scriptText += ' ';
    scriptText += flat;
    scriptText += ' ';
}
