#include "words/word_study.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/code_page.h"
#include "platform/regular_file.h"

namespace {

// Above any sample of a real recording (eleven days at 1 MHz), below any overflow of the sums
// made with it.
constexpr int64_t kMaxSample = 1'000'000'000'000LL;

bool ParseSample(const std::string& line, size_t& at, int64_t& value) {
    const size_t first = at;
    value = 0;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
        value = value * 10 + (line[at] - '0');
        if (value > kMaxSample) return false;
        ++at;
    }
    return at > first;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A line "start end word"; false for anything else.
bool ParseLine(std::string line, TimedWord& word) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t at = 0;
    if (!ParseSample(line, at, word.start) || at >= line.size() || !IsBlank(line[at])) return false;
    while (at < line.size() && IsBlank(line[at])) ++at;
    if (!ParseSample(line, at, word.end) || at >= line.size() || !IsBlank(line[at])) return false;
    while (at < line.size() && IsBlank(line[at])) ++at;
    size_t last = line.size();
    while (last > at && IsBlank(line[last - 1])) --last;
    if (last == at || word.end < word.start) return false;
    word.text = line.substr(at, last - at);
    return true;
}

// What a script word (code page 932) and a heard word (UTF-8) are compared by: their ASCII
// letters, lowered, and digits. Punctuation differs between the two at times, and the bytes of
// a double-byte character (whose second byte may look like a letter) never count.
std::string MatchKey(const std::string& word, bool cp932) {
    std::string key;
    for (size_t i = 0; i < word.size();) {
        const size_t length = cp932 ? Cp932CharLength(word, i) : 1;
        const unsigned char c = static_cast<unsigned char>(word[i]);
        i += length;
        if (length != 1) continue;
        if (c >= 'A' && c <= 'Z') key += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) key += static_cast<char>(c);
    }
    return key;
}

// Pairs of (script word, heard word) that match, in order, as many as can be: a longest common
// subsequence of the keys. Beyond a size no real memo reaches, a greedy walk keeps the cost down.
std::vector<std::pair<size_t, size_t>> MatchInOrder(const std::vector<std::string>& a,
                                                    const std::vector<std::string>& b) {
    std::vector<std::pair<size_t, size_t>> pairs;
    const size_t n = a.size(), m = b.size();
    if (n == 0 || m == 0) return pairs;
    if (n * m > (1u << 22)) {
        size_t j = 0;
        for (size_t i = 0; i < n && j < m; ++i) {
            size_t k = j;
            while (k < m && b[k] != a[i]) ++k;
            if (k < m) {
                pairs.emplace_back(i, k);
                j = k + 1;
            }
        }
        return pairs;
    }
    std::vector<uint32_t> length((n + 1) * (m + 1), 0);
    auto at = [&](size_t i, size_t j) -> uint32_t& { return length[i * (m + 1) + j]; };
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            at(i, j) = a[i] == b[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    for (size_t i = 0, j = 0; i < n && j < m;) {
        if (a[i] == b[j]) {
            pairs.emplace_back(i, j);
            ++i;
            ++j;
        } else if (at(i + 1, j) >= at(i, j + 1)) {
            ++i;
        } else {
            ++j;
        }
    }
    return pairs;
}

bool IsWordBreak(wchar_t c) { return c == L' ' || c == L'\n' || c == L'\r'; }

}  // namespace

std::vector<TimedWord> ParseWordTimes(const std::string& text) {
    std::vector<TimedWord> words;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        TimedWord word;
        if (ParseLine(text.substr(from, end - from), word)) words.push_back(std::move(word));
        from = end + 1;
    }
    std::stable_sort(words.begin(), words.end(),
                     [](const TimedWord& a, const TimedWord& b) { return a.start < b.start; });
    return words;
}

WordTimesRead ReadWordTimes(const std::string& path, std::vector<TimedWord>& words, std::string& why) {
    words.clear();
    std::string bytes;
    int error = 0;
    switch (ReadRegularFile(path, kMaxWordTimesBytes, bytes, &error)) {
        case FileReadResult::Ok: break;
        case FileReadResult::CannotOpen:
            if (error == ENOENT) return WordTimesRead::Missing;
            why = std::strerror(error);
            return WordTimesRead::Refused;
        case FileReadResult::NotRegular: why = "not a regular file"; return WordTimesRead::Refused;
        case FileReadResult::TooLarge: why = "too large"; return WordTimesRead::Refused;
        case FileReadResult::ReadFailed: why = std::strerror(error); return WordTimesRead::Refused;
    }
    words = ParseWordTimes(bytes);
    return WordTimesRead::Read;
}

int WordIndexAt(const std::wstring& text, size_t pos) {
    if (pos >= text.size() || IsWordBreak(text[pos])) return -1;
    int index = -1;
    for (size_t i = 0; i <= pos; ++i)
        if (!IsWordBreak(text[i]) && (i == 0 || IsWordBreak(text[i - 1]))) ++index;
    return index;
}

