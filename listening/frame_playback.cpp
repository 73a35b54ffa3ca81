#include "app/frame.h"

// Placeholder: filled in with its subsystem.
void MyFrame::OnPlay(wxCommandEvent& /*event*/) {  }
void MyFrame::OnStop(wxCommandEvent& /*event*/) {  }
void MyFrame::StopSound() {  }
void MyFrame::OnRefreshTimer(wxTimerEvent& /*event*/) {  }
void MyFrame::OnStreamPlayTimer(wxTimerEvent& /*event*/) {  }
