/*
 * Turns settings text into entries, and reads and replaces the file that holds it.
 * ParseSettingsText takes one line at a time: headers go through ParseGroupLine and GroupSpelling,
 * entries through ParseEntryLine and UnescapeValue, and a line that fails is counted and dropped.
 * Reading and writing deal in plain bytes and know nothing of the format; the caller passes the
 * bytes on to the parser. Nothing is kept between calls.
 */
#include "settings/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "platform/code_page.h"

namespace {

// Explicit ranges instead of isalnum, so the locale has no say and bytes of non-ASCII characters
// are refused.
bool IsNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool IsNameChar(char c) { return IsNameStart(c) || c == '-' || c == '.'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The toolkit finds groups and keys regardless of ASCII case.
std::string Folded(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// "[Group]" with nothing but blanks or a comment after it.
bool ParseGroupLine(const std::string& line, std::size_t open, std::string& group) {
    // The first ']' closes the name: "[A] ; note" opens A, while "[A]B]" is refused for the B
    // after it.
    const std::size_t close = line.find(']', open + 1);
    if (close == std::string::npos) return false;
    group = line.substr(open + 1, close - open - 1);
    if (!IsSettingsGroup(group)) return false;
    std::size_t i = close + 1;
    while (i < line.size() && IsBlank(line[i])) ++i;
    return i == line.size() || line[i] == ';' || line[i] == '#';
}

// Undoes the escapes and any enclosing quotes. On false, `value` may hold the part decoded so far,
// so the caller must drop it.
bool UnescapeValue(const std::string& raw, std::string& value) {
    value.clear();
    const bool quoted = !raw.empty() && raw[0] == '"';
    std::size_t i = 0, end = raw.size();
    if (quoted) {
        // A lone '"' would otherwise count as both the opening and the closing quote.
        if (raw.size() < 2 || raw.back() != '"') return false;
        i = 1;
        end = raw.size() - 1;
    }
    for (; i < end; ++i) {
        const char c = raw[i];
        if (c == '\\') {
            if (++i == end) return false;  // a trailing backslash, or one that escapes the closing quote
            switch (raw[i]) {
                case 'n': value += '\n'; break;
                case 'r': value += '\r'; break;
                case 't': value += '\t'; break;
                case '\\':
                case '"': value += raw[i]; break;
                // An unknown escape damages the whole value: C:\dir fails at \d instead of losing
                // its backslash.
                default: return false;
            }
        } else if (c == '"' && quoted) {
            // Inside quotes a bare quote is refused, as in "a"b"; an unquoted a"b keeps its quote
            // as an ordinary character.
            return false;
        } else {
            value += c;
        }
    }
    return true;
}

// "key = value"; the blanks around '=' are not part of either.
bool ParseEntryLine(const std::string& line, std::size_t start, std::string& key, std::string& value) {
    // The first '=' divides the line, so "a=b=c" is key "a" with value "b=c".
    const std::size_t equals = line.find('=', start);
    if (equals == std::string::npos) return false;
    std::size_t keyEnd = equals;
    while (keyEnd > start && IsBlank(line[keyEnd - 1])) --keyEnd;
    key = line.substr(start, keyEnd - start);
    if (!IsSettingsName(key)) return false;
    std::size_t valueStart = equals + 1;
    while (valueStart < line.size() && IsBlank(line[valueStart])) ++valueStart;
    // Blanks at the end stay part of the value, so one after a closing quote makes the line
    // damaged. Nothing after '=' is a valid empty value.
    return UnescapeValue(line.substr(valueStart), value);
}

// Groups are one per name regardless of case, spelled as first seen, a parent's spelling
// coming from its own first sight ("[A/b]" then "[a]" is group "A").
class GroupSpelling {
public:
    std::string Of(const std::string& group) {
        std::string spelled, folded;
        std::size_t start = 0;
        while (start <= group.size()) {
            std::size_t slash = group.find('/', start);
            if (slash == std::string::npos) slash = group.size();
            const std::string segment = group.substr(start, slash - start);
            if (!spelled.empty()) {
                spelled += '/';
                folded += '/';
            }
            folded += Folded(segment);
            // emplace leaves an existing spelling alone and returns it. The key is the whole
            // folded path, so after "[A/b]" the group "a/B/c" comes out as "A/b/c", while a "B"
            // under another parent keeps its own spelling.
            spelled += m_first.emplace(folded, segment).first->second;
            // After the last segment this is size() + 1, which ends the loop.
            start = slash + 1;
        }
        return spelled;
    }

private:
    std::map<std::string, std::string> m_first;  // folded path -> spelling of its last segment
};

std::string ErrnoText(int error) { return std::strerror(error); }

}  // namespace

bool IsSettingsName(const std::string& name) {
    if (name.empty() || !IsNameStart(name[0])) return false;
    for (char c : name)
        if (!IsNameChar(c)) return false;
    return true;
}

bool IsSettingsGroup(const std::string& group) {
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = group.find('/', start);
        // An empty segment is no name, so "", "/A", "A/" and "A//B" are all refused.
        if (!IsSettingsName(group.substr(start, slash == std::string::npos ? std::string::npos : slash - start)))
            return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

SettingsText ParseSettingsText(const std::string& bytes) {
    SettingsText result;
    std::string group;
    bool groupDamaged = false;  // entries under a damaged header belong to no group we know
    GroupSpelling spelling;
    std::set<std::string> seen;  // folded "group/key"
    std::size_t pos = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (pos < bytes.size()) {
        std::size_t end = bytes.find('\n', pos);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();

        std::size_t start = 0;
        while (start < line.size() && IsBlank(line[start])) ++start;
        // Comments are passed over before the check for valid text, so odd bytes in them do not
        // count as damage.
        if (start == line.size() || line[start] == ';' || line[start] == '#') continue;
        // One '\r' at the end was already removed as part of a CRLF line end; one left over marks
        // the line as damaged.
        const bool text = IsUtf8(line) && line.find('\r') == std::string::npos &&
                          line.find('\0') == std::string::npos;
        if (line[start] == '[') {
            std::string named;
            // Set afresh at every header, so the next good one ends the skipping of entries.
            groupDamaged = !text || !ParseGroupLine(line, start, named);
            if (groupDamaged) {
                ++result.damagedLines;
                continue;
            }
            group = spelling.Of(named);
            continue;
        }
        SettingsEntry entry;
        // The insert comes last, so only a line that parsed claims its key: after a damaged
        // "speed=\q", a later "speed=2" still counts. After a good "Speed=1" it would be the
        // damaged repeat. Keys cannot contain '/', so the joined name is unambiguous.
        if (groupDamaged || !text || !ParseEntryLine(line, start, entry.key, entry.value) ||
            !seen.insert(Folded(group) + "/" + Folded(entry.key)).second) {
            ++result.damagedLines;
            continue;
        }
        entry.group = group;
        result.entries.push_back(std::move(entry));
    }
    return result;
}

SettingsFileRead ReadSettingsFile(const std::string& path) {
    SettingsFileRead read;
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, so that the type check
    // below can refuse it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) read.problem = "cannot read " + path + ": " + ErrnoText(errno);
        return read;
    }
    struct stat st {};
    // Asks about the open descriptor, not the path, so the file checked is the one that is read
    // even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) {
        read.problem = "cannot read " + path + ": " + ErrnoText(errno);
    } else if (!S_ISREG(st.st_mode)) {
        read.problem = path + " is not a regular file";
    } else if (static_cast<unsigned long long>(st.st_size) > kMaxSettingsBytes) {
        read.problem = path + " is larger than 1 MB";
    } else {
        char buffer[16384];
        // Runs until the size exceeds the limit, not just reaches it, so a file of exactly the
        // limit passes and a growing one is cut off within one buffer of it.
        while (read.bytes.size() <= kMaxSettingsBytes) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                read.problem = "cannot read " + path + ": " + ErrnoText(errno);
                break;
            }
            if (got == 0) break;
            read.bytes.append(buffer, static_cast<std::size_t>(got));
        }
        // It grew while being read.
        if (read.problem.empty() && read.bytes.size() > kMaxSettingsBytes) read.problem = path + " is larger than 1 MB";
    }
    ::close(fd);
    // A read that failed midway must not pass for a shorter file, so its partial bytes are
    // dropped.
    if (!read.problem.empty()) read.bytes.clear();
    return read;
}

