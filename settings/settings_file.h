#pragma once
#include <string>
#include <vector>

// The reader's settings file (~/.config/varnel-reader.conf), in the toolkit's INI dialect as its
// wxFileConfig writes it: "[Group]" or "[Group/Sub]" opens a group, "key=value" sets an entry of
// the group opened last (before any group: of the root), blank lines and lines whose first
// non-blank is ';' or '#' are comments. A value is unescaped as the toolkit escapes it: \n \r \t
// \\ \" and, when it starts with a quote, quoted whole.
//
// The file is outside input: the user edits it, other versions write it, a disk or a crash damages
// it. Only what is sure to mean what it says is taken; every other line is damaged and skipped, so
// that its setting keeps its default.

struct SettingsEntry {
    std::string group;  // "Playback", "A/B"; empty for the root
    std::string key;
    std::string value;  // UTF-8, unescaped

    bool operator==(const SettingsEntry& other) const {
        return group == other.group && key == other.key && value == other.value;
    }
};

struct SettingsText {
    // In file order; a group and key come at most once (a repeat is damaged: the first one counts).
    std::vector<SettingsEntry> entries;
    int damagedLines = 0;
};

// Names are ASCII letters, digits, '_', '-' and '.', starting with a letter, digit or '_'; a group
// is such names joined by '/'. Anything else is not one of ours, and the toolkit would have to
// escape or refuse it.
bool IsSettingsName(const std::string& name);
bool IsSettingsGroup(const std::string& group);

SettingsText ParseSettingsText(const std::string& bytes);

// A settings file larger than this is not one the reader wrote.
constexpr std::size_t kMaxSettingsBytes = 1 << 20;

struct SettingsFileRead {
    std::string bytes;
    // Empty when the file was read or is not there yet; otherwise why nothing was read.
    std::string problem;
};

// Reads the file without ever blocking (a FIFO or a device at its path is refused, as is a file
// larger than kMaxSettingsBytes).
SettingsFileRead ReadSettingsFile(const std::string& path);

// Replaces the file with `bytes` in one step (a temporary file beside it, synced, then renamed over
// it), making its folder first when it is missing. The mode of the file it replaces is kept; a new
// one is readable by its owner only. False, with `error` saying why, when it could not be written;
// the old file is then left as it was.
bool WriteSettingsFile(const std::string& path, const std::string& bytes, std::string& error);
