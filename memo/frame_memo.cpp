#include "app/frame.h"

// Placeholder: filled in with its subsystem.
bool MyFrame::CountPriorities(const MemoList* /*list*/, PriorityCount& /*count*/) { return true; }
void MyFrame::SetMemoPriority(int /*number*/, int /*code*/) {  }
void MyFrame::UpdateMemoPosText() {  }
void MyFrame::DeleteMemo(int /*number*/, int /*entryNo*/) {  }
void MyFrame::LowerMemoPriority() {  }
void MyFrame::OnGood(wxCommandEvent& /*event*/) {  }
void MyFrame::OnPriorLimit(wxCommandEvent& /*event*/) {  }
void MyFrame::OnPriorChoice(wxCommandEvent& /*event*/) {  }
bool MyFrame::ReadMemoList() { return true; }
void MyFrame::SaveMemoList() {  }
void MyFrame::CheckParameterList() {  }
void MyFrame::ApplyExcutionSize() {  }
int MyFrame::LoadBookmark() { return 0; }
bool MyFrame::WriteBookmark(int /*number*/) { return true; }
void MyFrame::OnSetBookmark(wxCommandEvent& /*event*/) {  }
void MyFrame::OnGoToBookmark(wxCommandEvent& /*event*/) {  }
