/*
 * Turns spoken forms into phone strings. Load reads the dictionary file once, keeps just the lines
 * it may need, then falls back step by step for each word without a line: its hyphenated pieces,
 * espeak-ng, its letters and digits, and at last a bare AH. EspeakPhones passes each phoneme name
 * to EspeakToModelPhones, which maps it through a table. The espeak-ng state is shared by the
 * whole process under one lock; the entries of a PronouncingDictionary have none, so Load must not
 * overlap with reads of the same object.
 */
#include "alignment/pronouncing.h"

#include <cctype>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "alignment/espeak_library.h"

namespace {

// Bytes from 0x80 up are parts of multi-byte UTF-8 characters; counting them as word bytes keeps
// trimming from cutting such a character in half.
bool IsWordByte(unsigned char c) { return std::isalnum(c) || c >= 0x80; }

// espeak-ng's English phoneme names, longest first where one is the start of another.
struct PhonemeMap {
    const char* espeak;
    const char* model;
};
// The first match wins, so the order decides the result: with "a" ahead of "aI@", that name would
// come out as "AE IH AH" instead of "AY ER".
const PhonemeMap kPhonemes[] = {
    {"aI@", "AY ER"}, {"aI3", "AY ER"}, {"aU@", "AW ER"}, {"i@3", "IH R"}, {"tS", "CH"}, {"dZ", "JH"},
    {"eI", "EY"}, {"aI", "AY"}, {"aU", "AW"}, {"OI", "OY"}, {"oU", "OW"}, {"@U", "OW"}, {"e@", "EH R"},
    {"i@", "IH R"}, {"U@", "UH R"}, {"A@", "AA R"}, {"o@", "AO R"}, {"O@", "AO R"}, {"3:", "ER"},
    {"@L", "AH L"}, {"@-", "AH"}, {"@2", "AH"}, {"@5", "AH"}, {"A:", "AA"}, {"aa", "AA"}, {"a#", "AH"},
    {"I2", "IH"}, {"I#", "IH"}, {"i:", "IY"}, {"O:", "AO"}, {"u:", "UW"}, {"r-", "R"}, {"n-", "N"},
    {"l-", "L"}, {"m-", "M"}, {"t#", "T"}, {"@", "AH"}, {"3", "ER"}, {"A", "AA"}, {"a", "AE"},
    {"E", "EH"}, {"e", "EH"}, {"I", "IH"}, {"i", "IY"}, {"0", "AA"}, {"O", "AO"}, {"U", "UH"},
    {"u", "UW"}, {"V", "AH"}, {"o", "OW"}, {"p", "P"}, {"b", "B"}, {"t", "T"}, {"d", "D"}, {"k", "K"},
    {"g", "G"}, {"f", "F"}, {"v", "V"}, {"T", "TH"}, {"D", "DH"}, {"s", "S"}, {"z", "Z"}, {"S", "SH"},
    {"Z", "ZH"}, {"h", "HH"}, {"m", "M"}, {"n", "N"}, {"N", "NG"}, {"l", "L"}, {"r", "R"}, {"w", "W"},
    {"j", "Y"}, {"x", "K"}, {"C", "HH"}, {"y", "IY"},
};

// Held through the whole of EspeakPhones, since espeak-ng keeps its voice and translation state in
// globals.
std::mutex g_espeakLock;
// Tried is set before the attempt, so a failed start is remembered and not repeated for every
// word.
bool g_espeakTried = false, g_espeakReady = false;
const EspeakLibrary* g_espeak = nullptr;

void Append(std::string& phones, const std::string& more) {
    if (more.empty()) return;
    if (!phones.empty()) phones += ' ';
    phones += more;
}

}  // namespace

// Trims to the half-open range [a, b), so b is the first byte dropped at the end. "(U.S.)," gives
// a = 1 and b = 4, hence "U.S"; the stop at b is put back because another is inside, and the
// result is "u.s.". A plain "end." has no inner stop and becomes "end".
std::string SpokenForm(const std::string& word) {
    size_t a = 0, b = word.size();
    while (a < b && !IsWordByte(static_cast<unsigned char>(word[a]))) ++a;
    while (b > a && !IsWordByte(static_cast<unsigned char>(word[b - 1]))) --b;
    std::string out = word.substr(a, b - a);
    // A full stop belongs to an abbreviation ("u.s.", "mr."), which the dictionary lists with it.
    if (b < word.size() && word[b] == '.' && out.find('.') != std::string::npos) out += '.';
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Greedy scan from left to right: "h@l'oU" becomes "HH AH L OW", the stress mark being stepped
// over.
std::string EspeakToModelPhones(const std::string& e) {
    std::string phones;
    for (size_t i = 0; i < e.size();) {
        bool matched = false;
        for (const PhonemeMap& p : kPhonemes) {
            const size_t n = std::strlen(p.espeak);
            // compare shortens its range at the end of e, so a name longer than what is left
            // simply does not match.
            if (e.compare(i, n, p.espeak) == 0) {
                // A length mark after a short name belongs to it ("i:" is one phoneme).
                Append(phones, p.model);
                i += n;
                matched = true;
                break;
            }
        }
        if (!matched) ++i;  // stress, separators, length and syllable marks
    }
    return phones;
}

std::string EspeakPhones(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_espeakLock);
    if (!g_espeakTried) {
        g_espeakTried = true;
        g_espeak = EspeakLibrary::Shared();
        // The order matters: the voice can be chosen only after initialising, which returns a
        // sample rate, or a negative value on failure.
        g_espeakReady =
            g_espeak && g_espeak->espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT) > 0 &&
            g_espeak->espeak_SetVoiceByName("en-us") == EE_OK;
    }
    if (!g_espeakReady) return {};
    std::string phones;
    const void* at = text.c_str();
    // It stops at each clause mark ("7:30" comes in two pieces); the underscore separates names.
    while (at) {
        // Each call moves at past the clause it read and sets it to null after the last. The
        // separator goes in the bits above the low byte, whose zero asks for ASCII names, not IPA.
        // It keeps neighbours apart: "t" and "S" give "T SH", but run together they would match
        // "tS" and give "CH".
        const char* piece = g_espeak->espeak_TextToPhonemes(&at, espeakCHARS_UTF8, '_' << 8);
        if (!piece) break;
        std::string names(piece);
        for (char& c : names)
            if (c == '_') c = ' ';
        std::istringstream in(names);
        std::string name;
        while (in >> name) Append(phones, EspeakToModelPhones(name));
    }
    return phones;
}

