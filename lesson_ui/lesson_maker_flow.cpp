/*
 * Asks for a recording and a transcript, then makes the lesson on a background thread while a
 * progress dialog shows how far it is. Both entry points, with and without the question for a
 * recording, meet in AskTranscriptAndMake(), which passes two paths to Make(). Two atomics link
 * the thread and the dialog: `done` carries progress out, `cancel` carries the user's wish in. An
 * empty optional means no lesson was made; otherwise it holds the path of the lesson's sound.
 */
#include "lesson_ui/lesson_maker_flow.h"

#include <wx/log.h>
#include <wx/progdlg.h>

#include <algorithm>
#include <atomic>

#include "app/background_work.h"
#include "app/cp932.h"
#include "app/questions.h"
#include "lesson/lesson_maker.h"

namespace {
// Steps of the progress bar, so a share of 0.5 is 500.
constexpr int kRange = 1000;
constexpr int kTickMs = 50;

// The text goes in as an argument, not as the format, so a percent sign in a file name is printed
// as it is.
void LogUtf8(const std::string& text) { wxLogMessage("%s", wxString::FromUTF8(text.c_str())); }

std::string FileName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A bare file name such as "talk.mp3" has no folder and gives an empty string; "/a/talk.mp3" gives
// "/a".
std::string Folder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
}  // namespace

std::optional<std::string> LessonMakerFlow::AskAndMake() {
    wxString recording;
    if (!m_questions.AskFilePath("Choose the recording (MP3) to make a lesson from", "MP3 files (*.mp3)|*.mp3;*.MP3",
                                 "", recording))
        return std::nullopt;
    return AskTranscriptAndMake(ToPath(recording));
}

// Returns whether the user said yes, not whether a lesson exists: after a yes that ended in cancel
// or failure the result is true and `made` is empty.
bool LessonMakerFlow::Offer(const std::string& recording, std::string& made) {
    made.clear();
    if (m_questions.AskYesNo("This recording has no memo list. Make a lesson from it now?", "Make lesson") !=
        UserQuestions::Answer::Yes)
        return false;
    if (std::optional<std::string> lesson = AskTranscriptAndMake(recording)) made = *lesson;
    return true;
}

std::optional<std::string> LessonMakerFlow::AskTranscriptAndMake(const std::string& recording) {
    wxString transcript;
    // Cancelling this one is an answer too: a lesson without a script.
    if (!m_questions.AskFilePath("Choose its transcript (text), or Cancel to go without",
                                 "Text files (*.txt)|*.txt;*.TXT|All files|*", FromPath(Folder(recording)), transcript))
        transcript.clear();
    return Make(recording, ToPath(transcript));
}

// The path returned is the one in the maker's result, which the caller must open instead of
// assuming `recording`.
std::optional<std::string> LessonMakerFlow::Make(const std::string& recording, const std::string& transcript) {
    LessonOptions options;
    options.recording = recording;
    options.transcript = transcript;
    std::atomic<bool> cancel{false};
    std::atomic<int> done{0};
    LessonResult result;

    wxProgressDialog dialog("Make lesson", "Making a lesson from " + FromPath(FileName(recording)), kRange, m_parent,
                            wxPD_APP_MODAL | wxPD_CAN_ABORT | wxPD_ELAPSED_TIME | wxPD_REMAINING_TIME);
    // Both lambdas refer to locals of this function, so RunInBackground() has to return only after
    // `work` has ended. `result` is no atomic and needs none as long as it is read only after that
    // return.
    const auto work = [&] {
        result = MakeLesson(
            options, [&](double share) { done = std::clamp(static_cast<int>(share * kRange), 0, kRange); }, cancel);
    };
    // Moving the bar also keeps the time left up to date.
    const auto tick = [&] {
        // The full range would end the dialog and wait for the user to close it.
        if (!cancel && !dialog.Update(std::min(done.load(), kRange - 1))) {
            cancel = true;  // the maker stops soon and removes what it wrote
            dialog.Hide();
        }
    };
    if (!RunInBackground(work, tick, kTickMs, cancel)) {
        wxLogMessage("lesson not made: no thread could be started");
        return std::nullopt;
    }

    // The result decides, not the button: `cancel` is looked at only to choose the message for a
    // lesson that was not made.
    if (!result.ok) {
        if (cancel)
            wxLogMessage("lesson making canceled.");
        else if (!result.existingFile.empty())
            LogUtf8("lesson not made: " + result.error +
                    "; remove it, or copy the recording into a folder of its own and make the lesson there");
        else
            LogUtf8("lesson not made: " + result.error);
        return std::nullopt;
    }
    // A lesson finished in the moment Cancel was pressed is whole, and kept.
    wxLogMessage("lesson made, %d memos.", result.memos);
    return result.soundPath;
}
