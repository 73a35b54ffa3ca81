#pragma once
#include <cstddef>
#include <string>
#include <vector>

// Lesson text is kept as code page 932 (Shift_JIS) bytes; transcripts, subtitles and the speech
// aligner speak UTF-8 or Windows-1252. Conversions go through iconv; the byte tests are the code
// page's own, so that text is walked a character (one or two bytes) at a time.

// A byte that starts a double-byte character.
bool IsCp932LeadByte(unsigned char c);
// Bytes of the character that starts at `pos` (a lead byte at the very end stands alone).
std::size_t Cp932CharLength(const std::string& text, std::size_t pos);
// Every lead byte is followed by a byte that may end a double-byte character.
bool IsCp932(const std::string& s);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF (as the toolkit decodes).
bool DecodeUtf8(const std::string& s, std::vector<char32_t>& out);
bool IsUtf8(const std::string& s);
void AppendUtf8(std::string& out, char32_t cp);

// False when a byte is one of the five Windows-1252 leaves unassigned.
bool DecodeWindows1252(const std::string& s, std::vector<char32_t>& out);

// All of `bytes` from the encoding `from` to `to`; false when any of them is not valid in `from`
// or has no form in `to` (`out` then holds what converted before it).
bool ConvertText(const std::string& bytes, const char* from, const char* to, std::string& out);

// Code page 932 to UTF-8 a character at a time, so that one bad byte costs only itself: a
// character that does not convert becomes `replacement`.
std::string Cp932ToUtf8(const std::string& bytes, const std::string& replacement);

// Code points to code page 932 one at a time, with one conversion opened for all of them.
class Cp932Encoder {
public:
    Cp932Encoder();
    ~Cp932Encoder();
    Cp932Encoder(const Cp932Encoder&) = delete;
    Cp932Encoder& operator=(const Cp932Encoder&) = delete;

    // Appends the character's bytes; false, with nothing appended, when the code page has none.
    bool Append(char32_t cp, std::string& out);

private:
    void* cd_;
};
