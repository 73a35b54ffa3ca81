// The dictation check and the memo search, on code page 932 text. Input pieces, NUL-separated:
// the script, the typed text, the search text, then memo entries (the first byte of each is the
// memo's priority code; an entry may refer into the script).
#include "fuzz/fuzz_support.h"
#include "listening/dictation.h"
#include "scripts/script_refs.h"

namespace {

// Bytes 0xA0 to 0xDF fall between the two ranges and count as characters of one byte, as the
// half-width katakana there are.
bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// True when `pos` starts a character when `text` is read from its start.
bool OnBoundary(const std::string& text, std::size_t pos) {
    // A trail byte may itself lie in a lead range, so the byte before `pos` settles nothing and
    // the walk has to begin at 0. For bytes 83 83 41, `pos` 1 gives false because `i` steps from 0
    // to 2, while `pos` 2 gives true. A lead byte that ends the text counts as one byte, which
    // keeps `i` within the text.
    std::size_t i = 0;
    while (i < pos) i += (IsLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) ? 2 : 1;
    return i == pos;
}

void CheckFind(const std::string& text, const std::string& needle) {
    // A plain byte search for "A" (0x41) would hit the second byte of 83 41; the boundary check
    // rejects such a match. When nothing is found there is no check that a match was missed.
    const std::string::size_type at = FindCp932(text, needle);
    if (at == std::string::npos) return;
    FUZZ_CHECK(at + needle.size() <= text.size() && text.compare(at, needle.size(), needle) == 0);
    FUZZ_CHECK(OnBoundary(text, at));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::InputCursor in(data, size);
    std::string script = in.Piece();
    const std::string typed = in.Piece();
    const std::string search = in.Piece();

    // Copied before the call, so that the length is compared with the script as it was read; the
    // memo excerpts below use this copy too.
    const std::string original = script;
    const std::optional<std::string> checked = CheckDictationText(script, typed);
    FUZZ_CHECK(script.size() == original.size());
    const std::vector<std::string> scriptWords = SplitWords(script);
    if (!checked) {
        FUZZ_CHECK(scriptWords.empty());
    } else {
        // One shown word per script word, each as long as the word itself.
        const std::vector<std::string> shown = SplitWords(*checked);
        // The counts must agree before the loop, which indexes both lists by the same `i`.
        FUZZ_CHECK(shown.size() == scriptWords.size());
        for (std::size_t i = 0; i < shown.size(); ++i) {
            FUZZ_CHECK(shown[i].size() == scriptWords[i].size());
            // For the script word "Cat" only "cat" or "---" passes.
            FUZZ_CHECK(shown[i] == AsciiLower(scriptWords[i]) ||
                       shown[i] == std::string(scriptWords[i].size(), '-'));
        }
    }
    for (const std::string& word : SplitWords(typed)) {
        FUZZ_CHECK(AsciiLower(word).size() == word.size());
        (void)NormaliseWord(word);
    }
    CheckFind(script, search);
    CheckFind(typed, search);

    // Memos: one entry each.
    MemoList priorities;
    GroupList groups;
    while (!in.AtEnd() && groups.size() < 64) {
        std::string entry = in.Piece();
        // The unsigned cast keeps the remainder within 0 to 2: a first byte of 65 gives code 2.
        const int code = entry.empty() ? 0 : static_cast<unsigned char>(entry[0]) % 3;
        auto priority = std::make_unique<CArchMemo>();
        priority->SetTypeCode(code);
        // Both numbers are taken before the group is pushed, so a memo's number equals its index
        // in both lists; the checks below index by `found.number` on the strength of that.
        priority->m_number = static_cast<int32_t>(groups.size());
        priorities.push_back(std::move(priority));
        auto group = std::make_unique<MemoGroup>();
        group->push_back(std::make_unique<CArchMemo>());
        group->back()->m_number = static_cast<int32_t>(groups.size());
        group->back()->SetText(entry.empty() ? entry : entry.substr(1));
        groups.push_back(std::move(group));
    }
    const std::vector<std::string> lines = fuzz::SplitLinesKeepingBreaks(original);
    const auto excerpt = [&lines](const std::string& text) { return ScriptExcerpt(text, lines); };
    // Without memos the last start is 0 - 1 = -1, so that case just runs twice.
    for (int start : {-1, 0, static_cast<int>(groups.size()) - 1}) {
        for (int limit : {0, 2}) {
            const MemoSearchResult found = SearchMemos(groups, priorities, start, limit, search, excerpt);
            if (found.kind == MemoSearchResult::Kind::Found ||
                found.kind == MemoSearchResult::Kind::OnlyStartMemo) {
                FUZZ_CHECK(found.number >= 0 && static_cast<std::size_t>(found.number) < groups.size());
                FUZZ_CHECK(priorities[found.number]->GetTypeCode() <= limit);
                const std::string& own = (*groups[found.number])[0]->m_text;
                // A hit may come from the memo's own text or from the script lines it refers to,
                // so either one is enough.
                FUZZ_CHECK(FindCp932(own, search) != std::string::npos ||
                           FindCp932(excerpt(own), search) != std::string::npos);
            }
            FUZZ_CHECK(found.kind != MemoSearchResult::Kind::MemoListWrong);
        }
    }
    return 0;
}
