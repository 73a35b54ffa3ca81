#include "memo/memo_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>

#include "memo/lesson_paths.h"
#include "platform/regular_file.h"
#include "platform/safe_file.h"
#include "platform/text_file.h"

namespace {

const char kLineBreakEscape[] = "&#xD;";
const std::size_t kVersionLineBuffer = 20;  // the version must lie in the first 19 characters

// The LF that ends the line starting at `p` (null when the file ends first), and the first "&"
// ahead of it (null for none). Both are looked for in one pass, sixteen characters at a time
// where the processor allows: a text line is looked through for its end and for escapes alike.
const char* LineEnd(const char* p, const char* const end, const char*& ampersand) {
    ampersand = nullptr;
#if defined(__SSE2__)
    const __m128i lineBreaks = _mm_set1_epi8('\n'), ampersands = _mm_set1_epi8('&');
    for (; end - p >= 16; p += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lineBreaks)));
        const unsigned amps = ampersand ? 0u : static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, ampersands)));
        if (amps && (!lfs || __builtin_ctz(amps) < __builtin_ctz(lfs))) ampersand = p + __builtin_ctz(amps);
        if (lfs) return p + __builtin_ctz(lfs);
    }
#endif
    const char* const lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (lf && !ampersand) ampersand = static_cast<const char*>(std::memchr(p, '&', static_cast<std::size_t>(lf - p)));
    return lf;
}

// Reads the file as the memo list was always read: a text-mode stream (CR LF is one LF) from
// which numbers are taken with scanf's conversions and text lines character by character.
class MemoFileCursor {
public:
    explicit MemoFileCursor(const std::string& bytes)
        : m_p(bytes.data()), m_end(bytes.data() + bytes.size()), m_size(bytes.size()) {}

    std::size_t Size() const { return m_size; }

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

    // Characters up to the next LF, which is consumed, and where the first "&" in them is (null
    // for none, or for a line too short to hold an escape). False when the file ends first.
    bool ReadLine(std::string_view& line, const char*& ampersand) {
        const char* const start = m_p;
        // A type text, or a priority memo's text, is a character or none: a look at the first few
        // settles it.
        const char* end = start;
        while (end != m_end && end - start < 3 && *end != '\n') ++end;
        if (end != m_end && *end == '\n')
            ampersand = nullptr;
        else if (!(end = LineEnd(start, m_end, ampersand)))
            return false;
        m_p = end + 1;
        // Only the CR right before the LF belongs to the line break; any other CR is text.
        if (end > start && end[-1] == '\r') --end;
        line = std::string_view(start, static_cast<std::size_t>(end - start));
        return true;
    }

    // A text line that follows a number line: the number's line break is still unread.
    bool ReadLineAfterNumber(std::string_view& line, const char*& ampersand) {
        return Get() != EOF && ReadLine(line, ampersand);
    }

    // As from_chars reads it (a minus, digits, in range), digit by digit.
    bool ReadInt(int32_t& value) {
        if (const char* end = LoneZero("0")) {
            value = 0;
            m_p = end;
            return true;
        }
        return ReadIntAnyForm(value);
    }

    bool ReadFloat(float& value) {
        if (const char* end = LoneZero("0.000000")) {
            value = 0.0f;
            m_p = end;
            return true;
        }
        return ReadFloatAnyForm(value);
    }

private:
    int Get() {
        if (m_p == m_end) return EOF;
        const char c = *m_p++;
        if (c == '\r' && m_p != m_end && *m_p == '\n') {
            ++m_p;
            return '\n';
        }
        return static_cast<unsigned char>(c);
    }

