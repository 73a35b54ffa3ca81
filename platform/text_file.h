#pragma once
#include <cstdio>
#include <string>

class SafeFile;

// Companion files are text files shared with other tools: CR LF on disk, a lone LF accepted.
// TextLineReader hands out lines the way a fixed buffer of `bufferSize` bytes would: at most
// bufferSize - 1 bytes per read, the LF kept when the line had one, the CR of a CR LF pair dropped.
// A longer line arrives as several consecutive pieces. Only a regular file is opened (see
// RegularFile): anything else at the name reads as a file that is not there.
class TextLineReader {
public:
    explicit TextLineReader(const std::string& path);
    ~TextLineReader();
    TextLineReader(const TextLineReader&) = delete;
    TextLineReader& operator=(const TextLineReader&) = delete;

    bool isOpen() const { return m_file != nullptr; }
    // False at the end of the file (nothing read).
    bool readLine(std::string& line, std::size_t bufferSize);
    // One character after CR LF folding, or EOF.
    int getChar();

private:
    std::FILE* m_file = nullptr;
};

// Writes text with every LF turned into CR LF.
class TextFileWriter {
public:
    explicit TextFileWriter(const std::string& path);  // creates or truncates a regular file only
    // Writes into a SafeFile, which stays its owner: closing only flushes, and the SafeFile syncs
    // when it commits.
    explicit TextFileWriter(SafeFile& file);
    ~TextFileWriter();
    TextFileWriter(const TextFileWriter&) = delete;
    TextFileWriter& operator=(const TextFileWriter&) = delete;

    bool isOpen() const { return m_file != nullptr; }
    bool write(const std::string& text);
    // Flushes to the disk (fsync) and closes; false if anything failed since opening.
    bool closeAndSync();
    bool close();

private:
    std::FILE* m_file = nullptr;
    bool m_owned = true;
    bool m_failed = false;
};

// A regular file that can be opened for reading.
bool FileReadable(const std::string& path);
// Trailing white space (blank, tab, CR, LF, VT, FF) removed.
std::string TrimRight(const std::string& s);
// Every occurrence of `from`, left to right, without overlap; inserted text is not searched again.
void ReplaceAll(std::string& line, const std::string& from, const std::string& to);
// The text after the first `tag` in `line`, trailing white space removed; false when the line
// lacks the tag. Companion files name their addresses this way ("[Mp3]=http://...").
bool ValueAfterTag(const std::string& line, const std::string& tag, std::string& value);
// wxString::ToLong semantics: optional leading white space, optional sign, decimal digits, and
// nothing after them; the value must fit a long.
bool ParseWholeLong(const std::string& s, long& value);