bool PronouncingDictionary::Load(const std::string& path, const std::set<std::string>& words, std::string& error) {
    // Cleared before the file is opened, so a failed Load leaves no entries from an earlier one.
    m_entries.clear();
    m_guessed = 0;
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the pronouncing dictionary " + path;
        return false;
    }
    // The parts of hyphenated and slashed words are looked up too.
    std::set<std::string> wanted = words;
    std::map<std::string, std::vector<std::string>> parts;
    for (const std::string& w : words) {
        std::vector<std::string> pieces;
        std::string piece;
        // The added hyphen flushes the last piece: "x-ray" gives "x" and "ray". Empty pieces from
        // doubled separators are dropped.
        for (char c : w + "-") {
            if (c == '-' || c == '/') {
                if (!piece.empty()) pieces.push_back(piece);
                piece.clear();
            } else {
                piece += c;
            }
        }
        if (pieces.size() > 1) {
            parts[w] = pieces;
            wanted.insert(pieces.begin(), pieces.end());
        }
    }
    // Letters and digit names for the last resort.
    static const char* kLetters[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                                     "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z",
                                     "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
    // Added to wanted but not to words, so their lines are collected without becoming entries of
    // their own.
    for (const char* l : kLetters) wanted.insert(l);
    std::map<std::string, std::vector<std::string>> found;
    std::string line;
    while (std::getline(in, line)) {
        const size_t space = line.find_first_of(" \t");
        if (space == std::string::npos) continue;
        std::string key = line.substr(0, space);
        const size_t paren = key.find('(');
        // Variants such as "read(2)" are gathered under "read" in file order. A key that starts
        // with a parenthesis keeps its name.
        if (paren != std::string::npos && paren > 0) key.resize(paren);
        if (!wanted.count(key)) continue;
        const size_t p = line.find_first_not_of(" \t", space);
        if (p != std::string::npos) found[key].push_back(line.substr(p));
    }
    for (const std::string& w : words) {
        auto f = found.find(w);
        if (f != found.end()) {
            m_entries[w] = f->second;
            continue;
        }
        // Counts each word without a line of its own, those joined from dictionary pieces
        // included.
        ++m_guessed;
        std::string phones;
        auto split = parts.find(w);
        if (split != parts.end()) {
            for (const std::string& piece : split->second) {
                auto pf = found.find(piece);
                if (pf == found.end()) {
                    // One unknown piece discards the rest, so that espeak-ng says the whole word
                    // rather than a part of it standing for all.
                    phones.clear();
                    break;
                }
                Append(phones, pf->second.front());
            }
        }
        if (phones.empty()) phones = EspeakPhones(w);
        if (phones.empty()) {
            static const char* kDigits[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
            // Spells the word out: "b2" looks up "b", then "two". Bytes that are neither letter
            // nor digit name nothing to look up.
            for (unsigned char c : w) {
                std::string letter;
                if (std::isdigit(c)) letter = kDigits[c - '0'];
                else if (std::isalpha(c)) letter = std::string(1, static_cast<char>(c));
                auto lf = found.find(letter);
                // The last variant is taken here, unlike the first for pieces: where "a" is listed
                // as "AH" and then "EY", the letter's name is the second.
                if (lf != found.end()) Append(phones, lf->second.back());
            }
        }
        // A word of letters outside ASCII that espeak-ng cannot say still takes some time.
        if (phones.empty()) phones = "AH";
        m_entries[w] = {phones};
    }
    return true;
}

// The reference points into m_entries, or to a static empty list for an unknown word; the next
// Load invalidates the former.
const std::vector<std::string>& PronouncingDictionary::Pronunciations(const std::string& word) const {
    static const std::vector<std::string> kNone;
    auto f = m_entries.find(word);
    return f == m_entries.end() ? kNone : f->second;
}

std::string PronouncingDictionary::DictionaryText() const {
    std::string out;
    for (const auto& [word, variants] : m_entries)
        for (size_t v = 0; v < variants.size(); ++v) {
            out += word;
            // Numbering starts at 2 for the second variant, as the first stands under the bare
            // word.
            if (v > 0) out += "(" + std::to_string(v + 1) + ")";
            out += ' ' + variants[v] + '\n';
        }
    return out;
}
