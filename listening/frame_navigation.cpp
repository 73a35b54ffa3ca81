#include "app/frame.h"

// Placeholder: filled in with its subsystem.
bool MyFrame::ShowMemo(int /*number*/) { return true; }
void MyFrame::GoToMemo(int /*number*/) {  }
void MyFrame::NextMemo(int /*startAfter*/) {  }
void MyFrame::PrevMemo(int /*startBefore*/) {  }
void MyFrame::StopPlayback() {  }
void MyFrame::ShowScript() {  }
void MyFrame::HideScript() {  }
void MyFrame::OnPrevMemo(wxCommandEvent& /*event*/) {  }
void MyFrame::OnNextMemo(wxCommandEvent& /*event*/) {  }
void MyFrame::OnLatestMemo(wxCommandEvent& /*event*/) {  }
void MyFrame::OnGoTo(wxCommandEvent& /*event*/) {  }
void MyFrame::OnFlipScript(wxCommandEvent& /*event*/) {  }
