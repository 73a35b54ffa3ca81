/*
 * Connects the window's memo controls to the list and file functions, which do the work and report
 * through LogSink(). The handlers share the three parallel lists, the selected number m_memoNo (-1
 * for none) and m_curParamMemo, a pointer to a record the lists own, so removing records also
 * means resetting the selection. A priority change by the user goes to the list first, then to the
 * position line, then to the file.
 */
#include <algorithm>

#include "app/frame.h"
#include "canvas/myCanvasPanel.h"
#include "memo/bookmark.h"
#include "memo/memo_file.h"
#include "memo/memo_lists.h"
#include "memo/parameter_list.h"

bool MyFrame::CountPriorities(const MemoList* list, PriorityCount& count) {
    return ::CountPriorities(list, count);
}

void MyFrame::SetMemoPriority(int number, int code) {
    if (m_navigating) return;
    ::SetMemoPriority(m_memoList, number, code, LogSink());
}

void MyFrame::UpdateMemoPosText() {
    if (!m_memopostext) return;
    PriorityCount count;
    const bool counted = CountPriorities(&m_memoList, count);
    // When counting fails, the last limit choice stays and the line is built without counts.
    if (counted) m_priorLimitValue = m_priorlimit ? m_priorlimit->GetSelection() : 0;
    const std::string line = MemoPositionLine(m_memoNo, m_paramMemoList.size(),
                                              LimitCountText(counted ? &count : nullptr, m_priorLimitValue));
    m_memopostext->Clear();
    m_memopostext->AppendText(wxString::FromUTF8(line.c_str()));
}

void MyFrame::DeleteMemo(int number, int entryNo) {
    ::DeleteMemo(m_paramMemoList, m_memoList, m_groupList, number, entryNo, LogSink());
    // Any entry number but 0 leaves the current memo selected.
    if (entryNo != 0) return;
    m_memoNo = -1;
    // The memo on show may have been the one removed: its record is destroyed then, so the
    // pointer is only compared with the records that remain, never followed.
    const bool kept = std::any_of(m_paramMemoList.begin(), m_paramMemoList.end(),
                                  [this](const auto& memo) { return memo.get() == m_curParamMemo; });
    if (!kept) m_curParamMemo = nullptr;
}

void MyFrame::LowerMemoPriority() {
    if (m_navigating || m_memoNo == -1 || m_memoList.empty()) return;
    int code = 0;
    bool changed = false;
    if (!::LowerMemoPriority(m_memoList, m_memoNo, code, changed, LogSink())) return;
    // The controls are refreshed only on a real change, while the save below follows every
    // successful call.
    if (changed) {
        UpdateMemoPosText();
        if (m_priorChoice) m_priorChoice->SetSelection(code);
    }
    SaveMemoList();
}

void MyFrame::OnGood(wxCommandEvent&) { LowerMemoPriority(); }

void MyFrame::OnPriorLimit(wxCommandEvent&) { UpdateMemoPosText(); }

void MyFrame::OnPriorChoice(wxCommandEvent&) {
    if (m_navigating || m_memoNo == -1 || m_memoList.empty() || !m_priorChoice) return;
    const int selection = m_priorChoice->GetSelection();
    // GetSelection() gives -1 when nothing is chosen; the priority then stays as it is.
    if (selection >= 0 && selection <= 2) SetMemoPriority(m_memoNo, selection);
    UpdateMemoPosText();
    SaveMemoList();
}

bool MyFrame::ReadMemoList() {
    if (m_soundPath.empty()) return false;
    // The old records must go first, because ReadMemoListFile appends to lists that still hold
    // something. An empty path returns before this and leaves the lists alone.
    if (!ForgetMemos()) return false;
    return ReadMemoListFile(m_soundPath, m_memoFileKind, m_paramMemoList, m_memoList, m_groupList, LogSink());
}

bool MyFrame::ForgetMemos() {
    // The result is held until the end, so the display is reset even when emptying reports a
    // failure.
    const bool emptied = EmptyMemoLists(m_paramMemoList, m_memoList, m_groupList, LogSink());
    m_memoNo = -1;
    m_curParamMemo = nullptr;
    m_curScriptText.clear();
    // With no memo the position line has no numbers to show: "--- / 0 ( --- ) ".
    UpdateMemoPosText();
    m_scriptShown = false;
    if (m_postext) {
        m_postext->Clear();
        m_postext->AppendText(" --- ");
    }
    if (m_canvasPanelUp) {
        // The saved pixels belong to the old picture; a mark on the blank one has no memo to select.
        m_canvasPanelUp->ForgetSelectionMark();
        m_canvasPanelUp->ForgetPlayCursor();
        m_canvasPanelUp->ClearPicture();
        m_canvasPanelUp->m_markEnabled = false;
        m_canvasPanelUp->Refresh();
    }
    return emptied;
}

void MyFrame::SaveMemoList() {
    SaveMemoListFile(m_soundPath, m_paramMemoList, m_memoList, m_groupList, LogSink());
}

void MyFrame::CheckParameterList() { ::CheckParameterList(m_paramMemoList, LogSink()); }

void MyFrame::ApplyExcutionSize() {
    int32_t samples = 0;
    // A failed lookup leaves the canvas with the length it had.
    if (!LookupExcutionSize(m_curParamMemo, samples, LogSink())) return;
    if (m_canvasPanelUp) m_canvasPanelUp->SetMemoLength(samples);
}

int MyFrame::LoadBookmark() {
    // A failed load stores -1, so an earlier lesson's bookmark does not linger.
    m_bookmark = LoadBookmarkFile(m_baseName, LogSink());
    return m_bookmark;
}

bool MyFrame::WriteBookmark(int number) {
    // The number in memory changes only once the file holds it.
    if (!WriteBookmarkFile(m_baseName, number, LogSink())) return false;
    m_bookmark = number;
    return true;
}

void MyFrame::OnSetBookmark(wxCommandEvent&) {
    // With 5 groups, 0 to 4 can be marked; -1 and 5 are refused.
    if (m_memoNo < 0 || static_cast<std::size_t>(m_memoNo) >= m_groupList.size()) {
        wxLogMessage("title number, something wrong");
        return;
    }
    WriteBookmark(m_memoNo);
}

void MyFrame::OnGoToBookmark(wxCommandEvent&) {
    if (m_bookmark < 0) {
        wxLogMessage("not set bookmark.");
        return;
    }
    StopSound();
    // The number comes from a file that may not match the loaded list: with 3 groups, a bookmark
    // of 3 is refused. Playback has already stopped by then.
    if (static_cast<std::size_t>(m_bookmark) >= m_groupList.size()) {
        wxLogMessage("bookmark number, something wrong");
        return;
    }
    GoToMemo(m_bookmark);
}
