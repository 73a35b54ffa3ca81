#include "app/cp932.h"
#include "app/end_signals.h"
#include "app/frame.h"
#include "app/recent_lessons.h"
#include "audio/sound_device.h"
#include "memo/lesson_paths.h"
#include "memo/memo_lists.h"

void MyFrame::OnOpen(wxCommandEvent&) {
    StopSound();
    wxString path;
    if (!m_questions || !m_questions->AskOpenPath(path)) {
        wxLogMessage("Please select wave format file.");
        return;
    }
    // The question's own event loop may have taken a termination signal: open nothing more.
    if (TerminationRequested()) return;
    m_soundPath = ToPath(path);
    OpenLesson();
}

void MyFrame::OpenLesson() {
    const std::string opened = m_soundPath;
    // The paths name the new lesson before anything is loaded, even when the MP3 is still
    // missing: its download ends by opening the lesson again from these paths.
    const LessonPaths paths = DeriveLessonPaths(m_soundPath);
    m_memoFileKind = paths.memoFileKind;
    m_soundPath = paths.soundPath;
    m_baseName = paths.baseName;
    // From here on every save goes to the files these paths name: nothing read from another
    // lesson may stay to be saved into them, even when the opening stops at the MP3.
    ForgetMemos();
    m_drawnVoiceprints.Clear();
    LoadWordTimes();
    if (OpenOtherRecording(opened)) return;
    if (!EnsureMp3()) return;
    if (OfferToMakeLesson()) return;
    // The seek index is built off the GUI thread now, so that the first play starts at once.
    if (m_sound) m_sound->Prepare(m_soundPath);

    ReadMemoList();
    LoadScript();
    LoadBookmark();
    if (m_groupList.empty()) {
        wxLogMessage("memo not found");
        return;
    }
    if (m_recentLessons) m_recentLessons->Add(FromPath(opened));
    CheckParameterList();
    m_scriptKind = ReadScriptKind();

    PriorityCount count;
    if (!CountPriorities(&m_memoList, count)) {
        wxLogMessage("memo list something wrong");
        return;
    }
    const int limit = FirstPriorityLimit(count);
    if (limit < 0) {
        GoToMemo(0);
        return;
    }
    if (m_priorlimit) m_priorlimit->SetSelection(limit);
    NextMemo(count.total - 1);
}
