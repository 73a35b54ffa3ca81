#include "app/frame.h"

// Placeholder: filled in with its subsystem.
void MyFrame::OnCheckDict(wxCommandEvent& /*event*/) {  }
void MyFrame::CheckDictation() {  }
void MyFrame::OnLatestEntered(wxCommandEvent& /*event*/) {  }
void MyFrame::OnSearch(wxCommandEvent& /*event*/) {  }
