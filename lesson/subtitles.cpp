/*
 * Reads SRT and WebVTT subtitles into a Transcript whose sentences carry times in seconds.
 * LoadScriptFile judges a file by its first bytes and hands whatever is not subtitles to
 * LoadTranscript. Otherwise ParseSubtitles turns the text into cleaned cues sorted by start, and
 * SubtitleTranscript joins them into one line, lets ParseTranscript find the sentences and times
 * each by its first and last word. That last step rests on word counts agreeing before and after
 * ParseTranscript. DropSentencesAfter works on the times so gained.
 */
#include "lesson/subtitles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/code_page.h"
#include "platform/regular_file.h"

namespace {

// Subtitle files are small; anything far larger is not one.
constexpr size_t kMaxSubtitleBytes = 16u << 20;

std::string StripBom(const std::string& s) { return s.compare(0, 3, "\xEF\xBB\xBF") == 0 ? s.substr(3) : s; }

// Lines ended by LF, CR LF or a lone CR (old Mac files).
std::vector<std::string> SplitLines(const std::string& text) {
    // Begins with one empty line, so the result has at least one element even for empty text;
    // ParseSubtitles reads lines[0] without a test.
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            // CR LF is taken as one end. Counted as two it would put a blank line after each line
            // and tear every cue from its text.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            lines.emplace_back();
        } else {
            lines.back() += text[i];
        }
    }
    return lines;
}

bool Blank(const std::string& line) {
    return std::all_of(line.begin(), line.end(), [](unsigned char c) { return std::isspace(c); });
}

// "[hh:]mm:ss[,.]mmm" from `at`; the position after it, or npos.
size_t ParseTime(const std::string& s, size_t at, double& seconds) {
    double parts[3] = {0, 0, 0};
    int count = 0;
    size_t i = at;
    while (i < s.size() && s[i] == ' ') ++i;
    for (;;) {
        const size_t digits = i;
        double v = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && i - digits < 9) v = v * 10 + (s[i++] - '0');
        // Fails where no digit stands, and on a fourth number as in "1:2:3:4", which would not fit
        // in `parts`.
        if (i == digits || count == 3) return std::string::npos;
        parts[count++] = v;
        if (i < s.size() && s[i] == ':') {
            ++i;
            continue;
        }
        break;
    }
    // A lone number is no time, so a cue number such as "12" is not mistaken for one.
    if (count < 2) return std::string::npos;
    double fraction = 0;
    if (i < s.size() && (s[i] == ',' || s[i] == '.')) {
        ++i;
        double scale = 0.1;
        const size_t digits = i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            // Digits count by place: ",5" is half a second, not five milliseconds. Those past the
            // sixth add nothing but are still stepped over, so that the returned position lies
            // behind the whole number.
            if (i - digits < 6) fraction += (s[i] - '0') * scale;
            scale /= 10;
            ++i;
        }
        if (i == digits) return std::string::npos;
    }
    // Numbers were stored from the left, so minutes and seconds are read from the end.
    // "01:02:03,500" gives 3600 + 120 + 3 + 0.5 = 3723.5; "02:03.5" gives 123.5.
    const double h = count == 3 ? parts[0] : 0, m = parts[count - 2], sec = parts[count - 1];
    // The limit on minutes holds without hours too: "75:00" is refused. Hours have no limit here.
    if (m >= 60 || sec >= 60) return std::string::npos;
    seconds = h * 3600 + m * 60 + sec + fraction;
    return i;
}

// A cue's timing line: "start --> end" and perhaps cue settings after it, which are dropped.
bool ParseTiming(const std::string& line, double& start, double& end) {
    const size_t arrow = line.find("-->");
    if (arrow == std::string::npos) return false;
    const size_t a = ParseTime(line, 0, start);
    // Only blanks may stand between the first time and the arrow, so a spoken line that merely
    // contains "-->" fails.
    if (a == std::string::npos || line.find_first_not_of(" \t", a) != arrow) return false;
    const size_t b = ParseTime(line, arrow + 3, end);
    // `start` has been written by now although the result is false; callers may use the times only
    // after true.
    if (b == std::string::npos) return false;
    return b == line.size() || line[b] == ' ' || line[b] == '\t';
}

