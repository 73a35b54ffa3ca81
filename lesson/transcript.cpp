/*
 * Turns the bytes of a text file into code page 932 lines and weighted sentences, and later cuts
 * or refers to stretches of those lines. LoadTranscript reads the file and hands its bytes to
 * ParseTranscript, which settles the encoding, splits the lines and walks them to mark off
 * sentences, weighing each with SpokenWeight. Everything afterwards works by position: a
 * zero-based line and byte column, the last byte included. Lines must therefore not change while
 * pieces that point into them are in use.
 */
#include "lesson/transcript.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/code_page.h"
#include "platform/regular_file.h"

namespace {

bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Which reading of a file that is not UTF-8 makes sense of it: Japanese text is mostly kana and
// Japanese punctuation, each double-byte character among others; a Western text read as code
// page 932 shows a lone "character" inside an English word instead, its second byte an ASCII
// letter ("wasn't" with a typographic apostrophe, bytes 0x92 0x74, would become "wasn" and a
// kanji). True for code page 932.
bool LooksJapanese(const std::string& s) {
    int japanese = 0, western = 0;
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        const unsigned char c = s[i], t = s[i + 1];
        if (c < 0x80) continue;
        if (c >= 0xA1 && c <= 0xDF) {  // a half-width katakana on its own
            ++japanese;
            continue;
        }
        if (!IsCp932LeadByte(c)) continue;
        const bool kana = (c == 0x82 && t >= 0x9F && t <= 0xF1) || (c == 0x83 && t >= 0x40 && t <= 0x96);
        const bool mark = c == 0x81;
        const bool inWord = i > 0 && IsAsciiLetter(static_cast<unsigned char>(s[i - 1])) && IsAsciiLetter(t);
        // Tested first, so a pair inside an English word counts as western even when its bytes
        // would pass for kana or a mark.
        if (inWord) ++western;
        else if (kana || mark) ++japanese;
        else if (i + 2 < s.size() && static_cast<unsigned char>(s[i + 2]) >= 0x80) ++japanese;  // in a run
        else ++western;
        ++i;
    }
    return japanese > western;
}

// A learner types ASCII quotes and hyphens; the dictation check compares bytes.
const char* AsciiForm(char32_t cp) {
    // An empty string drops the character, while nullptr means it has no ASCII form and the caller
    // must encode it.
    switch (cp) {
    case 0x2018: case 0x2019: case 0x201B: case 0x2032: return "'";
    case 0x201C: case 0x201D: case 0x201E: case 0x2033: return "\"";
    case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2212: return "-";
    case 0x2026: return "...";
    case 0x00A0: case 0x2002: case 0x2003: case 0x2009: case 0x200A: case 0x202F: return " ";
    case 0x200B: case 0xFEFF: return "";
    default: return nullptr;
    }
}

// Takes code points, whatever encoding they were decoded from. AsciiForm goes first, so a
// typographic quote becomes ASCII even where code page 932 has a character for it; what the
// encoder refuses becomes a question mark, so the conversion itself cannot fail.
std::string Utf8ToCp932(const std::vector<char32_t>& text) {
    Cp932Encoder encoder;
    std::string out;
    out.reserve(text.size() * 2);
    for (char32_t cp : text) {
        if (const char* ascii = AsciiForm(cp)) out += ascii;
        else if (!encoder.Append(cp, out)) out += '?';
    }
    return out;
}

bool IsBlankLine(const std::string& line) {
    for (unsigned char c : line)
        if (!std::isspace(c)) return false;
    return true;
}

// The letters before the stop at dot are gathered backwards. "Mr." gives "Mr", found in the list;
// the last stop of "U.S." gives "S", a lone capital; that of "e.g." gives "g", which passes
// because another stop stands before it.
bool IsAbbreviation(const std::string& line, int dot) {
    int b = dot;
    while (b > 0 && std::isalpha(static_cast<unsigned char>(line[b - 1]))) --b;
    const std::string word = line.substr(b, dot - b);
    if (word.size() == 1 && std::isupper(static_cast<unsigned char>(word[0]))) return true;  // initials
    static const char* kShort[] = {"Mr", "Mrs", "Ms", "Dr", "St", "Jr", "Sr", "Prof", "vs", "etc", "e.g", "i.e", "No"};
    for (const char* a : kShort)
        if (word == a) return true;
    return b > 0 && line[b - 1] == '.';  // "e.g." and "U.S." inside
}

// Positions are walked byte by byte, stepping over both bytes of a double-byte character.
int CharLength(const std::string& line, int col) {
    return static_cast<int>(Cp932CharLength(line, static_cast<size_t>(col)));
}

