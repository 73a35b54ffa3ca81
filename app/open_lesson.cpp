#include "app/frame.h"

// Placeholder: filled in with its subsystem.
void MyFrame::OnOpen(wxCommandEvent& /*event*/) {  }
void MyFrame::OpenLesson() {  }
