/*
 * Connects the dictation area and the search question to the code page 932 functions. Text from
 * the controls is converted on the way in and the checked script on the way out. A check replaces
 * what the script area shows, while m_curScriptText keeps the full script for the next check or
 * flip.
 */
#include "app/frame.h"

#include "app/cp932.h"
#include "listening/dictation.h"

void MyFrame::OnCheckDict(wxCommandEvent& /*event*/) {
    // The user has written what they heard: no more repeats, though the play in hand may finish.
    EndDrill();
    // Kept before the check, which may return early, so the typed words can be brought back in any
    // case.
    if (m_decttext) m_latestEntered = m_decttext->GetValue();
    CheckDictation();
}

void MyFrame::CheckDictation() {
    if (m_navigating || m_memoNo == -1 || m_memoList.empty() || !m_postext ||
        m_curScriptText.empty() || !m_decttext)
        return;
    std::vector<bool> missed;
    std::optional<std::string> result =
        CheckDictationText(m_curScriptText, ToCp932(m_decttext->GetValue()), &missed);
    if (!result) return;
    m_postext->Clear();
    m_postext->AppendText(FromCp932(*result));
    // What is shown now is the checked text, not the script, so the next flip shows the whole
    // script.
    m_scriptShown = false;
    MarkMissedWords(missed);
}

void MyFrame::OnLatestEntered(wxCommandEvent& /*event*/) {
    MessageSink log = LogSink();
    if (!m_decttext) {
        log("dictation area : not found. something wrong.");
        return;
    }
    if (m_latestEntered.empty()) {
        log("latest enterd words : not kept.");
        return;
    }
    // Only an empty area is filled, so that words being typed are not mixed with the old ones.
    if (!m_decttext->IsEmpty()) {
        log("dictation area : not empty.");
        return;
    }
    m_decttext->AppendText(m_latestEntered);
}

void MyFrame::OnSearch(wxCommandEvent& /*event*/) {
    if (m_groupList.empty()) return;
    StopSound();
    MessageSink log = LogSink();
    wxString answer;
    if (!m_questions || !m_questions->AskText("enter string", "enter string.", m_searchText, answer)) {
        log("canceled.");
        return;
    }
    // An empty answer leaves the previous search text in place.
    if (answer.empty()) return;
    m_searchText = answer;
    m_priorLimitValue = m_priorlimit ? m_priorlimit->GetSelection() : 0;
    // After a memo that could not be shown m_memoNo is -1, and the search starts from the one
    // shown before it.
    const int start = m_memoNo != -1 ? m_memoNo : m_latestMemoNo;
    MemoSearchResult found =
        SearchMemos(m_groupList, m_memoList, start, m_priorLimitValue, ToCp932(m_searchText),
                    [this](const std::string& text) { return GetScriptExcerpt(text); });
    const std::string searched(m_searchText.utf8_str());
    switch (found.kind) {
        case MemoSearchResult::Kind::MemoListWrong: log("memo list wrong."); break;
        case MemoSearchResult::Kind::NotFound: log(searched + " : not found."); break;
        // The search came round to where it began, so the memo on show stays and is not played
        // again.
        case MemoSearchResult::Kind::OnlyStartMemo:
            log(searched + " : not found, without this memo.");
            break;
        case MemoSearchResult::Kind::Found: GoToMemo(found.number); break;
    }
}