    // Apart from the zeros, so that what is left of ReadInt and ReadFloat is taken in where called.
    [[gnu::noinline]] bool ReadIntAnyForm(int32_t& value) {
        const char* p = NumberStart();
        if (!p) return false;
        const bool negative = *p == '-';
        if (negative) ++p;
        const char* const digits = p;
        std::uint64_t magnitude = 0;
        for (; p != m_end && IsDigit(*p); ++p) {
            magnitude = magnitude * 10 + static_cast<unsigned>(*p - '0');
            if (magnitude > 2147483648u) return false;
        }
        if (p == digits || magnitude > 2147483647u + static_cast<unsigned>(negative)) return false;
        value = static_cast<int32_t>(negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude));
        m_p = p;
        return true;
    }

    [[gnu::noinline]] bool ReadFloatAnyForm(float& value) {
        const char* p = NumberStart();
        if (!p) return false;
        if (const char* end = ShortDecimal(p, value)) {
            m_p = end;
            return true;
        }
        const auto [end, ec] = std::from_chars(p, m_end, value, std::chars_format::general);
        if (ec != std::errc()) return false;
        m_p = end;
        return true;
    }

    // The reals as they are saved ("%f": digits, a point, six digits) without the general
    // parser, which was the largest part of a read. A whole number up to 2^24 over a power of
    // ten up to 10^10 is one float division of two exact floats, rounded once, exactly as the
    // general parser rounds the decimal. Null for anything else (an exponent, more digits).
    const char* ShortDecimal(const char* p, float& value) const {
        static const float kPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
        const bool negative = *p == '-';
        if (negative) ++p;
        std::uint32_t whole = 0;
        int digits = 0, fractionDigits = 0;
        bool point = false;
        for (; p != m_end; ++p) {
            if (*p == '.' && !point) {
                point = true;
                continue;
            }
            const unsigned digit = static_cast<unsigned char>(*p) - '0';
            if (digit > 9) break;
            whole = whole * 10 + digit;
            if (whole > (1u << 24)) return nullptr;
            ++digits;
            if (point && ++fractionDigits > 10) return nullptr;
        }
        if (digits == 0 || (p != m_end && (*p == 'e' || *p == 'E'))) return nullptr;
        // Most reals in a memo list are zero; they need no division.
        if (whole == 0) {
            value = negative ? -0.0f : 0.0f;
            return p;
        }
        const float magnitude = static_cast<float>(whole) / kPowersOfTen[fractionDigits];
        value = negative ? -magnitude : magnitude;
        return p;
    }

    // Most numbers in a memo list are a zero, as saved, at the start of this line or the next:
    // where that number ends, if it is one (what follows would neither go on with it nor make it
    // another number), else null.
    template <std::size_t N>
    const char* LoneZero(const char (&zero)[N]) const {
        const char* p = m_p;
        if (p != m_end && *p == '\r') ++p;
        if (p != m_end && *p == '\n')
            ++p;
        else
            p = m_p;
        if (static_cast<std::size_t>(m_end - p) < N - 1 || std::memcmp(p, zero, N - 1) != 0) return nullptr;
        p += N - 1;
        return p != m_end && (IsDigit(*p) || *p == 'e' || *p == 'E') ? nullptr : p;
    }

    // Skips white space (line breaks included) and a plus sign, as scanf does. from_chars takes
    // the minus sign itself; the text after a plus must not carry another sign.
    const char* NumberStart() {
        while (m_p != m_end && IsSpace(*m_p)) ++m_p;
        if (m_p == m_end) return nullptr;
        const char* p = m_p;
        if (*p == '+') {
            ++p;
            if (p == m_end || *p == '-' || *p == '+') return nullptr;
        }
        return p;
    }

    static bool IsDigit(char c) { return static_cast<unsigned>(c - '0') <= 9; }

    static bool IsSpace(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }

    const char* m_p;
    const char* const m_end;
    const std::size_t m_size;
};

