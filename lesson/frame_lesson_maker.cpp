#include "app/end_signals.h"
#include "app/frame.h"
#include "lesson/lesson_maker_flow.h"
#include "memo/lesson_paths.h"

void MyFrame::OnMakeLesson(wxCommandEvent&) {
    StopSound();
    if (!m_questions) return;
    LessonMakerFlow flow(this, *m_questions, LogSink(), m_lessonMaker);
    std::optional<std::string> made = flow.AskAndMake();
    if (made && !TerminationRequested()) {
        m_soundPath = *made;
        OpenLesson();
    }
}

bool MyFrame::OfferToMakeLesson() {
    if (m_memoFileKind != 0 || !m_questions || !MemoListMissing(m_soundPath)) return false;
    LessonMakerFlow flow(this, *m_questions, LogSink(), m_lessonMaker);
    std::string made;
    if (!flow.Offer(m_soundPath, made)) return false;
    if (!made.empty() && !TerminationRequested()) {
        m_soundPath = made;
        OpenLesson();
    }
    return true;
}
