/*
 * Moves between memos: picks a number, shows that memo and plays it if it is playable. Next and
 * previous go through ShowFoundMemo(), which respects the priority limit and holds m_navigating,
 * while direct jumps go through GoToMemo(). Both end in ShowMemo(), which resets the state of the
 * old memo before it looks up the new one. m_memoNo is -1 when no memo is shown, and
 * m_latestMemoNo remembers the one shown before.
 */
#include "app/cp932.h"
#include "app/frame.h"
#include "canvas/myCanvasPanel.h"
#include "listening/navigation.h"

namespace {
const char kScriptPlaceholder[] = " --- ";

// Sets a flag for as long as it lives, so that every way out of a search clears it.
class NavigatingGuard {
public:
    // The flag must be false beforehand and must outlive the guard: the destructor sets false, not
    // the earlier value, so guards on one flag cannot be nested.
    explicit NavigatingGuard(bool& flag) : m_flag(flag) { m_flag = true; }
    ~NavigatingGuard() { m_flag = false; }
    // A copy would clear the flag at its own end, while the search is still running.
    NavigatingGuard(const NavigatingGuard&) = delete;
    NavigatingGuard& operator=(const NavigatingGuard&) = delete;

private:
    bool& m_flag;
};
}  // namespace

// Returns whether the memo can be played, which is false too when it is not found.
bool MyFrame::ShowMemo(int number) {
    m_curScriptText.clear();
    // Only a memo that was really shown is remembered, so several failed attempts in a row do not
    // lose it.
    if (m_memoNo != -1) m_latestMemoNo = m_memoNo;
    m_memoNo = -1;
    m_curParamMemo = nullptr;
    ForgetMemoWords();  // even if this memo cannot be shown

    MemoParts parts;
    const bool located = LocateMemo(m_paramMemoList, m_groupList, m_memoList, number, parts, LogSink());
    // Taken over even when the lookup failed; m_memoNo is set only further down, after success.
    m_curParamMemo = parts.param;
    if (!located) return false;

    for (const std::string& text : ScriptEntryTexts(*parts.group, LogSink())) AppendScriptExcerpt(text);

    m_memoNo = number;
    UpdateMemoPosText();
    if (m_priorChoice) m_priorChoice->SetSelection(parts.priority);

    // The new script starts hidden behind the placeholder, and the typing area is emptied and
    // focused, ready for dictation.
    m_scriptShown = false;
    m_postext->Clear();
    m_postext->AppendText(kScriptPlaceholder);
    m_decttext->Clear();
    m_decttext->SetFocus();

    if (m_canvasPanelUp) m_canvasPanelUp->m_markEnabled = true;
    const bool playable = ShowMemoPicture();
    ApplyExcutionSize();
    ShowMemoWords();

    Refresh(true);
    Update();
    return playable;
}

void MyFrame::GoToMemo(int number) {
    StopSound();
    if (ShowMemo(number)) {
        wxCommandEvent none;
        OnPlay(none);
    }
}

// Shows and plays the memo a next or previous search lands on. A search that starts while
// another runs (a key held down) is dropped by the callers' guard check.
static void ShowFoundMemo(MyFrame& frame, int start, NavDirection direction) {
    frame.StopSound();
    // Held until the play has been started, so next, previous and the dictation check are ignored
    // all that time.
    NavigatingGuard guard(frame.m_navigating);
    frame.m_priorLimitValue = frame.m_priorlimit ? frame.m_priorlimit->GetSelection() : 0;
    const int number = PickMemo(frame.m_groupList, frame.m_memoList, start, frame.m_priorLimitValue,
                                direction, frame.LogSink());
    if (number != -1 && frame.ShowMemo(number)) {
        wxCommandEvent none;
        frame.OnPlay(none);
    }
}

void MyFrame::NextMemo(int startAfter) {
    if (m_navigating || m_groupList.empty()) return;
    ShowFoundMemo(*this, startAfter, NavDirection::Next);
}

void MyFrame::PrevMemo(int startBefore) {
    if (m_navigating || m_memoList.empty()) return;
    ShowFoundMemo(*this, startBefore, NavDirection::Prev);
}

// Runs the stop handler with an empty event, as if the user had asked for it.
void MyFrame::StopPlayback() {
    wxCommandEvent none;
    OnStop(none);
}

// Changes the text only; m_scriptShown is up to the caller.
void MyFrame::ShowScript() {
    m_postext->Clear();
    m_postext->AppendText(FromCp932(m_curScriptText));
}

void MyFrame::HideScript() {
    m_postext->Clear();
    m_postext->AppendText(kScriptPlaceholder);
}

void MyFrame::OnPrevMemo(wxCommandEvent&) {
    if (m_memoNo == -1) {
        wxLogMessage("invalid operation");
        return;
    }
    PrevMemo(m_memoNo);
}

void MyFrame::OnNextMemo(wxCommandEvent&) {
    if (m_memoNo == -1) {
        wxLogMessage("invalid operation");
        return;
    }
    NextMemo(m_memoNo);
}

// Used twice it returns to where it began: with memo 7 on show and 3 remembered, it shows 3 and
// ShowMemo() then remembers 7. The number is passed by value, so that change does not affect the
// jump.
void MyFrame::OnLatestMemo(wxCommandEvent&) {
    if (m_latestMemoNo == -1) {
        wxLogMessage("latest memo : not found.");
        return;
    }
    GoToMemo(m_latestMemoNo);
}

void MyFrame::OnGoTo(wxCommandEvent&) {
    if (m_groupList.empty()) return;
    StopSound();
    wxString typed;
    if (!m_questions->AskText("enter memo number", "enter memo number.", "", typed)) {
        wxLogMessage("canceled.");
        return;
    }
    int number = 0;
    // The number of groups is passed as the bound for what was typed.
    if (!ParseGoToNumber(std::string(typed.utf8_str()), static_cast<int>(m_groupList.size()), number)) {
        wxLogMessage("entered memo number, wrong");
        return;
    }
    GoToMemo(number);
}

void MyFrame::OnFlipScript(wxCommandEvent&) {
    if (m_scriptShown) {
        m_scriptShown = false;
        HideScript();
    } else {
        m_scriptShown = true;
        ShowScript();
    }
}
