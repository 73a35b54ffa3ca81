/*
 * Reads and writes text files line by line over stdio, folding CR LF to LF on the way in and
 * expanding LF to CR LF on the way out, and adds small string helpers. The reader builds its lines
 * from getChar, so the folding happens in one place. The writer remembers the first failure in
 * m_failed, and closing reports it, so a caller may write several times and check once at the end.
 * Whether closing ends the stream or only flushes it depends on m_owned.
 */
#include "platform/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/regular_file.h"
#include "platform/safe_file.h"

TextLineReader::TextLineReader(const std::string& path) : m_file(RegularFile(path).releaseStream()) {}

TextLineReader::~TextLineReader() {
    if (m_file) std::fclose(m_file);
}

int TextLineReader::getChar() {
    if (!m_file) return EOF;
    int c = std::fgetc(m_file);
    if (c == '\r') {
        int next = std::fgetc(m_file);
        if (next == '\n') return '\n';
        // The character after a lone CR goes back to the stream, so CR CR LF reads as CR and then
        // LF.
        if (next != EOF) std::ungetc(next, m_file);
    }
    return c;
}

bool TextLineReader::readLine(std::string& line, std::size_t bufferSize) {
    line.clear();
    // A size below 2 leaves no room for a character beside the terminator that the size counts.
    // With bufferSize 4, "abcdef" and its LF arrive as "abc", "def" and a lone LF.
    if (!m_file || bufferSize < 2) return false;
    while (line.size() < bufferSize - 1) {
        int c = getChar();
        if (c == EOF) break;
        line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return !line.empty();
}

TextFileWriter::TextFileWriter(const std::string& path) {
    // Opening a FIFO for writing waits for a reader for good; what is there is emptied only once
    // it is known to be a regular file.
    int error = 0;
    const int fd = OpenOnlyRegular(path, O_WRONLY | O_CREAT, error);
    if (fd < 0) return;
    // When emptying or fdopen fails, the descriptor still belongs to this constructor and is
    // closed here; m_file stays null, so isOpen() is false.
    if (::ftruncate(fd, 0) != 0 || !(m_file = ::fdopen(fd, "wb"))) ::close(fd);
}

TextFileWriter::TextFileWriter(SafeFile& file) : m_file(file.stream()), m_owned(false) {}

TextFileWriter::~TextFileWriter() { close(); }

bool TextFileWriter::write(const std::string& text) {
    if (!m_file) return false;
    // Runs between line breaks are copied whole into a block that goes out when full: no
    // character at a time, and no second copy of the whole text in fresh memory.
    char block[65536];
    std::size_t used = 0;
    auto put = [&](const char* bytes, std::size_t size) {
        while (size > 0) {
            // Takes only what still fits: with 65530 bytes used and 10 to add, 6 fill the block,
            // it is written out, and the other 4 start the next one.
            const std::size_t take = std::min(size, sizeof block - used);
            std::memcpy(block + used, bytes, take);
            used += take;
            bytes += take;
            size -= take;
            if (used == sizeof block) {
                if (std::fwrite(block, 1, used, m_file) != used) m_failed = true;
                used = 0;
            }
        }
    };
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char* stop = lf ? lf : end;
        put(p, static_cast<std::size_t>(stop - p));
        if (!lf) break;
        // A CR already in front of the LF is not looked for, so text passed in should carry bare
        // LFs.
        put("\r\n", 2);
        p = lf + 1;
    }
    if (used > 0 && std::fwrite(block, 1, used, m_file) != used) m_failed = true;
    return !m_failed;
}

bool TextFileWriter::closeAndSync() {
    if (!m_file) return false;
    // fsync covers only what has reached the kernel, so the stdio buffer must be flushed first.
    if (std::fflush(m_file) != 0) m_failed = true;
    if (m_owned && ::fsync(fileno(m_file)) != 0) m_failed = true;
    return close();
}

bool TextFileWriter::close() {
    if (!m_file) return !m_failed;
    if (m_owned ? std::fclose(m_file) != 0 : std::fflush(m_file) != 0) m_failed = true;
    // The stream is gone even when fclose reports an error, so the pointer is cleared either way;
    // the destructor's later call then does nothing.
    m_file = nullptr;
    return !m_failed;
}

bool FileReadable(const std::string& path) { return RegularFile(path).isOpen(); }

std::string TrimRight(const std::string& s) {
    std::size_t end = s.size();
    while (end > 0) {
        char c = s[end - 1];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f')
            --end;
        else
            break;
    }
    return s.substr(0, end);
}

bool ParseWholeLong(const std::string& s, long& value) {
    // strtol stops at a NUL, so "12", a NUL and more text would otherwise pass as 12.
    if (s.empty() || s.find('\0') != std::string::npos) return false;
    const char* begin = s.c_str();
    char* end = nullptr;
    // strtol leaves errno alone on success, and its overflow results are also valid values, so
    // only a cleared errno tells the two apart.
    errno = 0;
    long v = std::strtol(begin, &end, 10);
    if (end == begin || *end != '\0' || errno == ERANGE) return false;
    // strtol accepts "  12" but also "0x.." is not possible in base 10; digits must be present.
    value = v;
    return true;
}

void ReplaceAll(std::string& line, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    std::string::size_type pos = line.find(from);
    if (pos == std::string::npos) return;
    std::string result;
    result.reserve(line.size());
    std::string::size_type done = 0;
    while (pos != std::string::npos) {
        result.append(line, done, pos - done);
        result += to;
        // The search resumes behind the match in the original line: replacing "aa" by "b" in
        // "aaaaa" matches at 0 and 2, then appends the last "a", giving "bba".
        done = pos + from.size();
        pos = line.find(from, done);
    }
    result.append(line, done, std::string::npos);
    line.swap(result);
}

bool ValueAfterTag(const std::string& line, const std::string& tag, std::string& value) {
    const std::string::size_type at = line.find(tag);
    if (at == std::string::npos) return false;
    value = TrimRight(line.substr(at + tag.size()));
    return true;
}
