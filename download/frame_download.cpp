#include "app/frame.h"

// Placeholder: filled in with its subsystem.
bool MyFrame::FindDownloadProgram() { return true; }
void MyFrame::StartMp3Download(const wxString& /*url*/, const wxString& /*target*/) {  }
void MyFrame::StartImgDownload(const wxString& /*url*/, const wxString& /*target*/) {  }
void MyFrame::ExecuteMp3Download(const std::vector<wxString>& /*command*/) {  }
void MyFrame::ExecuteImgDownload(const std::vector<wxString>& /*command*/) {  }
void MyFrame::OnMp3DownloadTimer(wxTimerEvent& /*event*/) {  }
void MyFrame::OnImgDownloadTimer(wxTimerEvent& /*event*/) {  }
void MyFrame::KillMp3Download() {  }
void MyFrame::KillImgDownload() {  }
bool MyFrame::EnsureMp3() { return true; }
bool MyFrame::ShowMemoPicture() { return true; }
bool MyFrame::DownloadPicture() { return true; }
