#include "memo/memo_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>

#include "memo/lesson_paths.h"
#include "platform/regular_file.h"
#include "platform/safe_file.h"
#include "platform/text_file.h"

namespace {

const char kLineBreakEscape[] = "&#xD;";
const std::size_t kVersionLineBuffer = 20;  // the version must lie in the first 19 characters

// Reads the file as the memo list was always read: a text-mode stream (CR LF is one LF) from
// which numbers are taken with scanf's conversions and text lines character by character.
class MemoFileCursor {
public:
    explicit MemoFileCursor(const std::string& bytes) : m_bytes(bytes) {}

    // fgets into a buffer of `bufferSize`: up to the LF (kept) or bufferSize - 1 characters.
    std::string ReadPiece(std::size_t bufferSize) {
        std::string piece;
        while (piece.size() + 1 < bufferSize) {
            int c = Get();
            if (c == EOF) break;
            piece.push_back(static_cast<char>(c));
            if (c == '\n') break;
        }
        return piece;
    }

    // Characters up to the next LF, which is consumed. False when the file ends first.
    bool ReadLine(std::string& line) {
        std::string::size_type lf = m_bytes.find('\n', m_pos);
        if (lf == std::string::npos) return false;
        // Only the CR right before the LF belongs to the line break; any other CR is text.
        std::string::size_type end = lf > m_pos && m_bytes[lf - 1] == '\r' ? lf - 1 : lf;
        line.assign(m_bytes, m_pos, end - m_pos);
        m_pos = lf + 1;
        return true;
    }

    // A text line that follows a number line: the number's line break is still unread.
    bool ReadLineAfterNumber(std::string& line) { return Get() != EOF && ReadLine(line); }

    bool ReadInt(int32_t& value) {
        const char* p = NumberStart();
        if (!p) return false;
        auto [end, ec] = std::from_chars(p, End(), value);
        return Consume(end, ec);
    }

    bool ReadFloat(float& value) {
        const char* p = NumberStart();
        if (!p) return false;
        auto [end, ec] = std::from_chars(p, End(), value, std::chars_format::general);
        return Consume(end, ec);
    }

private:
    int Get() {
        if (m_pos >= m_bytes.size()) return EOF;
        char c = m_bytes[m_pos++];
        if (c == '\r' && m_pos < m_bytes.size() && m_bytes[m_pos] == '\n') {
            ++m_pos;
            return '\n';
        }
        return static_cast<unsigned char>(c);
    }

    const char* End() const { return m_bytes.data() + m_bytes.size(); }

    // Skips white space (line breaks included) and a plus sign, as scanf does. from_chars takes
    // the minus sign itself; the text after a plus must not carry another sign.
    const char* NumberStart() {
        while (m_pos < m_bytes.size() && IsSpace(m_bytes[m_pos])) ++m_pos;
        if (m_pos >= m_bytes.size()) return nullptr;
        const char* p = m_bytes.data() + m_pos;
        if (*p == '+') {
            ++p;
            if (p == End() || *p == '-' || *p == '+') return nullptr;
        }
        return p;
    }

    bool Consume(const char* end, std::errc ec) {
        if (ec != std::errc()) return false;
        m_pos = static_cast<std::size_t>(end - m_bytes.data());
        return true;
    }

    static bool IsSpace(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }

    const std::string& m_bytes;
    std::size_t m_pos = 0;
};

std::string Unescape(std::string text) {
    ReplaceAll(text, kLineBreakEscape, "\n");
    return text;
}

void AppendEscaped(std::string& out, const std::string& text) {
    for (char c : text) {
        if (c == '\n')
            out += kLineBreakEscape;
        else
            out.push_back(c);
    }
    out.push_back('\n');
}

// Reads one record into `list` as part of memo `number`; a priority memo's text is not kept.
bool ReadRecord(MemoFileCursor& in, MemoList& list, int32_t number, int32_t entryNo, bool keepText) {
    std::string text, type;
    if (!in.ReadLineAfterNumber(text) || !in.ReadLine(type)) return false;
    auto memo = std::make_unique<CArchMemo>();
    memo->SetText(keepText ? Unescape(text) : "+");
    memo->SetTypeText(Unescape(type));
    if (!(in.ReadInt(memo->m_fileLong1) && in.ReadInt(memo->m_startBase) &&
          in.ReadInt(memo->m_startOffset) && in.ReadInt(memo->m_fileLong4) &&
          in.ReadFloat(memo->m_fileReal1) && in.ReadFloat(memo->m_fileReal2)))
        return false;
    memo->m_number = number;
    memo->m_entryNo = entryNo;
    list.push_back(std::move(memo));
    return true;
}

void AppendFixed6(std::string& out, float value) {
    char buffer[400];  // "%f" of the largest double is about 310 characters
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                   std::chars_format::fixed, 6);
    if (ec == std::errc()) out.append(buffer, end);
    out.push_back('\n');
}

// False for a missing record, of which nothing is written.
bool AppendRecord(std::string& out, const CArchMemo* memo) {
    if (!memo) return false;
    AppendEscaped(out, memo->m_text);
    AppendEscaped(out, memo->m_type);
    for (int32_t n : {memo->m_fileLong1, memo->m_startBase, memo->m_startOffset, memo->m_fileLong4})
        out += std::to_string(n) + "\n";
    AppendFixed6(out, memo->m_fileReal1);
    AppendFixed6(out, memo->m_fileReal2);
    return true;
}