// The text of a line as the memo keeps it: each escape, taken left to right, turned back into a
// line break. `amp` is the line's first "&", if any. Most lines hold no escape and are copied
// once, into a string of their size.
std::string Unescaped(std::string_view line, const char* amp) {
    const std::size_t escapeSize = sizeof kLineBreakEscape - 1;
    const char* in = line.data();
    const char* const end = in + line.size();
    if (!amp) return std::string(line);
    std::string text(line);
    char* out = &text[static_cast<std::size_t>(amp - in)];
    for (in = amp; in != end;) {
        if (*in == '&' && static_cast<std::size_t>(end - in) >= escapeSize &&
            std::memcmp(in, kLineBreakEscape, escapeSize) == 0) {
            *out++ = '\n';
            in += escapeSize;
            continue;
        }
        const void* const next = std::memchr(in + 1, '&', static_cast<std::size_t>(end - in - 1));
        const std::size_t run = static_cast<std::size_t>((next ? static_cast<const char*>(next) : end) - in);
        std::memcpy(out, in, run);
        out += run;
        in += run;
    }
    text.resize(static_cast<std::size_t>(out - text.data()));
    return text;
}

// One record as it lies in the file: its two text lines, still escaped, and its six numbers.
struct RecordFields {
    std::string_view text, type;
    const char *textAmpersand = nullptr, *typeAmpersand = nullptr;
    int32_t fileLong1 = 0, startBase = 0, startOffset = 0, fileLong4 = 0;
    float fileReal1 = 0.0f, fileReal2 = 0.0f;
};

bool ReadFields(MemoFileCursor& in, RecordFields& f) {
    return in.ReadLineAfterNumber(f.text, f.textAmpersand) && in.ReadLine(f.type, f.typeAmpersand) && in.ReadInt(f.fileLong1) &&
           in.ReadInt(f.startBase) && in.ReadInt(f.startOffset) && in.ReadInt(f.fileLong4) &&
           in.ReadFloat(f.fileReal1) && in.ReadFloat(f.fileReal2);
}

// Reads one record into `list` as part of memo `number`; a priority memo's text is not kept.
bool ReadRecord(MemoFileCursor& in, MemoList& list, int32_t number, int32_t entryNo, bool keepText) {
    RecordFields f;
    if (!ReadFields(in, f)) return false;
    // Built whole, its strings made in place: CArchMemo is a plain aggregate, given in the order of
    // its members.
    std::unique_ptr<CArchMemo> memo(new CArchMemo {keepText ? Unescaped(f.text, f.textAmpersand) : std::string("+"),
                                                   Unescaped(f.type, f.typeAmpersand), number, entryNo, f.fileReal1, f.fileReal2,
                                                   f.fileLong4, f.startBase, f.startOffset, f.fileLong1});
    list.push_back(std::move(memo));
    return true;
}

// Records are created one by one as the file yields them; the counts in the file only bound the
// loops, so a wrong count costs at most what the file itself holds. A count beyond a memo per 16
// bytes of the file is a lie not worth reserving for.
std::size_t Room(int32_t count, std::size_t bytes) {
    return std::min<std::size_t>(std::max<int32_t>(count, 0), bytes / 16);
}

// Memo `number`: its parameter and priority records, its entry count and its entries, appended to
// `out`.
bool ReadMemo(MemoFileCursor& in, int32_t number, MemoLists& out) {
    if (!ReadRecord(in, out.params, number, 0, true) || !ReadRecord(in, out.priorities, number, 0, false))
        return false;
    int32_t entryCount = 0;
    if (!in.ReadInt(entryCount)) return false;
    auto group = std::make_unique<MemoGroup>();
    group->reserve(Room(entryCount, in.Size()));
    for (int32_t j = 0; j < entryCount; ++j)
        if (!ReadRecord(in, *group, number, j, true)) return false;
    out.groups.push_back(std::move(group));
    return true;
}