bool WordCharacters(const std::wstring& text, int index, size_t& from, size_t& to) {
    int seen = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsWordBreak(text[i]) || (i > 0 && !IsWordBreak(text[i - 1]))) continue;
        if (++seen != index) continue;
        from = i;
        to = i;
        while (to < text.size() && !IsWordBreak(text[to])) ++to;
        return true;
    }
    return false;
}

int CountWords(const std::wstring& text) {
    int count = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (!IsWordBreak(text[i]) && (i == 0 || IsWordBreak(text[i - 1]))) ++count;
    return count;
}

void WordStudy::SetWordTimes(std::vector<TimedWord> words) {
    m_words = std::move(words);
    Forget();
}

void WordStudy::Forget() {
    m_memoStart = 0;
    m_spans.clear();
    m_missed.clear();
    m_lastPlayed = -1;
    m_playing.reset();
    m_highlighted = -1;
}

void WordStudy::ShowMemo(int64_t memoStart, int64_t memoSamples, const std::vector<std::string>& scriptWords) {
    Forget();
    m_memoStart = memoStart;
    m_spans.assign(scriptWords.size(), std::nullopt);
    if (m_words.empty() || memoSamples <= 0) return;
    // The heard words whose middle lies inside the memo: edges sit in the pauses, so a word is
    // wholly in one memo, yet a neighbour's padding may just touch it.
    std::vector<size_t> inside;
    const int64_t end = memoStart + memoSamples;
    for (size_t k = 0; k < m_words.size(); ++k) {
        const int64_t middle = m_words[k].start + (m_words[k].end - m_words[k].start) / 2;
        if (middle >= memoStart && middle < end) inside.push_back(k);
    }
    std::vector<std::string> scriptKeys, heardKeys;
    for (const std::string& w : scriptWords) scriptKeys.push_back(MatchKey(w, true));
    for (size_t k : inside) heardKeys.push_back(MatchKey(m_words[k].text, false));
    for (const auto& [i, j] : MatchInOrder(scriptKeys, heardKeys))
        m_spans[i] = SampleSpan{m_words[inside[j]].start, m_words[inside[j]].end};
}

int WordStudy::Checked(const std::vector<bool>& missed) {
    m_missed = missed;
    m_missed.resize(m_spans.size(), false);
    m_lastPlayed = -1;
    m_highlighted = -1;  // the script area has been written anew
    return static_cast<int>(MissedSpans().size());
}

std::vector<SampleSpan> WordStudy::MissedSpans() const {
    std::vector<SampleSpan> spans;
    for (size_t i = 0; i < m_missed.size(); ++i)
        if (m_missed[i] && m_spans[i]) spans.push_back(*m_spans[i]);
    return spans;
}

std::optional<SampleSpan> WordStudy::NextMissed() {
    const int n = static_cast<int>(m_missed.size());
    for (int step = 1; step <= n; ++step) {
        const int i = ((m_lastPlayed < 0 ? -1 : m_lastPlayed) + step) % n;
        if (m_missed[i] && m_spans[i]) {
            m_lastPlayed = i;
            return m_spans[i];
        }
    }
    return std::nullopt;
}

std::optional<SampleSpan> WordStudy::FirstMissedRun() const {
    size_t i = 0;
    while (i < m_missed.size() && !(m_missed[i] && m_spans[i])) ++i;
    if (i == m_missed.size()) return std::nullopt;
    SampleSpan run = *m_spans[i];
    // The run goes on over hidden words without a time of their own: they sit between the ones
    // around them.
    for (++i; i < m_missed.size() && m_missed[i]; ++i)
        if (m_spans[i]) run.end = std::max(run.end, m_spans[i]->end);
    return run;
}

std::optional<SampleSpan> WordStudy::PlayWord(int index) {
    if (index < 0 || index >= ScriptWords() || !m_spans[index]) return std::nullopt;
    if (index < static_cast<int>(m_missed.size()) && m_missed[index]) m_lastPlayed = index;
    return m_spans[index];
}

int WordStudy::WordAt(int64_t sample) const {
    for (size_t i = 0; i < m_spans.size(); ++i)
        if (m_spans[i] && sample >= m_spans[i]->start && sample < m_spans[i]->end) return static_cast<int>(i);
    return -1;
}

WordStudy::Selection WordStudy::SelectionFor(const SampleSpan& span, long sampleRate) const {
    const int64_t context = static_cast<int64_t>(kContextMs) * std::max(sampleRate, 0L) / 1000;
    // The context before a word at the very start of the recording is what there is.
    const int64_t first = std::max<int64_t>(span.start - context, 0);
    const int64_t last = std::max(span.end + context, first);
    Selection s;
    s.start = static_cast<int32_t>(std::clamp<int64_t>(first - m_memoStart, INT32_MIN, INT32_MAX));
    s.length = static_cast<int32_t>(std::clamp<int64_t>(last - first, 0, INT32_MAX));
    return s;
}
