#pragma once
#include <optional>
#include <string>
#include <vector>

// A memo entry points into the script line list with "[EslScript]=" followed by three numbers
// separated by blanks: the line (1 for the first) and the first and last byte column (1 for the
// line's first byte, the line end counting as the line's last byte). The key names the reference
// form, not the source that filled the list.
extern const char kScriptReferenceKey[];

// The pieces between blanks (" " only: tabs stay inside a piece; runs of blanks give no empty
// piece). References and the words of the dictation check are split alike.
std::vector<std::string> SplitAtBlanks(const std::string& text);

// The bytes a valid reference selects (possibly empty, possibly ending with the line end), or
// nothing when the text holds no key or the reference is not valid.
std::optional<std::string> ResolveScriptReference(const std::string& text,
                                                  const std::vector<std::string>& scriptLines);

// The excerpt, or an empty string when there is none.
std::string ScriptExcerpt(const std::string& text, const std::vector<std::string>& scriptLines);

// Appends a blank, the excerpt with its line ends removed and a blank to `scriptText` when the
// reference is valid; an empty excerpt shows as a placeholder so the damaged reference is seen.
void AppendScriptExcerptTo(const std::string& text, const std::vector<std::string>& scriptLines,
                           std::string& scriptText);