// "%f" of the value as a double, into `buffer` (room for kFixed6Room characters); returns the
// end of the text.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
constexpr std::size_t kFixed6Room = 400;  // "%f" of the largest double is about 310 characters
char* FormatFixed6(float value, char* buffer) {
    // A float's significand has 24 bits and 10^6 needs 20, so value * 10^6 is exact in a double
    // while it stays below 2^53: rounding it to a whole number is what "%f" does to the digits,
    // except at an exact half, where "%f" rounds to even and the general formatter decides.
    if (value == 0 && !std::signbit(value)) {  // most reals of a memo list
        std::memcpy(buffer, "0.000000", 8);
        return buffer + 8;
    }
    const double scaled = static_cast<double>(value) * 1e6;
    if (std::fabs(scaled) < 1e15) {
        const int64_t whole = static_cast<int64_t>(scaled);  // towards zero, exact
        const double rest = std::fabs(scaled - static_cast<double>(whole));
        if (rest != 0.5) {
            const uint64_t millionths = static_cast<uint64_t>(whole < 0 ? -whole : whole) + (rest > 0.5 ? 1 : 0);
            char* p = buffer;
            if (std::signbit(value)) *p++ = '-';  // "-0.000000" for a tiny negative value too
            p = std::to_chars(p, buffer + kFixed6Room, millionths / 1000000).ptr;
            *p++ = '.';
            // Three pairs of digits, each from its own division, rather than a chain of six.
            const unsigned fraction = static_cast<unsigned>(millionths % 1000000);
            std::memcpy(p, kDigitPairs + 2 * (fraction / 10000), 2);
            std::memcpy(p + 2, kDigitPairs + 2 * (fraction / 100 % 100), 2);
            std::memcpy(p + 4, kDigitPairs + 2 * (fraction % 100), 2);
            return p + 6;
        }
    }
    const auto result = std::to_chars(buffer, buffer + kFixed6Room, static_cast<double>(value), std::chars_format::fixed, 6);
    return result.ec == std::errc() ? result.ptr : buffer;
}

// The file's text, built in one block that is handed on whenever it fills: a save formats
// straight into what it writes, with the file's own line ends, instead of building the whole
// text and copying it once more to turn LF into CR LF.
class MemoListText {
public:
    // `spill` takes each full block (and returns false when it could not); without one the
    // whole text stays in `out`, which is given its final size by Done().
    MemoListText(std::string& out, const char* lineEnd, std::size_t sizeGuess,
                 std::function<bool(const char*, std::size_t)> spill = {})
        : m_out(out), m_lineEnd(lineEnd), m_lineEndSize(std::strlen(lineEnd)), m_spill(std::move(spill)) {
        m_out.resize(m_spill ? kBlock + 2 * kFixed6Room : sizeGuess);
    }

    void Line(const char* text, std::size_t size) {
        char* p = Room(size + m_lineEndSize);
        std::memcpy(p, text, size);
        EndLine(p + size);
    }

    // Line breaks inside the text are escaped; they are rare, so the text goes in runs.
    void Escaped(const std::string& text) {
        std::string::size_type done = 0;
        for (std::string::size_type lf; (lf = text.find('\n', done)) != std::string::npos; done = lf + 1) {
            Put(text.data() + done, lf - done);
            Put(kLineBreakEscape, sizeof kLineBreakEscape - 1);
        }
        Line(text.data() + done, text.size() - done);
    }

    template <class Integer>
    void Whole(Integer value) {
        char* p = Room(24 + m_lineEndSize);  // 24 characters hold any 64-bit number
        EndLine(std::to_chars(p, p + 24, value).ptr);
    }

    // "%f" of the value as a double.
    void Fixed6(float value) { EndLine(FormatFixed6(value, Room(kFixed6Room + m_lineEndSize))); }

    // Hands the block on once it is full (or at the end); false once handing on failed, after
    // which the rest is dropped.
    bool Spill(bool last = false) {
        if (!m_spill || (m_used < kBlock && !last)) return !m_failed;
        if (!m_failed) m_failed = !m_spill(m_out.data(), m_used);
        m_used = 0;
        return !m_failed;
    }

    void Done() {
        if (!m_spill) m_out.resize(m_used);
    }

private:
    static constexpr std::size_t kBlock = 256 * 1024;

    // Where `size` more characters go; they count once EndLine or Put says where they end.
    char* Room(std::size_t size) {
        if (m_used + size > m_out.size()) m_out.resize(std::max(2 * m_out.size(), m_used + size));
        return &m_out[m_used];
    }
    void EndLine(char* end) {
        std::memcpy(end, m_lineEnd, m_lineEndSize);
        m_used = static_cast<std::size_t>(end + m_lineEndSize - m_out.data());
    }
    void Put(const char* text, std::size_t size) {
        std::memcpy(Room(size), text, size);
        m_used += size;
    }

