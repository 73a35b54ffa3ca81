#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "memo/arch_memo.h"

// The dictation check and the memo search work on code page 932 bytes. A double-byte character
// (lead byte 0x81-0x9F or 0xE0-0xFC) is one unit: its second byte may look like an ASCII letter
// or like the second half of another character, and must never be matched or folded on its own.

// Words are the pieces between blanks (" " only; tabs stay inside words, runs of blanks give
// no empty word).
std::vector<std::string> SplitWords(const std::string& text);
// The words the check compares, a script's or a typed text's: line breaks count as blanks.
std::vector<std::string> CheckedWords(std::string text);
// ASCII letters lowered; double-byte characters left whole.
std::string AsciiLower(const std::string& word);
// The form in which a script word and a typed word are compared: "&amp;" reads "and", and the
// punctuation and quotes a typist leaves out are gone; the plain apostrophe and hyphen stay.
std::string NormaliseWord(const std::string& word);
// First position of `needle` in `text` that starts on a character boundary, or npos.
std::string::size_type FindCp932(const std::string& text, const std::string& needle,
                                 std::string::size_type from = 0);

// The script with every typed word in place and every other word as one hyphen per byte, each
// word preceded and followed by a blank as the script area shows it. Line breaks in both texts
// count as blanks; `scriptText` keeps that change. Nothing when the script has no word.
// `missed`, when given, gets one flag per script word: set for each word hidden.
std::optional<std::string> CheckDictationText(std::string& scriptText, const std::string& typed,
                                              std::vector<bool>* missed = nullptr);

// Searching the memos for a text, starting after the memo on show and ending with it.
struct MemoSearchResult {
    enum class Kind { NotFound, OnlyStartMemo, Found, MemoListWrong } kind = Kind::NotFound;
    int number = -1;  // memo number of the matching entry
};
// `excerpt` gives the script text an entry refers to (empty when none). Memos whose priority
// code is above `limit` are skipped. Matching is case-sensitive.
MemoSearchResult SearchMemos(const GroupList& groups, const MemoList& priorities, int startMemo,
                             int limit, const std::string& text,
                             const std::function<std::string(const std::string&)>& excerpt);