bool DoubleByteIs(const std::string& line, int col, unsigned char a, unsigned char b) {
    return col + 1 < static_cast<int>(line.size()) && static_cast<unsigned char>(line[col]) == a &&
           static_cast<unsigned char>(line[col + 1]) == b;
}

bool IsSentenceMark(const std::string& line, int col) {
    const char c = line[col];
    if (c == '.' || c == '!' || c == '?') return true;
    return DoubleByteIs(line, col, 0x81, 0x42) || DoubleByteIs(line, col, 0x81, 0x49) ||
           DoubleByteIs(line, col, 0x81, 0x48);
}

// col must be the first byte of a character: a trail byte can equal an ASCII sign such as ] and
// would be taken for a bracket.
bool IsClosing(const std::string& line, int col) {
    const char c = line[col];
    if (c == '"' || c == '\'' || c == ')' || c == ']') return true;
    return DoubleByteIs(line, col, 0x81, 0x76) || DoubleByteIs(line, col, 0x81, 0x68) ||
           DoubleByteIs(line, col, 0x81, 0x66) || DoubleByteIs(line, col, 0x81, 0x6A);
}

// Estimates syllables by counting runs of vowels, y included. "make" has two runs, less one for
// its final e, giving 1; "the" keeps its only run; "hmm" has none and still counts 1. Digits
// override letters: "2024" gives 4 * 1.5 = 6. An empty word gives 0, so the caller can add it
// without checking.
double WordSyllables(const std::string& word) {
    int groups = 0;
    bool inVowel = false;
    int digits = 0;
    for (char ch : word) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (std::isdigit(static_cast<unsigned char>(c))) ++digits;
        const bool v = std::strchr("aeiouy", c) != nullptr && c != 0;
        if (v && !inVowel) ++groups;
        inVowel = v;
    }
    if (groups > 1 && word.size() > 2 && std::tolower(static_cast<unsigned char>(word.back())) == 'e' &&
        !std::strchr("aeiouy", std::tolower(static_cast<unsigned char>(word[word.size() - 2]))))
        --groups;
    if (digits > 0) return 1.5 * digits;
    return groups > 0 ? groups : (word.empty() ? 0 : 1);
}

}  // namespace

// Letters and digits gather in a word that is added when something else or the line's end comes,
// so a word never runs over a line break. "Hello, world" gives 2 + 0.5 + 1 = 3.5.
double SpokenWeight(const Transcript& script, ScriptPos first, ScriptPos last) {
    double weight = 0;
    for (int l = first.line; l <= last.line && l < static_cast<int>(script.lines.size()); ++l) {
        const std::string& line = script.lines[l];
        const int from = l == first.line ? first.col : 0;
        const int to = l == last.line ? std::min<int>(last.col + 1, line.size()) : static_cast<int>(line.size());
        std::string word;
        for (int c = from; c < to;) {
            const int len = CharLength(line, c);
            if (len == 2) {
                weight += WordSyllables(word);
                word.clear();
                // Japanese punctuation (lead byte 0x81) is not spoken.
                if (static_cast<unsigned char>(line[c]) != 0x81) weight += 1;
            } else if (std::isalnum(static_cast<unsigned char>(line[c])) || line[c] == '\'') {
                word += line[c];
            } else {
                weight += WordSyllables(word);
                word.clear();
                if (line[c] == ',' || line[c] == ';' || line[c] == ':') weight += 0.5;  // a breath
            }
            c += len;
        }
        weight += WordSyllables(word);
    }
    return weight;
}

