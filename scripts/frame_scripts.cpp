#include "app/frame.h"

// Placeholder: filled in with its subsystem.
void MyFrame::LoadScript() {  }
int MyFrame::ReadScriptKind() { return 0; }
std::string MyFrame::GetScriptExcerpt(const std::string& /*text*/) const { return {}; }
void MyFrame::AppendScriptExcerpt(const std::string& /*text*/) {  }