bool AllDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) || c == ' '; });
}

// Two capitals are needed, so "MAN 2" passes while "A" and "12" do not. Bytes from 0x80 up are let
// through without counting as letters.
bool IsUpperLabel(const std::string& label) {
    int letters = 0;
    for (unsigned char c : label) {
        if (std::islower(c)) return false;
        if (std::isupper(c)) ++letters;
        else if (!std::isdigit(c) && !std::strchr(" .'#-&", c) && c < 0x80) return false;
    }
    return letters >= 2;
}

// "Anna:" or "Dr Smith:": one or two words that start with a capital.
bool IsNameLabel(const std::string& label) {
    int words = 0;
    bool start = true;
    for (unsigned char c : label) {
        if (c == ' ') {
            start = true;
            continue;
        }
        if (start) {
            if (!std::isupper(c)) return false;
            ++words;
            start = false;
        } else if (!std::isalpha(c) && c != '.' && c != '\'' && c != '-' && c < 0x80) {
            return false;
        }
    }
    return words >= 1 && words <= 2;
}

// Removes what is between `open` and `close` (both included) where `drop` says so.
template <class Drop>
std::string RemoveBetween(const std::string& s, const std::string& open, const std::string& close, Drop drop) {
    std::string out;
    size_t at = 0;
    while (at < s.size()) {
        const size_t a = s.find(open, at);
        if (a == std::string::npos) break;
        const size_t b = s.find(close, a + open.size());
        // An opening mark that is never closed ends the search, and the rest of the line is kept
        // as it is.
        if (b == std::string::npos) break;
        const std::string inside = s.substr(a + open.size(), b - a - open.size());
        // The text before the mark has to be added first: Blank(out) then tells `drop` whether
        // anything but white space stands to the left, after earlier removals.
        out += s.substr(at, a - at);
        if (!drop(inside, Blank(out))) out += s.substr(a, b + close.size() - a);
        // Goes on behind the closing mark whether or not the piece was dropped. Where both marks
        // are the same, as with music notes, a closing one thus does not open the next pair.
        at = b + close.size();
    }
    return out + s.substr(std::min(at, s.size()));
}

std::string DecodeEntities(const std::string& s) {
    static const struct { const char* name; const char* text; } kNamed[] = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}, {"lrm", ""}, {"rlm", ""}};
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        const size_t semi = s.find(';', i);
        // An ampersand with no semicolon within the next eight bytes is plain text, as in "R&D".
        if (semi == std::string::npos || semi - i > 8) {
            out += s[i];
            continue;
        }
        const std::string name = s.substr(i + 1, semi - i - 1);
        bool done = false;
        for (const auto& e : kNamed)
            if (name == e.name) {
                out += e.text;
                done = true;
            }
        if (!done && name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            char* end = nullptr;
            const long cp = std::strtol(name.c_str() + (hex ? 2 : 1), &end, hex ? 16 : 10);
            // One char holds only ASCII here: "&#39;" and "&#x27;" both give an apostrophe. Other
            // code points, apart from the no-break space below, stay as written.
            if (end && *end == '\0' && cp > 0 && cp < 0x80) {
                out += static_cast<char>(cp);
                done = true;
            } else if (end && *end == '\0' && cp == 0xA0) {
                out += ' ';
                done = true;
            }
        }
        // The loop's own step then passes the semicolon. Decoded text is not read again, so
        // "&amp;lt;" ends as "&lt;" and not as "<".
        if (done) i = semi;
        else out += s[i];
    }
    return out;
}

