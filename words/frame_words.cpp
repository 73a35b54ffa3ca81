#include <wx/menu.h>

#include "app/frame.h"
#include "audio/sound_device.h"
#include "canvas/myCanvasPanel.h"
#include "listening/dictation.h"
#include "memo/parameter_list.h"

// With the lesson's word times, the words a check hid are marked on the voiceprint where they are
// said and play on a key (Ctrl+R the next, Ctrl+Shift+R the first run of them), a click on a word
// of the shown script plays it, and the word being said is lit in the script. Without word times
// the Words menu is not there and nothing here changes the reader.

namespace {
const char kWordsMenu[] = "&Words";

// The memo's first sample in the recording and its sample rate; false without a memo.
bool MemoPlace(const CArchMemo* param, int64_t& start, long& rate) {
    if (!param) return false;
    int parsed = 0;
    if (!LookupParameter(param->GetText(), "[SampleFreq]=", parsed) || parsed <= 0) return false;
    start = static_cast<int64_t>(param->m_startBase) + param->m_startOffset;
    rate = parsed;
    return true;
}

std::string WordsMissedText(int count) {
    return std::to_string(count) + (count == 1 ? " word missed" : " words missed");
}

// The first field of the status bar, empty but for the missed words, gets room for "12 words
// missed" while the lesson has word times, and its old share back after.
void WidenFirstStatusField(wxFrame* frame, bool wide) {
    wxStatusBar* bar = frame->GetStatusBar();
    if (!bar || bar->GetFieldsCount() != 3) return;
    int widths[3];
    for (int i = 0; i < 3; ++i) widths[i] = bar->GetStatusWidth(i);
    widths[0] = wide ? -2 : -1;
    bar->SetStatusWidths(3, widths);
}
}  // namespace

void MyFrame::BindWordCommands() {
    Bind(wxEVT_MENU, &MyFrame::OnPlayMissedWord, this, ID_PLAY_MISSED_WORD);
    Bind(wxEVT_MENU, &MyFrame::OnPlayMissedRun, this, ID_PLAY_MISSED_RUN);
    m_postext->Bind(wxEVT_LEFT_UP, &MyFrame::OnScriptAreaClick, this);
}

void MyFrame::LoadWordTimes() {
    std::vector<TimedWord> words;
    std::string why;
    const std::string path = m_baseName + "-Words.txt";
    if (ReadWordTimes(path, words, why) == WordTimesRead::Refused) LogSink()(path + " : not read, " + why + ".");
    // The marks of the last lesson's check go with it, whether or not this one has word times.
    ForgetMemoWords();
    m_words.SetWordTimes(std::move(words));

    wxMenuBar* bar = GetMenuBar();
    const int at = bar->FindMenu("Words");
    if (m_words.HasWordTimes() == (at != wxNOT_FOUND)) return;
    WidenFirstStatusField(this, m_words.HasWordTimes());
    if (!m_words.HasWordTimes()) {
        delete bar->Remove(at);
        return;
    }
    auto* menu = new wxMenu;
    menu->Append(ID_PLAY_MISSED_WORD, "Play next &missed word\tCtrl+R",
                 "Play the next word the check hid, with a little sound around it");
    menu->Append(ID_PLAY_MISSED_RUN, "Play missed &run\tCtrl+Shift+R",
                 "Play from the first word the check hid to the end of the words hidden after it");
    bar->Insert(2, menu, kWordsMenu);
}

void MyFrame::ForgetMemoWords() {
    m_words.Forget();
    if (m_canvasPanelUp) m_canvasPanelUp->SetWordBands({});
    SetStatusText("", 0);
}

void MyFrame::ShowMemoWords() {
    int64_t start = 0;
    long rate = 0;
    if (!m_words.HasWordTimes() || !MemoPlace(m_curParamMemo, start, rate)) return;
    // Split as the check splits it, so that its flags fall on these words.
    m_words.ShowMemo(start, m_canvasPanelUp->m_memoSamples, CheckedWords(m_curScriptText));
}

void MyFrame::MarkMissedWords(const std::vector<bool>& missed) {
    int64_t start = 0;
    long rate = 0;
    if (!m_words.HasWordTimes() || !MemoPlace(m_curParamMemo, start, rate)) return;
    const int count = m_words.Checked(missed);
    std::vector<std::pair<int, int>> bands;
    for (const SampleSpan& span : m_words.MissedSpans())
        bands.emplace_back(static_cast<int>(span.start - start), static_cast<int>(span.end - span.start));
    m_canvasPanelUp->SetWordBands(std::move(bands));
    SetStatusText(WordsMissedText(count), 0);
}

namespace {
// Plays `span` through the frame's ordinary play, with the context around it.
void PlaySpan(MyFrame& frame, const std::optional<SampleSpan>& span) {
    int64_t start = 0;
    long rate = 0;
    if (!span || !MemoPlace(frame.m_curParamMemo, start, rate)) return;
    frame.StartPlay(frame.m_words.SelectionFor(*span, rate));
}
}  // namespace

void MyFrame::OnPlayMissedWord(wxCommandEvent&) { PlaySpan(*this, m_words.NextMissed()); }

void MyFrame::OnPlayMissedRun(wxCommandEvent&) { PlaySpan(*this, m_words.FirstMissedRun()); }

namespace {
// The script area shows the memo's words (the script, or what a check left of it), not the
// placeholder that stands for a hidden script.
bool ScriptAreaShowsWords(const wxTextCtrl* area, const WordStudy& words) {
    if (words.ScriptWords() == 0) return false;
    const wxString text = area->GetValue();
    return text != " --- " && CountWords(text.ToStdWstring()) == words.ScriptWords();
}
}  // namespace

void MyFrame::OnScriptAreaClick(wxMouseEvent& event) {
    event.Skip();  // the caret moves as usual
    long position = 0;
    if (m_postext->HitTest(event.GetPosition(), &position) == wxTE_HT_ON_TEXT) PlayScriptWordAt(position);
}

bool MyFrame::PlayScriptWordAt(long position) {
    if (position < 0 || !ScriptAreaShowsWords(m_postext, m_words)) return false;
    const std::optional<SampleSpan> span =
        m_words.PlayWord(WordIndexAt(m_postext->GetValue().ToStdWstring(), static_cast<size_t>(position)));
    if (!span) return false;
    PlaySpan(*this, span);
    return true;
}

void MyFrame::HighlightSpokenWord() {
    int word = -1;
    int64_t start = 0;
    long rate = 0;
    if (m_refreshTimerStreamPlay->IsRunning() && ScriptAreaShowsWords(m_postext, m_words) &&
        MemoPlace(m_curParamMemo, start, rate)) {
        long ms = 0;
        // A device that cannot tell where it is gets the play cursor's reckoning.
        const int64_t sample = m_sound && m_sound->SoundingMs(ms) ? static_cast<int64_t>(ms) * rate / 1000
                                                                 : start + m_playCursor;
        word = m_words.WordAt(sample);
    }
    if (word == m_words.Highlighted()) return;
    const std::wstring text = m_postext->GetValue().ToStdWstring();
    size_t from = 0, to = 0;
    if (WordCharacters(text, m_words.Highlighted(), from, to))
        m_postext->SetStyle(static_cast<long>(from), static_cast<long>(to),
                            wxTextAttr(wxNullColour, m_postext->GetBackgroundColour()));
    if (WordCharacters(text, word, from, to))
        m_postext->SetStyle(static_cast<long>(from), static_cast<long>(to),
                            wxTextAttr(wxNullColour, wxColour(255, 220, 120)));
    m_words.SetHighlighted(word);
}