    std::string& m_out;
    std::size_t m_used = 0;
    const char* m_lineEnd;
    std::size_t m_lineEndSize;
    std::function<bool(const char*, std::size_t)> m_spill;
    bool m_failed = false;
};

// False for a missing record, of which nothing is written.
bool AppendRecord(MemoListText& out, const CArchMemo* memo) {
    if (!memo) return false;
    out.Escaped(memo->m_text);
    out.Escaped(memo->m_type);
    for (int32_t n : {memo->m_fileLong1, memo->m_startBase, memo->m_startOffset, memo->m_fileLong4}) out.Whole(n);
    out.Fixed6(memo->m_fileReal1);
    out.Fixed6(memo->m_fileReal2);
    return true;
}

// About what a record takes in the file: its texts and six short numbers. Reserving the sum up
// front saves the copies and fresh pages of a string that doubles its way to megabytes.
std::size_t RecordSizeGuess(const CArchMemo* memo) {
    return memo ? memo->m_text.size() + memo->m_type.size() + 64 : 0;
}

bool FormatMemoListInto(const MemoList& params, const MemoList& priorities, const GroupList& groups,
                        MemoListText& out) {
    out.Line("Ver. 2.51", 9);
    out.Whole(params.size());
    bool whole = true;
    for (std::size_t n = 0; n < params.size(); ++n) {
        whole &= AppendRecord(out, params[n].get());
        whole &= n < priorities.size() && AppendRecord(out, priorities[n].get());
        const MemoGroup* group = n < groups.size() ? groups[n].get() : nullptr;
        if (!group) {
            whole = false;
            continue;
        }
        out.Whole(group->size());
        for (const auto& entry : *group) whole &= AppendRecord(out, entry.get());
        out.Spill();
    }
    return whole;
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

    MemoLists read;
    int32_t memoCount = 0;
    if (!in.ReadInt(memoCount)) return MemoFileParse::Broken;
    const std::size_t room = Room(memoCount, bytes.size());
    read.params.reserve(room);
    read.priorities.reserve(room);
    read.groups.reserve(room);
    for (int32_t n = 0; n < memoCount; ++n)
        if (!ReadMemo(in, n, read)) return MemoFileParse::Broken;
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
    std::size_t guess = 32;
    for (std::size_t n = 0; n < params.size(); ++n) {
        guess += RecordSizeGuess(params[n].get()) + 16;
        if (n < priorities.size()) guess += RecordSizeGuess(priorities[n].get());
        if (n < groups.size() && groups[n])
            for (const auto& entry : *groups[n]) guess += RecordSizeGuess(entry.get());
    }
    MemoListText out(bytes, "\n", guess);
    const bool whole = FormatMemoListInto(params, priorities, groups, out);
    out.Done();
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
    // The caller's lists are normally empty; then the read ones are taken over whole.
    auto append = [](auto& to, auto& from) {
        if (to.empty())
            to.swap(from);
        else
            for (auto& item : from) to.push_back(std::move(item));
    };
    append(params, read.params);
    append(priorities, read.priorities);
    append(groups, read.groups);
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
    // Formatted a block at a time straight into the file, with its CR LF line ends.
    std::string block;
    MemoListText out(block, "\r\n", 0, [&file](const char* bytes, std::size_t size) { return file.write(bytes, size); });
    const bool whole = FormatMemoListInto(params, priorities, groups, out);
    if (!whole) {
        // A missing record: what was written goes away with the temporary file.
        log("memo list wrong, quit to save.");
        return false;
    }
    if (!out.Spill(true) || !file.commit()) {
        log("memo list save failed.");
        // Whole but not in place (a folder at the memo list's name): the list is kept where it is.
        if (file.whole()) log("save " + file.keepTemporary() + " , temporary");
        return false;
    }
    log(target + " " + "memo list saved.");
    return true;
}
