#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Studying a memo word by word, from the lesson's word times (`<stem>-Words.txt`: one word a
// line, "start end word", samples of the recording and the word as the edited script has it, in
// UTF-8). A lesson without that file has no word times, and then nothing here finds anything.

// One heard word: samples [start, end) of the recording.
struct TimedWord {
    int64_t start = 0;
    int64_t end = 0;
    std::string text;  // UTF-8
};

// A stretch of the recording in samples, [start, end).
struct SampleSpan {
    int64_t start = 0;
    int64_t end = 0;
    bool operator==(const SampleSpan& o) const { return start == o.start && end == o.end; }
};

// No word times file of a real lesson comes near this (an hour of speech is about 1 MB).
constexpr uint64_t kMaxWordTimesBytes = 64ull << 20;

// The word times of a file's text, in order of their start. A damaged line (not two sample
// numbers and a word, an end before its start, a negative or absurd number) is skipped: the
// words of the other lines still count.
std::vector<TimedWord> ParseWordTimes(const std::string& text);

// What became of reading the word times beside a lesson.
enum class WordTimesRead { Read, Missing, Refused };
// Reads `path` as a regular file of at most kMaxWordTimesBytes. Missing: there is no such file,
// which is the ordinary case of a lesson made without a transcript. Refused: something else is
// at the name (a FIFO, a device, a folder), it is too large or cannot be read; `why` says which.
WordTimesRead ReadWordTimes(const std::string& path, std::vector<TimedWord>& words, std::string& why);

// The word index (words: runs of characters other than blank, CR and LF, as the dictation check
// splits them) at character `pos` of a text on show, or -1 when a blank is there.
int WordIndexAt(const std::wstring& text, size_t pos);
// Characters [from, to) of word `index` of a text on show; false when it has fewer words.
bool WordCharacters(const std::wstring& text, int index, size_t& from, size_t& to);
// How many words a text on show holds.
int CountWords(const std::wstring& text);

// The lesson's word times against the memo on show: which of the memo's script words is said
// where, which of them the latest check hid, and which of those to play next.
class WordStudy {
public:
    // Sound before and after a word that plays, so that its first and last sounds are whole.
    static constexpr int kContextMs = 120;

    void SetWordTimes(std::vector<TimedWord> words);
    bool HasWordTimes() const { return !m_words.empty(); }

    // The memo on show: its first sample in the recording, its length in samples, and the words
    // of its script (code page 932, as the dictation check splits them). Each script word gets
    // the time of the heard word that matches it in order within the memo; a word the recording
    // does not say (or did not place) gets none. Forgets the latest check.
    void ShowMemo(int64_t memoStart, int64_t memoSamples, const std::vector<std::string>& scriptWords);
    // No memo on show.
    void Forget();
    int ScriptWords() const { return static_cast<int>(m_spans.size()); }

    // After a check: one flag per script word, set for each word it hid. Returns how many of the
    // hidden words have a time, which is how many MissedSpans() holds.
    int Checked(const std::vector<bool>& missed);
    // The hidden words' spans in script order.
    std::vector<SampleSpan> MissedSpans() const;

    // The missed word after the one played last (the first when none was, wrapping after the
    // last), which becomes the one played last.
    std::optional<SampleSpan> NextMissed();
    // From the first missed word to the end of the run of missed words it begins.
    std::optional<SampleSpan> FirstMissedRun() const;
    // Script word `index`'s time; nothing when it has none. Playing a missed word this way makes
    // it the one played last.
    std::optional<SampleSpan> PlayWord(int index);
    // The script word being said at sample `sample` of the recording, or -1.
    int WordAt(int64_t sample) const;

    // The selection of the memo (first sample counted from the memo's start, and length) that
    // plays `span` with kContextMs of sound before and after at `sampleRate`.
    struct Selection {
        int32_t start = 0;
        int32_t length = 0;
    };
    Selection SelectionFor(const SampleSpan& span, long sampleRate) const;

    // The stretch playing now instead of the canvas selection, while a word plays (a drill's
    // repeats too); none when the canvas selection plays.
    const std::optional<Selection>& Playing() const { return m_playing; }
    void SetPlaying(std::optional<Selection> playing) { m_playing = playing; }

    // The script word lit as the one being said, or -1; a check or another memo puts it out.
    int Highlighted() const { return m_highlighted; }
    void SetHighlighted(int index) { m_highlighted = index; }

private:
    std::vector<TimedWord> m_words;  // by start
    int64_t m_memoStart = 0;
    std::vector<std::optional<SampleSpan>> m_spans;  // one per script word of the memo on show
    std::vector<bool> m_missed;                      // one per script word, after a check
    int m_lastPlayed = -1;                           // script word index
    std::optional<Selection> m_playing;
    int m_highlighted = -1;
};