// out is cleared first, so a failed parse leaves nothing of its earlier content. The encoding must
// be settled before sentences are cut, as their positions count bytes of the converted text.
bool ParseTranscript(const std::string& raw, const std::string& name, Transcript& out, std::string& error) {
    out = Transcript();
    std::string bytes = raw;
    // Tested before the zero-byte check, which UTF-16 text in Latin letters would fail with a less
    // helpful message.
    if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'))) {
        error = "the transcript " + name + " is UTF-16 text; save it as UTF-8";
        return false;
    }
    if (bytes.find('\0') != std::string::npos) {
        error = "the transcript " + name + " is not a text file";
        return false;
    }
    std::vector<char32_t> cps;
    if (DecodeUtf8(bytes, cps)) {
        bytes = Utf8ToCp932(cps);
        out.encoding = "UTF-8";
    } else {
        const bool cp932 = IsCp932(bytes);
        std::vector<char32_t> western;
        const bool windows1252 = DecodeWindows1252(bytes, western);
        // LooksJapanese decides only when the bytes are valid in both encodings. Here they already
        // have the wanted form and stay as they are, without the ASCII replacements the other two
        // readings get.
        if (cp932 && (!windows1252 || LooksJapanese(bytes))) {
            out.encoding = "Shift_JIS (code page 932)";
        } else if (windows1252) {
            bytes = Utf8ToCp932(western);
            out.encoding = "Windows-1252";
        } else {
            error = "the transcript " + name + " is neither UTF-8, code page 932 (Shift_JIS) nor Windows-1252 text";
            return false;
        }
    }
    std::string line;
    // The index runs one past the end so that a last line without a newline is kept. "a\n\n" gives
    // "a" and an empty line: blank lines stay, because they count in line numbers and end
    // paragraphs below.
    for (size_t i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size() || bytes[i] == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (i < bytes.size() || !line.empty()) out.lines.push_back(line);
            line.clear();
        } else {
            line += bytes[i];
        }
    }

    bool open = false;
    ScriptPos start, lastByte;
    // A stretch with no weight, such as a row of dashes, is dropped, yet open is still cleared so
    // the next text starts afresh.
    auto close = [&](ScriptPos end) {
        ScriptPiece s{start, end, SpokenWeight(out, start, end)};
        if (s.weight > 0) out.sentences.push_back(s);
        open = false;
    };
    const int lineCount = static_cast<int>(out.lines.size());
    for (int l = 0; l < lineCount; ++l) {
        const std::string& text = out.lines[l];
        const int n = static_cast<int>(text.size());
        // In "Mr. Lee left. Hi!" the stop at column 2 is an abbreviation's and passes; the one at
        // 12 closes columns 0 to 12, and the next sentence runs from 14 to 16. A sentence still
        // open at the line's end can carry over to the next line.
        for (int c = 0; c < n;) {
            const int len = CharLength(text, c);
            const bool space = len == 1 && std::isspace(static_cast<unsigned char>(text[c]));
            if (!open && !space) {
                open = true;
                start = ScriptPos{l, c};
            }
            if (open && !space) lastByte = ScriptPos{l, c + len - 1};
            if (open && IsSentenceMark(text, c)) {
                int e = c + len;
                while (e < n && (IsSentenceMark(text, e) || IsClosing(text, e))) e += CharLength(text, e);
                // Asking for a gap keeps "3.14" in one piece. A double-byte mark needs none, as
                // Japanese is written without spaces.
                const bool atGap = e >= n || std::isspace(static_cast<unsigned char>(text[e])) || len == 2;
                // Only a lone full stop can belong to an abbreviation; one followed by more marks
                // or a closing sign ends the sentence whatever word precedes it.
                if (atGap && !(text[c] == '.' && e == c + 1 && IsAbbreviation(text, c))) {
                    close(ScriptPos{l, e - 1});
                    c = e;
                    continue;
                }
            }
            c += len;
        }
        // A heading or the last line of a paragraph ends its sentence even without a full stop.
        if (open && (l + 1 >= lineCount || IsBlankLine(out.lines[l + 1]))) close(lastByte);
    }
    if (out.sentences.empty()) {
        error = "the transcript " + name + " holds no text to speak";
        return false;
    }
    return true;
}

namespace {
// 8388608 gives "8 MB" and 1500000 gives "1500000 bytes"; zero also divides evenly and is kept out
// of the first form.
std::string SizeText(std::uint64_t bytes) {
    constexpr std::uint64_t kMegabyte = 1024 * 1024;
    return bytes % kMegabyte == 0 && bytes > 0 ? std::to_string(bytes / kMegabyte) + " MB"
                                               : std::to_string(bytes) + " bytes";
}
}  // namespace

// A failed read leaves out untouched, whereas a failed parse has already cleared it.
bool LoadTranscript(const std::string& path, Transcript& out, std::string& error, std::uint64_t maxBytes) {
    std::string bytes;
    int why = 0;
    switch (ReadRegularFile(path, maxBytes, bytes, &why)) {
        case FileReadResult::Ok:
            return ParseTranscript(bytes, path, out, error);
        case FileReadResult::NotRegular:
            error = "the transcript " + path + " is not a regular file";
            return false;
        case FileReadResult::TooLarge:
            error = "the transcript " + path + " is larger than " + SizeText(maxBytes) + ", too large for a transcript";
            return false;
        case FileReadResult::CannotOpen:
        case FileReadResult::ReadFailed:
            break;
    }
    error = "cannot read the transcript " + path + ": " + std::strerror(why);
    return false;
}

// No line is skipped, blank ones included, so the line numbers ScriptReferences gives hold for
// this text.
std::string ScriptFileBytes(const Transcript& script) {
    std::string out;
    for (const std::string& line : script.lines) out += line + "\r\n";
    return out;
}