bool WriteSettingsFile(const std::string& path, const std::string& bytes, std::string& error) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(path).parent_path();
    std::error_code ec;
    if (!folder.empty() && !fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec) {
            error = "cannot make " + folder.string() + ": " + ec.message();
            return false;
        }
    }
    // Beside the target, so that the rename stays within one file system, where it replaces the
    // old file atomically. mkstemp overwrites the X's in place.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error = "cannot write " + path + ": " + ErrnoText(errno);
        return false;
    }
    // Keeps the first errno, since close and unlink may change it before the message is made. Once
    // it is set, the remaining write, sync and rename steps are skipped.
    int failure = 0;
    struct stat old {};
    // The mask drops the file type bits from st_mode. Without an old file, the mode mkstemp gave
    // stays.
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::fchmod(fd, old.st_mode & 07777) != 0)
        failure = errno;
    for (std::size_t done = 0; !failure && done < bytes.size();) {
        // write may take fewer bytes than offered, so each round goes on from `done`.
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) failure = errno;
        else done += static_cast<std::size_t>(wrote);
    }
    // Must come before the rename, or a crash could leave the new name on a file whose contents
    // never reached the disk.
    if (!failure && ::fsync(fd) != 0) failure = errno;
    if (::close(fd) != 0 && !failure) failure = errno;
    if (!failure && ::rename(temporary.c_str(), path.c_str()) != 0) failure = errno;
    if (failure) {
        ::unlink(temporary.c_str());
        error = "cannot write " + path + ": " + ErrnoText(failure);
        return false;
    }
    // The rename itself lasts only once the folder is on the disk.
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure here is not reported, because the new file is already in place.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}