// Only a regular file is read: a FIFO or a device named like the memo list would block the
// window (or never end), so it counts as a file that cannot be opened.
bool ReadWholeFile(const std::string& path, std::string& bytes) {
    return ReadRegularFile(path, UINT64_MAX, bytes) == FileReadResult::Ok;
}

}  // namespace

MemoFileParse ParseMemoList(const std::string& bytes, MemoLists& out) {
    MemoFileCursor in(bytes);
    if (in.ReadPiece(kVersionLineBuffer).find("Ver.") == std::string::npos)
        return MemoFileParse::NoVersion;

    // Records are created one by one as the file yields them; the counts in the file only bound
    // the loops, so a wrong count costs at most what the file itself holds.
    MemoLists read;
    int32_t memoCount = 0;
    if (!in.ReadInt(memoCount)) return MemoFileParse::Broken;
    for (int32_t n = 0; n < memoCount; ++n) {
        if (!ReadRecord(in, read.params, n, 0, true) || !ReadRecord(in, read.priorities, n, 0, false))
            return MemoFileParse::Broken;
        auto group = std::make_unique<MemoGroup>();
        int32_t entryCount = 0;
        if (!in.ReadInt(entryCount)) return MemoFileParse::Broken;
        for (int32_t j = 0; j < entryCount; ++j)
            if (!ReadRecord(in, *group, n, j, true)) return MemoFileParse::Broken;
        read.groups.push_back(std::move(group));
    }
    out = std::move(read);
    return MemoFileParse::Ok;
}

bool LooksLikeMemoList(const std::string& head) {
    std::string::size_type pos = head.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (pos < head.size()) {
        std::string::size_type end = head.find('\n', pos);
        if (end == std::string::npos) end = head.size();
        const std::string line = head.substr(pos, end - pos);
        if (line.find_first_not_of(" \t\r\v\f") != std::string::npos) return line.find("Ver.") != std::string::npos;
        pos = end + 1;
    }
    return false;
}

bool FormatMemoList(const MemoList& params, const MemoList& priorities, const GroupList& groups,
                    std::string& bytes) {
    bytes = "Ver. 2.51\n" + std::to_string(params.size()) + "\n";
    bool whole = true;
    for (std::size_t n = 0; n < params.size(); ++n) {
        whole &= AppendRecord(bytes, params[n].get());
        whole &= n < priorities.size() && AppendRecord(bytes, priorities[n].get());
        const MemoGroup* group = n < groups.size() ? groups[n].get() : nullptr;
        if (!group) {
            whole = false;
            continue;
        }
        bytes += std::to_string(group->size()) + "\n";
        for (const auto& entry : *group) whole &= AppendRecord(bytes, entry.get());
    }
    return whole;
}

bool ReadMemoListFile(const std::string& soundPath, int memoFileKind, MemoList& params,
                      MemoList& priorities, GroupList& groups, const MessageSink& log) {
    std::string stem;
    if (!MemoListStem(soundPath, stem)) {
        log("ext name not .wav");
        return false;
    }
    std::string path = stem + ".wmo";
    std::string bytes;
    bool opened = ReadWholeFile(path, bytes);
    if (!opened && memoFileKind == 0) {
        path = stem + ".txt";
        // A transcript named like the recording is no memo list, damaged or not.
        opened = ReadWholeFile(path, bytes) && LooksLikeMemoList(bytes);
    }
    if (!opened) {
        log("memo list read failed.");
        return false;
    }
    MemoLists read;
    if (ParseMemoList(bytes, read) != MemoFileParse::Ok) {
        log("memo list uncorrect ( internal error ).");
        return false;
    }
    for (auto& memo : read.params) params.push_back(std::move(memo));
    for (auto& memo : read.priorities) priorities.push_back(std::move(memo));
    for (auto& group : read.groups) groups.push_back(std::move(group));
    log(path + " : " + "memo list read.");
    return true;
}

bool SaveMemoListFile(const std::string& soundPath, const MemoList& params,
                      const MemoList& priorities, const GroupList& groups, const MessageSink& log) {
    if (soundPath.empty()) return false;
    if (groups.size() != priorities.size() || priorities.size() != params.size()) {
        log("memo list wrong, quit to save.");
        return false;
    }
    std::string stem;
    if (!MemoListStem(soundPath, stem)) {
        log("ext name not .wav");
        return false;
    }
    const std::string target = stem + ".wmo";

    std::string text;
    if (!FormatMemoList(params, priorities, groups, text)) {
        log("memo list wrong, quit to save.");
        return false;
    }
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    // A memo list the user made read-only stays as it is; so does a FIFO or a device that has
    // the memo list's name. (A directory there makes the final rename fail, which keeps the new
    // list in its temporary file and says where.)
    if (replacing && !S_ISDIR(old.st_mode) &&
        (!S_ISREG(old.st_mode) || (old.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)) {
        log("memo list save failed.");
        return false;
    }
    // The new list takes the old one's place in a single step, with its owner and permissions.
    SafeFileOptions keep;
    keep.keepOwnerAndMode = true;
    SafeFile file(target, keep);
    if (!file.isOpen()) {
        log("memo list save failed.");
        return false;
    }
    TextFileWriter writer(file);
    const bool written = writer.write(text) && writer.closeAndSync();
    if (!written || !file.commit()) {
        log("memo list save failed.");
        // Whole but not in place (a folder at the memo list's name): the list is kept where it is.
        if (file.whole()) log("save " + file.keepTemporary() + " , temporary");
        return false;
    }
    log(target + " " + "memo list saved.");
    return true;
}
