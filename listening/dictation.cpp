/*
 * Compares typed words with a script and searches memo texts, both on code page 932 bytes. The
 * check splits both texts at blanks, brings each word to a common form through AsciiLower() and
 * NormaliseWord(), and hides the script words that no typed word equals. Replacement and search
 * both rest on FindCp932(), which steps by whole characters so that half of a double-byte one
 * never matches.
 */
#include "listening/dictation.h"

#include "platform/code_page.h"
#include "scripts/script_refs.h"

namespace {

// Text put in is not searched again, since the search goes on behind the match in the old text.
// `from` must not be empty: an empty needle is found at the same place each time and the loop
// would not end.
void ReplaceAllCp932(std::string& text, const std::string& from, const std::string& to) {
    std::string::size_type pos = FindCp932(text, from);
    if (pos == std::string::npos) return;
    std::string result;
    std::string::size_type done = 0;
    while (pos != std::string::npos) {
        result.append(text, done, pos - done);
        result += to;
        done = pos + from.size();
        pos = FindCp932(text, from, done);
    }
    result.append(text, done, std::string::npos);
    text.swap(result);
}

// Going byte by byte is right here, as neither line break can be the second byte of a double-byte
// character.
void BreaksToBlanks(std::string& text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
}

}  // namespace

std::vector<std::string> SplitWords(const std::string& text) { return SplitAtBlanks(text); }

std::vector<std::string> CheckedWords(std::string text) {
    BreaksToBlanks(text);
    return SplitWords(text);
}

std::string AsciiLower(const std::string& word) {
    std::string out = word;
    for (std::size_t i = 0; i < out.size();) {
        std::size_t len = Cp932CharLength(out, i);
        // The length test matters for bytes like 83 41, one katakana character whose second byte
        // equals "A"; lowering it would make another character.
        if (len == 1 && out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
        i += len;
    }
    return out;
}

std::string::size_type FindCp932(const std::string& text, const std::string& needle,
                                 std::string::size_type from) {
    if (needle.empty()) return from <= text.size() ? from : std::string::npos;
    // `from` is always a boundary the caller got from this function or from 0.
    for (std::size_t i = from; i + needle.size() <= text.size(); i += Cp932CharLength(text, i))
        if (text.compare(i, needle.size(), needle) == 0) return i;
    return std::string::npos;
}

// The entities have to go before ";" does, or they would no longer be recognised. The word is
// expected in lower case: "r&amp;d," becomes "randd".
std::string NormaliseWord(const std::string& word) {
    std::string out = word;
    ReplaceAllCp932(out, "&amp;", "and");
    for (const char* gone : {"&quot;", ".", ",", "?", "!", "\"", "\x81\x67", "\x81\x68"})
        ReplaceAllCp932(out, gone, "");
    ReplaceAllCp932(out, "\x81\x66", "'");
    for (const char* gone : {":", ";", "(", ")"}) ReplaceAllCp932(out, gone, "");
    return out;
}

// Order and number do not count: one typed "the" uncovers every "the" in the script. Script "The
// cat sat." with "cat sat" typed gives " --- cat sat. " and the flags true, false, false.
std::optional<std::string> CheckDictationText(std::string& scriptText, const std::string& typed,
                                              std::vector<bool>* missed) {
    BreaksToBlanks(scriptText);
    const std::vector<std::string> scriptWords = CheckedWords(scriptText);
    if (scriptWords.empty()) return std::nullopt;
    std::vector<std::string> typedForms;
    for (const std::string& w : CheckedWords(typed)) typedForms.push_back(NormaliseWord(AsciiLower(w)));

    std::string result = " ";
    if (missed) missed->clear();
    for (const std::string& w : scriptWords) {
        const std::string lower = AsciiLower(w);
        const std::string form = NormaliseWord(lower);
        bool typedIt = false;
        for (const std::string& t : typedForms)
            if (t == form) { typedIt = true; break; }
        // The script's own punctuation is shown, though in lower case. Hyphens count bytes, so a
        // double-byte character gets two.
        result += typedIt ? lower : std::string(lower.size(), '-');
        result += ' ';
        if (missed) missed->push_back(!typedIt);
    }
    return result;
}

// Goes once round the groups and stops at the first match. Within an entry its own text is tried
// first, and `excerpt` is called only when that fails.
MemoSearchResult SearchMemos(const GroupList& groups, const MemoList& priorities, int startMemo,
                             int limit, const std::string& text,
                             const std::function<std::string(const std::string&)>& excerpt) {
    MemoSearchResult result;
    const int n = static_cast<int>(groups.size());
    int c = -1;
    for (int p = 0; p < n; ++p)
        if (groups[p] && !groups[p]->empty() && (*groups[p])[0] && (*groups[p])[0]->m_number == startMemo)
            c = p;
    for (int k = 0; k < n; ++k) {
        // With 5 groups and the start memo at index 3 the order is 4, 0, 1, 2, 3. When the start
        // memo is not found, c stays -1 and the order is 0 to 4.
        const int p = (c + k + 1) % n;
        // A group without a priority ends the whole search, even if a later group would match.
        if (static_cast<std::size_t>(p) >= priorities.size() || !priorities[p]) {
            result.kind = MemoSearchResult::Kind::MemoListWrong;
            return result;
        }
        if (priorities[p]->GetTypeCode() > limit) continue;
        if (!groups[p]) continue;
        for (const auto& entry : *groups[p]) {
            if (!entry) continue;
            const std::string& own = entry->m_text;
            bool match = FindCp932(own, text) != std::string::npos;
            if (!match) {
                std::string script = excerpt(own);
                match = !script.empty() && FindCp932(script, text) != std::string::npos;
            }
            if (match) {
                result.number = entry->m_number;
                result.kind = result.number == startMemo ? MemoSearchResult::Kind::OnlyStartMemo
                                                         : MemoSearchResult::Kind::Found;
                return result;
            }
        }
    }
    return result;
}
