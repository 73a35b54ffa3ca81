#include <filesystem>

#include "app/end_signals.h"
#include "app/frame.h"
#include "audio/recording_reader.h"
#include "lesson/lesson_maker_flow.h"
#include "lesson/recording_files.h"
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

bool MyFrame::OpenOtherRecording(const std::string& path) {
    // A memo list, or an MP3 that has one, is opened as ever without looking inside.
    std::string stem;
    if (path.empty() || m_memoFileKind != 0 || (MemoListStem(path, stem) && !MemoListMissing(path))) return false;
    if (ProbeRecording(path) != RecordingKind::Other) return false;
    // The lesson made from it: its MP3 and memo list. A transcript "talk.txt" beside "talk.m4a"
    // is no memo list, though the reader would import one of that name.
    const std::string lesson = LessonSoundPath(path, "", false);
    std::error_code ec;
    if (std::filesystem::exists(lesson, ec) && MemoListStem(lesson, stem) && std::filesystem::exists(stem + ".wmo", ec)) {
        m_soundPath = lesson;
        OpenLesson();
        return true;
    }
    if (!m_questions) return false;
    LessonMakerFlow flow(this, *m_questions, LogSink(), m_lessonMaker);
    std::string made;
    if (!flow.Offer(path, made)) {
        LogSink()("no lesson opened: " + path + " is a recording without a lesson (File > Make lesson from recording)");
        return true;
    }
    if (!made.empty() && !TerminationRequested()) {
        m_soundPath = made;
        OpenLesson();
    }
    return true;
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