// Cuts the piece in two near the given share of its weight. False, with head and tail left alone,
// when it has no word gap, as in a single word. head must not be the same object as piece, whose
// last is read after head is written. The new pieces are given positions and weight only; the
// times in from and to are not carried over.
bool SplitPiece(const Transcript& script, const ScriptPiece& piece, double fraction, ScriptPiece& head,
                ScriptPiece& tail) {
    // Candidate split points: after a comma-like mark (preferred) or at a gap between words.
    struct Cut { ScriptPos headLast, tailFirst; double at; bool comma; };
    std::vector<Cut> cuts;
    const double total = piece.weight > 0 ? piece.weight : 1;
    // The weight before each cut is summed as the cuts are found: a cut lies at a word gap, where
    // weights add up exactly, and counting from the piece's start each time would make a long
    // unpunctuated transcript (one "sentence" of thousands of words) take seconds to split.
    double weightBefore = 0;
    ScriptPos counted = piece.first;  // weightBefore covers piece.first up to just before this
    // Must be called in text order, since each call adds only what lies after the previous cut.
    // counted may stand one past its line's end; SpokenWeight then finds nothing there and goes on
    // to the next line.
    auto shareUpTo = [&](ScriptPos headLast) {
        weightBefore += SpokenWeight(script, counted, headLast);
        counted = ScriptPos{headLast.line, headLast.col + 1};
        return weightBefore / total;
    };
    for (int l = piece.first.line; l <= piece.last.line; ++l) {
        const std::string& text = script.lines[l];
        const int from = l == piece.first.line ? piece.first.col : 0;
        const int to = l == piece.last.line ? piece.last.col : static_cast<int>(text.size()) - 1;
        for (int c = from; c <= to;) {
            const int len = CharLength(text, c);
            const bool space = len == 1 && std::isspace(static_cast<unsigned char>(text[c]));
            if (space && c > from) {
                int prev = c - 1;
                int next = c;
                while (next <= to && std::isspace(static_cast<unsigned char>(text[next]))) ++next;
                if (next <= to) {
                    // Looking at one byte is enough: trail bytes in code page 932 start at 0x40,
                    // above all three marks.
                    const bool comma = std::strchr(",;:", text[prev]) != nullptr && text[prev] != 0;
                    cuts.push_back(Cut{ScriptPos{l, prev}, ScriptPos{l, next}, shareUpTo(ScriptPos{l, prev}), comma});
                }
                c = next;
                continue;
            }
            c += len;
        }
        // A line break inside the piece is a word gap too.
        if (l < piece.last.line) {
            int next = 0;
            const std::string& following = script.lines[l + 1];
            while (next < static_cast<int>(following.size()) && std::isspace(static_cast<unsigned char>(following[next]))) ++next;
            int prev = static_cast<int>(text.size()) - 1;
            while (prev >= from && std::isspace(static_cast<unsigned char>(text[prev]))) --prev;
            if (prev >= from && next < static_cast<int>(following.size())) {
                const bool comma = std::strchr(",;:", text[prev]) != nullptr;
                cuts.push_back(Cut{ScriptPos{l, prev}, ScriptPos{l + 1, next}, shareUpTo(ScriptPos{l, prev}), comma});
            }
        }
    }
    if (cuts.empty()) return false;
    const Cut* best = nullptr;
    double bestCost = 1e9;
    for (const Cut& cut : cuts) {
        // With fraction 0.5, a comma at 0.40 costs 0.10 - 0.12 = -0.02 and beats a plain gap at
        // 0.49, which costs 0.01; a comma at 0.35 costs 0.03 and loses to it. Equal costs keep the
        // earlier cut.
        const double cost = std::abs(cut.at - fraction) - (cut.comma ? 0.12 : 0.0);
        if (cost < bestCost) {
            bestCost = cost;
            best = &cut;
        }
    }
    head = ScriptPiece{piece.first, best->headLast, SpokenWeight(script, piece.first, best->headLast)};
    tail = ScriptPiece{best->tailFirst, piece.last, SpokenWeight(script, best->tailFirst, piece.last)};
    return true;
}

std::vector<std::string> ScriptReferences(const Transcript& script, ScriptPos first, ScriptPos last) {
    std::vector<std::string> refs;
    for (int l = first.line; l <= last.line; ++l) {
        const std::string& text = script.lines[l];
        int from = l == first.line ? first.col : 0;
        int to = l == last.line ? last.col : static_cast<int>(text.size()) - 1;
        while (from <= to && std::isspace(static_cast<unsigned char>(text[from]))) ++from;
        while (to >= from && std::isspace(static_cast<unsigned char>(text[to]))) --to;
        if (from > to) continue;
        refs.push_back("[EslScript]=" + std::to_string(l + 1) + " " + std::to_string(from + 1) + " " +
                       std::to_string(to + 1));
    }
    return refs;
}
