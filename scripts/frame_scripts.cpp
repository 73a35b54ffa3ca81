#include "app/frame.h"

#include "scripts/script_refs.h"
#include "scripts/script_routine.h"

void MyFrame::LoadScript() {
    UserQuestions* questions = m_questions.get();
    ScriptQuestion ask = [questions](const std::string& message, const std::string& caption) {
        return questions &&
               questions->AskYesNoCancel(wxString::FromUTF8(message.c_str()),
                                         wxString::FromUTF8(caption.c_str())) ==
                   UserQuestions::Answer::Yes;
    };
    LoadScriptLines(m_baseName, ask, LogSink(), ScriptEnvironment::Default(), m_scriptLines);
}

int MyFrame::ReadScriptKind() {
    ScriptKindInfo info = ReadScriptKindFile(m_baseName, LogSink());
    m_scriptKind = info.kind;
    m_playOffsetMs = info.offsetMs;
    return info.kind;
}

std::string MyFrame::GetScriptExcerpt(const std::string& text) const {
    return ScriptExcerpt(text, m_scriptLines);
}

void MyFrame::AppendScriptExcerpt(const std::string& text) {
    AppendScriptExcerptTo(text, m_scriptLines, m_curScriptText);
}
