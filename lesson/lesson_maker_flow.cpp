#include "lesson/lesson_maker_flow.h"

#include <wx/progdlg.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "app/background_work.h"
#include "app/cp932.h"
#include "app/end_signals.h"
#include "app/questions.h"
#include "lesson/lesson_maker.h"
#include "lesson/recording_files.h"

namespace {
constexpr int kRange = 1000;
constexpr int kTickMs = 50;

}  // namespace

std::optional<std::string> LessonMakerFlow::AskAndMake() {
    if (TerminationRequested() || BackgroundWorkRunning()) return std::nullopt;
    wxString recording;
    if (!m_questions.AskFilePath("Choose the recording to make a lesson from",
                                 "Recordings (MP3, M4A, WAV, video, ...)|" + RecordingFilePatterns() + "|All files|*",
                                 "", recording))
        return std::nullopt;
    return AskTranscriptAndMake(ToPath(recording));
}

bool LessonMakerFlow::Offer(const std::string& recording, std::string& made) {
    made.clear();
    if (BackgroundWorkRunning()) return false;
    // Declined when the reader is ending: the opening ends there too.
    if (TerminationRequested()) return true;
    if (m_questions.AskYesNo("This recording has no memo list. Make a lesson from it now?", "Make lesson") !=
        UserQuestions::Answer::Yes)
        return false;
    if (std::optional<std::string> lesson = AskTranscriptAndMake(recording)) made = *lesson;
    return true;
}

std::optional<std::string> LessonMakerFlow::AskTranscriptAndMake(const std::string& recording) {
    // Each question runs an event loop of its own, in which a termination signal may have come.
    if (TerminationRequested()) return std::nullopt;
    // Subtitles or a transcript of the same name (a video's "talk.srt") are what the user most
    // likely wants: offered first, with the file dialog as the other answer.
    const std::string beside = SameStemTranscript(recording);
    if (!beside.empty() &&
        m_questions.AskYesNo("Use " + FromPath(std::filesystem::path(beside).filename().string()) +
                                 " as its transcript?",
                             "Make lesson") == UserQuestions::Answer::Yes)
        return TerminationRequested() ? std::nullopt : Make(recording, beside);
    wxString transcript;
    const wxString folder = FromPath(std::filesystem::path(recording).parent_path().string());
    // Cancelling this one is an answer too: a lesson without a script.
    if (!m_questions.AskFilePath("Choose its transcript (text or subtitles), or Cancel to go without",
                                 "Transcripts and subtitles (*.txt, *.srt, *.vtt)|*.txt;*.TXT;*.srt;*.SRT;*.vtt;*.VTT|"
                                 "All files|*",
                                 folder, transcript))
        transcript.clear();
    if (TerminationRequested()) return std::nullopt;
    return Make(recording, ToPath(transcript));
}

std::optional<std::string> LessonMakerFlow::Make(const std::string& recording, const std::string& transcript) {
    LessonOptions options;
    options.recording = recording;
    options.transcript = transcript;
    std::atomic<bool> cancel{false};
    std::atomic<int> done{0};
    LessonResult result;

    const wxString name = FromPath(std::filesystem::path(recording).filename().string());
    wxProgressDialog dialog("Make lesson", "Making a lesson from " + name, kRange, m_parent,
                            wxPD_APP_MODAL | wxPD_CAN_ABORT | wxPD_ELAPSED_TIME | wxPD_REMAINING_TIME);
    const auto work = [&] {
        result = m_maker(
            options, [&](double share) { done = std::clamp(static_cast<int>(share * kRange), 0, kRange); }, cancel);
    };
    // Moving the bar also keeps the time left up to date.
    const auto tick = [&] {
        // The full range would end the dialog and wait for the user to close it.
        if (!cancel && !dialog.Update(std::min(done.load(), kRange - 1))) {
            cancel = true;  // the maker stops soon and removes what it wrote
            ShowStopping(dialog);
        }
    };
    if (!RunInBackground(work, tick, kTickMs, cancel)) {
        m_log("lesson not made: no thread could be started");
        return std::nullopt;
    }

    if (!result.ok) {
        if (cancel)
            m_log("lesson making canceled.");
        else if (!result.existingFile.empty())
            m_log("lesson not made: " + result.error +
                  "; remove it, or copy the recording into a folder of its own and make the lesson there");
        else
            m_log("lesson not made: " + result.error);
        return std::nullopt;
    }
    // A lesson finished in the moment Cancel was pressed is whole, and kept.
    if (!result.warning.empty()) m_log("warning: " + result.warning);
    m_log("lesson made, " + MemoCount(result.memos) + ".");
    if (!result.transcriptEncoding.empty()) m_log("the transcript was read as " + result.transcriptEncoding + " text.");
    for (const std::string& note : result.notes) m_log(note);
    if (result.unspoken.size() == 1)
        m_log("1 line of the transcript was not found in the recording and is on no memo: " + result.unspoken.front());
    else if (result.unspoken.size() > 1)
        m_log(std::to_string(result.unspoken.size()) +
              " lines of the transcript were not found in the recording and are on no memo; the first: " +
              result.unspoken.front());
    return result.soundPath;
}