// One line of a cue without what is not spoken.
std::string CleanLine(std::string line) {
    // Markup: <i>, <font ...>, <c.yellow>, <v Anna>, inline times <00:01.500>, and {\an8}.
    line = RemoveBetween(line, "<", ">", [](const std::string&, bool) { return true; });
    line = RemoveBetween(line, "{\\", "}", [](const std::string&, bool) { return true; });
    // Comes after the markup is gone: a "<" written as an entity is text, and decoding it earlier
    // would let it open a tag.
    line = DecodeEntities(line);
    // Spaces of other widths, and marks that take no room, as the transcript reader treats them.
    static const struct { const char* from; const char* to; } kSpaces[] = {
        {"\xC2\xA0", " "}, {"\xE2\x80\x82", " "}, {"\xE2\x80\x83", " "}, {"\xE2\x80\x89", " "}, {"\xE2\x80\x8A", " "},
        {"\xE2\x80\xAF", " "}, {"\xE2\x80\x8B", ""}, {"\xEF\xBB\xBF", ""}, {"\xE2\x80\x8E", ""}, {"\xE2\x80\x8F", ""},
        {"\t", " "}, {"\v", " "}, {"\f", " "}};
    // The steps below look for the plain space alone, hence the tabs here. A mark replaced by
    // nothing leaves `at` where it is, so one right behind it is found too.
    for (const auto& sp : kSpaces)
        for (size_t at = 0; (at = line.find(sp.from, at)) != std::string::npos; at += std::strlen(sp.to))
            line.replace(at, std::strlen(sp.from), sp.to);
    // Sound notes: anything in brackets; in parentheses when in capitals or at the start of the line.
    line = RemoveBetween(line, "[", "]", [](const std::string&, bool) { return true; });
    line = RemoveBetween(line, "(", ")", [](const std::string& inside, bool atStart) {
        return atStart || IsUpperLabel(inside);
    });
    // Sung lines between music notes, and lone notes.
    for (const char* note : {"\xE2\x99\xAA", "\xE2\x99\xAB"}) {
        // Pairs go before lone notes: with the marks erased first, nothing would tell sung words
        // from spoken ones.
        line = RemoveBetween(line, note, note, [](const std::string&, bool) { return true; });
        for (size_t at = 0; (at = line.find(note, at)) != std::string::npos;) line.erase(at, 3);
    }
    // Speaker labels and dialogue dashes at the start.
    size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) return {};
    line = line.substr(start);
    // For a line of just ">>", line[2] is the string's terminating zero, so the read is defined. A
    // dash needs a space behind it to go: "-5 degrees" keeps its minus.
    if (line.compare(0, 2, ">>") == 0) line = line.substr(line[2] == '>' ? 3 : 2);
    else if (line.size() > 1 && line[0] == '-' && line[1] == ' ') line = line.substr(2);
    start = line.find_first_not_of(' ');
    line = start == std::string::npos ? std::string() : line.substr(start);
    const size_t colon = line.find(':');
    // The space or line end after the colon keeps times such as "10:30" whole, and the limit of 30
    // bytes keeps a long clause before a colon from being tested as a label.
    if (colon != std::string::npos && colon > 0 && colon <= 30 && (colon + 1 == line.size() || line[colon + 1] == ' ')) {
        const std::string label = line.substr(0, colon);
        if (IsUpperLabel(label) || IsNameLabel(label)) line = line.substr(colon + 1);
    }
    // One space between words.
    std::string out;
    // Also drops the space a removed label leaves in front, and makes repeated caption lines
    // compare equal when only their spacing differs.
    for (char c : line) {
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace

bool LooksLikeSubtitles(const std::string& raw) {
    const std::string bytes = StripBom(raw);
    if (bytes.compare(0, 6, "WEBVTT") == 0 && (bytes.size() == 6 || std::strchr(" \t\r\n", bytes[6]))) return true;
    // SRT: a cue number (often left out) and then a timing line.
    const std::vector<std::string> lines = SplitLines(bytes.substr(0, 4096));
    size_t i = 0;
    while (i < lines.size() && Blank(lines[i])) ++i;
    // The number may be missing, but what follows must be a timing line, so prose that opens with
    // the line "1984" is not taken for subtitles.
    if (i < lines.size() && AllDigits(lines[i])) ++i;
    double a = 0, b = 0;
    return i + 1 < lines.size() && ParseTiming(lines[i], a, b);
}

bool ParseSubtitles(const std::string& raw, const std::string& name, std::vector<SubtitleCue>& cues,
                    std::string& error) {
    cues.clear();
    std::string text;
    // Converting UTF-8 to itself serves as a check of the bytes. It comes first because code page
    // 932 would accept many UTF-8 sequences as other characters.
    if (!ConvertText(raw, "UTF-8", "UTF-8", text) && !ConvertText(raw, "CP932", "UTF-8", text)) {
        error = "the subtitles " + name + " are neither UTF-8 nor code page 932 (Shift_JIS) text";
        return false;
    }
    const std::vector<std::string> lines = SplitLines(StripBom(text));
    const bool vtt = lines[0].compare(0, 6, "WEBVTT") == 0;
    std::string previousLast;  // the last line of the cue before: rolling captions repeat it
    for (size_t i = vtt ? 1 : 0; i < lines.size();) {
        while (i < lines.size() && Blank(lines[i])) ++i;
        if (i >= lines.size()) break;
        // A block: an identifier (a number in SRT) perhaps, the timing line, then its text. A
        // block without timing (a WebVTT NOTE, STYLE or REGION) is skipped whole.
        size_t timing = i;
        double start = 0, end = 0;
        bool timed = ParseTiming(lines[timing], start, end);
        // Timing is looked for in a block's first two lines only; an arrow further down stays part
        // of the text.
        if (!timed && timing + 1 < lines.size() && !Blank(lines[timing + 1])) {
            ++timing;
            timed = ParseTiming(lines[timing], start, end);
        }
        size_t next = timing + 1;
        while (next < lines.size() && !Blank(lines[next])) ++next;
        if (timed) {
            SubtitleCue cue;
            cue.start = start;
            // An end before the start is raised to it, so the length shared out among the words
            // later is not negative.
            cue.end = std::max(start, end);
            std::string last;
            for (size_t l = timing + 1; l < next; ++l) {
                const std::string clean = CleanLine(lines[l]);
                // After a cue ending in "so we went", one with the lines "so we went" and "to the
                // shore" adds only "to the shore". Only a cue's first text line is compared.
                if (clean.empty() || (l == timing + 1 && clean == previousLast)) continue;
                cue.text += (cue.text.empty() ? "" : " ") + clean;
                last = clean;
            }
            previousLast = last;
            // A cue whose text was all sound notes is kept empty. A file of nothing else therefore
            // passes here, and SubtitleTranscript reports that there is no text to speak.
            cues.push_back(cue);
        }
        i = next;
    }
    // Cues with equal starts keep their order in the file. Sorting waits until now because the
    // check for repeated lines compares neighbours as the file has them.
    std::stable_sort(cues.begin(), cues.end(), [](const SubtitleCue& a, const SubtitleCue& b) { return a.start < b.start; });
    if (cues.empty()) {
        error = "the subtitles " + name + " hold no timed cue";
        return false;
    }
    return true;
}

bool SubtitleTranscript(const std::vector<SubtitleCue>& cues, const std::string& name, Transcript& out,
                        std::string& error) {
    // The words of all cues in a row, each word with the time its share of its cue's letters gives.
    struct Word { double from, to; };
    std::vector<Word> words;
    std::string joined;
    for (const SubtitleCue& cue : cues) {
        std::vector<std::pair<size_t, size_t>> spans;  // word start and length in cue.text
        for (size_t at = 0; at < cue.text.size();) {
            const size_t a = cue.text.find_first_not_of(' ', at);
            if (a == std::string::npos) break;
            size_t b = cue.text.find(' ', a);
            if (b == std::string::npos) b = cue.text.size();
            spans.emplace_back(a, b - a);
            at = b;
        }
        size_t letters = 0;
        for (const auto& sp : spans) letters += sp.second;
        size_t before = 0;
        const double length = cue.end - cue.start;
        for (const auto& sp : spans) {
            // Shares go by bytes without the spaces. "Good morning" from 10 to 12 s has 4 + 7 =
            // 11, so "Good" runs from 10 to about 10.73 and "morning" from there to 12. `letters`
            // is at least 1 whenever there is a word; the minimum caps rounding.
            words.push_back(Word{std::min(cue.end, cue.start + length * double(before) / letters),
                                 std::min(cue.end, cue.start + length * double(before + sp.second) / letters)});
            before += sp.second;
            joined += (joined.empty() ? "" : " ") + cue.text.substr(sp.first, sp.second);
        }
    }
    Transcript one;
    if (!ParseTranscript(joined + "\n", name, one, error)) {
        if (joined.empty()) error = "the subtitles " + name + " hold no text to speak";
        return false;
    }
    // Words counted in the code page 932 line match those above: the conversion turns no byte
    // into a space or a space into anything else.
    const std::string& line = one.lines[0];
    // startsUpTo[c]: words that start at or before byte c; the word holding byte c is that less one.
    std::vector<int> startsUpTo(line.size() + 1, 0);
    // "Hi you" gives 1 1 1 2 2 2: column 3 holds word 2 - 1 = 1, counted from 0. A sentence that
    // begins inside a word thus gets that word's time.
    for (size_t c = 0; c < line.size(); ++c)
        startsUpTo[c] = (c > 0 ? startsUpTo[c - 1] : 0) + (line[c] != ' ' && (c == 0 || line[c - 1] == ' '));
    out = Transcript();
    for (const ScriptPiece& s : one.sentences) {
        const int firstWord = startsUpTo[s.first.col] - 1;
        const int lastWord = startsUpTo[s.last.col] - 1;
        // Each sentence becomes a line of its own, so its columns are counted anew from 0 and the
        // last one is inclusive.
        out.lines.push_back(line.substr(s.first.col, s.last.col - s.first.col + 1));
        const int l = static_cast<int>(out.lines.size()) - 1;
        ScriptPiece piece;
        piece.first = ScriptPos{l, 0};
        piece.last = ScriptPos{l, static_cast<int>(out.lines[l].size()) - 1};
        piece.weight = s.weight;
        // Should the counts disagree, the piece keeps the `from` and `to` it was created with;
        // nothing is read outside `words`.
        if (firstWord >= 0 && lastWord < static_cast<int>(words.size()) && firstWord <= lastWord) {
            piece.from = words[firstWord].from;
            // Overlapping cues can give a later word an earlier time.
            piece.to = std::max(piece.from, words[lastWord].to);
        }
        out.sentences.push_back(piece);
    }
    return true;
}

bool LoadScriptFile(const std::string& path, Transcript& out, std::string& error) {
    std::string head;
    // The content decides, not the extension. A file whose head cannot be read goes to
    // LoadTranscript as well, and the result and message are then its own.
    if (!ReadRegularFileHead(path, 4096, head) || !LooksLikeSubtitles(head)) return LoadTranscript(path, out, error);
    std::string bytes;
    int why = 0;
    switch (ReadRegularFile(path, kMaxSubtitleBytes, bytes, &why)) {
    case FileReadResult::Ok:
        break;
    case FileReadResult::TooLarge:
        error = "the subtitles " + path + " are larger than 16 MB";
        return false;
    default:
        // A failure that left no error number is shown as an I/O error, since strerror(0) would
        // describe success.
        error = "cannot read the subtitles " + path + ": " + std::strerror(why ? why : EIO);
        return false;
    }
    std::vector<SubtitleCue> cues;
    return ParseSubtitles(bytes, path, cues, error) && SubtitleTranscript(cues, path, out, error);
}

int DropSentencesAfter(Transcript& script, double seconds) {
    // Judged by the start alone: with 60 seconds, a sentence from 59.9 to 63 stays and one from
    // 60.5 goes. The script's lines are left in place, so the line numbers in the remaining pieces
    // stay valid.
    const auto past = [&](const ScriptPiece& s) { return s.from > seconds; };
    const int dropped = static_cast<int>(std::count_if(script.sentences.begin(), script.sentences.end(), past));
    script.sentences.erase(std::remove_if(script.sentences.begin(), script.sentences.end(), past), script.sentences.end());
    return dropped;
}
