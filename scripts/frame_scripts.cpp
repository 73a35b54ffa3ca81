/*
 * Connects the frame to the script routines, which take their inputs as arguments and callbacks
 * instead of knowing the frame. The same m_scriptLines goes to the loader and to both excerpt
 * methods, so excerpts depend on LoadScript having run for the current m_baseName.
 */
#include "app/frame.h"

#include "scripts/page_download_dialog.h"
#include "scripts/script_refs.h"
#include "scripts/script_routine.h"

void MyFrame::LoadScript() {
    UserQuestions* questions = m_questions.get();
    ScriptQuestion ask = [questions](const std::string& message, const std::string& caption) {
        // Only a clear Yes counts as agreement: No, Cancel and a missing question object all give
        // false.
        return questions &&
               questions->AskYesNoCancel(wxString::FromUTF8(message.c_str()),
                                         wxString::FromUTF8(caption.c_str())) ==
                   UserQuestions::Answer::Yes;
    };
    ScriptEnvironment env = ScriptEnvironment::Default();
    env.download = m_scriptDownloadOptions;
    env.fetch = [this](const std::string& url, const std::string& target, const PageDownloadOptions& options,
                       const std::string& caption, const std::string& waiting) {
        return FetchPageWithProgress(this, url, target, options, caption, waiting);
    };
    LoadScriptLines(m_baseName, ask, LogSink(), env, m_scriptLines);
}

int MyFrame::ReadScriptKind() {
    ScriptKindInfo info = ReadScriptKindFile(m_baseName, LogSink());
    // Kind and offset come from the same read, so both members are replaced together.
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
