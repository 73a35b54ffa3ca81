/*
 * Tests, decodes and converts text in code page 932, UTF-8 and Windows-1252. Every iconv
 * conversion runs through ConvertWith, which also refuses a descriptor that failed to open, so
 * callers check for that only before closing it. The character-wise converters copy ASCII directly
 * and use iconv for the rest. The two decoders clear their output first and, on failure, leave in
 * it what they had decoded so far.
 */
#include "platform/code_page.h"

#include <algorithm>
#include <iconv.h>

namespace {

const iconv_t kNoConversion = reinterpret_cast<iconv_t>(-1);

// This range overlaps ASCII letters and the backslash (0x5C), so a trail byte cannot be recognised
// without its lead byte.
bool IsTrailByte(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

// Converts all of `in`, starting from the conversion's initial state.
bool ConvertWith(iconv_t cd, const std::string& in, char* buf, std::size_t size, std::size_t& written) {
    written = 0;
    if (cd == kNoConversion) return false;
    // Resets the descriptor, which the character-wise callers reuse, so that a failed character
    // cannot affect the next one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* inp = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char* outp = buf;
    std::size_t outLeft = size;
    // iconv returns -1 for invalid or cut-off input and for a full buffer. `written` is set in
    // those cases too, covering the part that did convert.
    const bool ok = iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0;
    written = static_cast<std::size_t>(outp - buf);
    return ok;
}

// Windows-1252's characters for 0x80..0x9F; 0 where it has none.
const char32_t kWindows1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

}  // namespace

bool IsCp932LeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

std::size_t Cp932CharLength(const std::string& text, std::size_t pos) {
    return IsCp932LeadByte(static_cast<unsigned char>(text[pos])) && pos + 1 < text.size() ? 2 : 1;
}

bool IsCp932(const std::string& s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = s[i];
        // ASCII and the half-width katakana at 0xA1 to 0xDF are single bytes.
        if (c < 0x80 || (c >= 0xA1 && c <= 0xDF)) continue;
        if (!IsCp932LeadByte(c) || i + 1 >= s.size() || !IsTrailByte(static_cast<unsigned char>(s[i + 1])))
            return false;
        // Skips the trail byte, which would otherwise be judged as a character of its own.
        ++i;
    }
    return true;
}

bool DecodeUtf8(const std::string& s, std::vector<char32_t>& out) {
    out.clear();
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = s[i];
        char32_t cp;
        int extra;
        // Leads 0xC0 and 0xC1 could only begin overlong forms, and those from 0xF5 up would exceed
        // U+10FFFF, so none of them has a branch.
        if (c < 0x80) { cp = c; extra = 0; }
        else if (c >= 0xC2 && c <= 0xDF) { cp = c & 0x1F; extra = 1; }
        else if (c >= 0xE0 && c <= 0xEF) { cp = c & 0x0F; extra = 2; }
        else if (c >= 0xF0 && c <= 0xF4) { cp = c & 0x07; extra = 3; }
        else return false;
        // i + extra is the index of the last byte needed, so a sequence cut off by the end of the
        // text is refused before it is read.
        if (extra > 0 && i + extra >= s.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char t = s[i + k];
            if ((t & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E3 81 82 goes from 0x3 to 0xC1 to 0x3042.
            cp = (cp << 6) | (t & 0x3F);
        }
        // The lead byte alone cannot exclude these: E0 80 80 would give 0, and F4 90 80 80 would
        // give 0x110000.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        out.push_back(cp);
        i += extra + 1;
    }
    return true;
}

bool IsUtf8(const std::string& s) {
    std::vector<char32_t> ignored;
    return DecodeUtf8(s, ignored);
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) out += static_cast<char>(cp);
    else if (cp < 0x800) { out += static_cast<char>(0xC0 | (cp >> 6)); out += static_cast<char>(0x80 | (cp & 0x3F)); }
    else if (cp < 0x10000) {
        // U+20AC becomes E2 82 AC here. Surrogates are not tested for, so the caller must pass a
        // valid code point.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool DecodeWindows1252(const std::string& s, std::vector<char32_t>& out) {
    out.clear();
    for (unsigned char c : s) {
        // Outside 0x80 to 0x9F the byte's value is the code point; 0x80 itself takes table entry
        // 0, U+20AC.
        const char32_t cp = c >= 0x80 && c < 0xA0 ? kWindows1252High[c - 0x80] : c;
        if (cp == 0) return false;
        out.push_back(cp);
    }
    return true;
}

bool ConvertText(const std::string& bytes, const char* from, const char* to, std::string& out) {
    const iconv_t cd = iconv_open(to, from);
    // Sized for the largest growth, then cut to `written` below. `out` must not be the same string
    // as `bytes`, which is read after this line overwrites `out`.
    out.assign(bytes.size() * 4 + 16, '\0');
    std::size_t written = 0;
    const bool ok = ConvertWith(cd, bytes, out.data(), out.size(), written);
    if (cd != kNoConversion) iconv_close(cd);
    out.resize(written);
    return ok;
}

std::string Cp932ToUtf8(const std::string& bytes, const std::string& replacement) {
    // Most of what comes here (a script's words, one at a time) is ASCII, which needs no converter.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return bytes;
    // Should the open fail, each non-ASCII character becomes the replacement while ASCII still
    // comes through.
    const iconv_t cd = iconv_open("UTF-8", "CP932");
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char c = bytes[i];
        if (c < 0x80) {  // the code page's ASCII half is ASCII
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        const std::size_t len = Cp932CharLength(bytes, i);
        char buf[8];
        std::size_t written = 0;
        if (ConvertWith(cd, bytes.substr(i, len), buf, sizeof buf, written))
            out.append(buf, written);
        else
            out += replacement;
        // The step is the same whether or not the character converted.
        i += len;
    }
    if (cd != kNoConversion) iconv_close(cd);
    return out;
}

// A failed open shows up only in Append, which then refuses everything beyond ASCII.
Cp932Encoder::Cp932Encoder() : cd_(iconv_open("CP932", "UTF-8")) {}

Cp932Encoder::~Cp932Encoder() {
    if (static_cast<iconv_t>(cd_) != kNoConversion) iconv_close(static_cast<iconv_t>(cd_));
}

bool Cp932Encoder::Append(char32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
        return true;
    }
    // The descriptor reads UTF-8, so the code point is encoded first. Calls share its conversion
    // state, so one encoder must not serve two threads at once.
    std::string in;
    AppendUtf8(in, cp);
    char buf[8];
    std::size_t written = 0;
    if (!ConvertWith(static_cast<iconv_t>(cd_), in, buf, sizeof buf, written)) return false;
    out.append(buf, written);
    return true;
}
