/*
 * Runs the lesson maker from the menu or as an offer, then opens what it made; m_soundPath must be
 * set first, as OpenLesson() takes no argument.
 */
#include "app/frame.h"
#include "lesson_ui/lesson_maker_flow.h"
#include "memo/lesson_paths.h"

void MyFrame::OnMakeLesson(wxCommandEvent&) {
    StopSound();
    if (!m_questions) return;
    LessonMakerFlow flow(this, *m_questions, LogSink());
    if (std::optional<std::string> made = flow.AskAndMake()) {
        m_soundPath = *made;
        OpenLesson();
    }
}

// True means the offer was accepted, even when no lesson came of it: `made` is then empty and
// m_soundPath stays.
bool MyFrame::OfferToMakeLesson() {
    if (m_memoFileKind != 0 || !m_questions || !MemoListMissing(m_soundPath)) return false;
    LessonMakerFlow flow(this, *m_questions, LogSink());
    std::string made;
    if (!flow.Offer(m_soundPath, made)) return false;
    if (!made.empty()) {
        m_soundPath = made;
        OpenLesson();
    }
    return true;
}
