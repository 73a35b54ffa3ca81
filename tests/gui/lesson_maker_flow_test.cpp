#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/progdlg.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include "app/end_signals.h"
#include "app/menu_keys.h"
#include "download/media_download.h"
#include "tests/gui/frame_fixture.h"
#include "tests/support/sample_lesson.h"
#include "tests/support/spoken_recording.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

// Five spoken sentences and their transcript, and ten minutes of a plain tone that takes long
// enough to make for a Cancel half way; made once for all tests (espeak-ng and lame take a few
// seconds). Each test copies what it needs into a folder of its own.
struct Recordings {
    TempDir dir;
    std::string spoken;
    std::string transcript;
    std::string tenMinutes;
    std::string error;
    Recordings() {
        SpeechPlan plan;
        plan.sentences = StorySentences();
        plan.sentences.resize(5);
        plan.pauses = {0.5, 0.7, 0.4, 0.8};
        SpokenRecording made;
        spoken = dir.file("walk.mp3");
        if (!MakeSpokenRecording(plan, spoken, made, error)) spoken.clear();
        transcript = dir.file("walk.txt");
        std::string text = "A walk by the river\n\n";  // a title nobody reads
        for (const std::string& s : plan.sentences) text += s + " ";
        WriteFileBytes(transcript, text + "\n");

        // Ten seconds without a tag, so that sixty copies in a row are one constant-rate stream.
        const std::string wav = dir.file("tone.wav"), piece = dir.file("tone.mp3");
        const std::string make = "sox -n -r 44100 -c 1 -b 16 '" + wav + "' synth 10 sine 220 tremolo 3 80 && " +
                                 "lame --quiet -t -b 64 '" + wav + "' '" + piece + "'";
        if (std::system(make.c_str()) != 0) {
            error = "sox or lame failed";
            return;
        }
        const std::string bytes = ReadFileBytes(piece);
        std::string joined;
        for (int i = 0; i < 60; ++i) joined += bytes;
        tenMinutes = dir.file("long.mp3");
        WriteFileBytes(tenMinutes, joined);
    }
};

const Recordings& Source() {
    static const Recordings recordings;
    return recordings;
}

wxString W(const std::string& path) { return wxString::FromUTF8(path.c_str()); }

// The progress dialog on the screen, if any.
wxProgressDialog* ShownProgressDialog() {
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* dialog = wxDynamicCast(w, wxProgressDialog); dialog && w->IsShown() && !w->IsBeingDeleted())
            return dialog;
    return nullptr;
}

// Stands in for the lesson maker: counts its starts and, while `stalled`, hangs as one blocked in
// the open of a recording on a network mount that stopped answering, deaf to Cancel.
struct StandInMaker {
    std::atomic<bool> stalled{false};
    std::atomic<int> starts{0};
    std::atomic<bool> cancelSeen{false};
    LessonMakerFlow::Maker maker() {
        return [this](const LessonOptions&, const std::function<void(double)>& progress, const std::atomic<bool>& cancel) {
            ++starts;
            progress(0.1);
            while (stalled) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            cancelSeen = cancel.load();
            LessonResult result;
            result.error = "stand-in";
            return result;
        };
    }
};

void ClickCancel(wxProgressDialog* dialog) {
    wxWindow* button = dialog->FindWindow(wxID_CANCEL);
    ASSERT_NE(button, nullptr);
    wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

class LessonMakerFlowTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        ASSERT_FALSE(Source().spoken.empty() || Source().tenMinutes.empty()) << Source().error;
        mp3 = dir.file("episode.mp3");
        fs::copy_file(Source().spoken, mp3);
        transcript = dir.file("episode-transcript.txt");
        fs::copy_file(Source().transcript, transcript);
    }

    // Ctrl+M, as the user presses it.
    void PressCtrlM() { ASSERT_TRUE(RunMenuCommandForKey(frame->GetMenuBar(), 'M', wxMOD_CONTROL)); }

    bool LoggedPrefix(const std::string& prefix) const {
        for (const auto& line : Log())
            if (line.rfind(prefix, 0) == 0) return true;
        return false;
    }

    // The new lesson is the one on show, at its first memo, with its files on disk.
    void ExpectMadeAndOpen(bool withScript) {
        const std::string base = dir.file("episode");
        EXPECT_TRUE(fs::exists(base + ".wmo"));
        EXPECT_EQ(fs::exists(base + "-EditedScript.txt"), withScript);
        EXPECT_EQ(frame->m_soundPath, mp3);
        EXPECT_EQ(frame->m_memoNo, 0);
        ASSERT_GE(frame->m_groupList.size(), 2u);
        EXPECT_TRUE(Logged("lesson made, " + std::to_string(frame->m_groupList.size()) + " memos."));
        EXPECT_EQ(std::string(frame->m_memopostext->GetValue().utf8_str()).rfind("1 / ", 0), 0u)
            << frame->m_memopostext->GetValue();
        // Its pictures were made with it: the first is shown from its file, not drawn here.
        EXPECT_TRUE(fs::exists(PicturePath(base, 0)));
        EXPECT_EQ(frame->m_drawnVoiceprints.Size(), 0u);
        ASSERT_FALSE(sound->plays().empty());
        EXPECT_EQ(sound->calls.back().op, "play");
        EXPECT_EQ(frame->m_curScriptText.empty(), !withScript);
        EXPECT_EQ(ShownProgressDialog(), nullptr);
    }

    TempDir dir;
    std::string mp3;
    std::string transcript;
};

// From the lesson on show (its sound stopped first) to the new lesson at memo 1.
TEST_F(LessonMakerFlowTest, CtrlMMakesTheLessonNextToTheRecordingAndOpensIt) {
    TempDir other;
    frame->m_soundPath = CopySampleLesson(other.path()) + ".wmo";
    frame->OpenLesson();
    ASSERT_GE(frame->m_memoNo, 0);
    const size_t callsBefore = sound->calls.size();

    questions->files = {W(mp3), W(transcript)};
    PressCtrlM();
    EXPECT_TRUE(questions->files.empty());
    // The sound stopped before the first question.
    ASSERT_GT(sound->calls.size(), callsBefore);
    EXPECT_EQ(sound->calls[callsBefore].op, "stop");
    // The transcript is looked for beside the recording.
    ASSERT_EQ(questions->fileFolders.size(), 2u);
    EXPECT_EQ(questions->fileFolders[1], W(dir.path()));
    ExpectMadeAndOpen(true);
    EXPECT_FALSE(LoggedPrefix("lesson not made"));
    EXPECT_TRUE(Logged("the transcript was read as UTF-8 text."));
    EXPECT_TRUE(Logged("1 line of the transcript was not found in the recording and is on no memo: A walk by the river"));
    EXPECT_TRUE(fs::exists(dir.file("episode-Words.txt")));
}

// Cancel on the real progress dialog half way, or a termination signal then: the maker stops,
// nothing is left in the folder, and the window kept painting while it worked.
TEST_F(LessonMakerFlowTest, CancelHalfWayLeavesNoFiles) {
    const std::string longMp3 = dir.file("long.mp3");
    fs::copy_file(Source().tenMinutes, longMp3);
    const std::set<std::string> before = FilesIn(dir.path());
    auto paints = std::make_shared<int>(0);
    frame->m_canvasPanelUp->Bind(wxEVT_PAINT, [paints](wxPaintEvent& event) {
        ++*paints;
        event.Skip();
    });
    EndOnTerminationSignals();
    for (const bool bySignal : {false, true}) {
        SCOPED_TRACE(bySignal ? "SIGTERM" : "Cancel");
        ClearLog();
        int seen = -1, paintsWhileWorking = -1, paintsAtFirstTick = 0;
        wxTimer watcher;
        watcher.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            wxProgressDialog* dialog = ShownProgressDialog();
            if (!dialog || seen >= 100) return;
            if (seen < 0) paintsAtFirstTick = *paints;
            seen = dialog->GetValue();
            frame->m_canvasPanelUp->Refresh();
            if (seen < 100) return;
            paintsWhileWorking = *paints - paintsAtFirstTick;
            if (bySignal) {
                ::raise(SIGTERM);
                return;
            }
            ClickCancel(dialog);
        });
        watcher.Start(20);
        questions->files = {W(longMp3), std::nullopt};
        PressCtrlM();
        watcher.Stop();

        EXPECT_GE(seen, 100);  // stopped once a tenth was done
        EXPECT_GT(paintsWhileWorking, 0);
        EXPECT_TRUE(Logged("lesson making canceled."));
        EXPECT_FALSE(LoggedPrefix("lesson made"));
        EXPECT_EQ(FilesIn(dir.path()), before);
        EXPECT_EQ(frame->m_memoNo, -1);
        wxTheApp->ProcessIdle();
        EXPECT_EQ(ShownProgressDialog(), nullptr);
    }
    for (int signal : {SIGTERM, SIGINT}) {
        wxTheApp->SetSignalHandler(signal, reinterpret_cast<wxApp::SignalHandler>(SIG_DFL));
        ::signal(signal, SIG_DFL);
    }
}

// No recording chosen: nothing happens. A lesson that is already there, and a folder that cannot
// be written: the reason, and nothing opened or left.
TEST_F(LessonMakerFlowTest, FailuresSayWhyAndLeaveNothing) {
    PressCtrlM();
    EXPECT_TRUE(Log().empty());

    WriteFileBytes(dir.file("episode.wmo"), "");
    questions->files = {W(mp3), std::nullopt};
    PressCtrlM();
    EXPECT_TRUE(Logged("lesson not made: " + dir.file("episode.wmo") +
                       " already exists; remove it, or copy the recording into a folder of its own and make the "
                       "lesson there"))
        << Log().back();
    EXPECT_EQ(frame->m_memoNo, -1);

    fs::remove(dir.file("episode.wmo"));
    const std::set<std::string> before = FilesIn(dir.path());
    ASSERT_EQ(0, chmod(dir.path().c_str(), 0555));
    // Root writes anywhere: the check of the folder is made as nobody (the worker thread starts
    // with the file system identity of the thread that makes it).
    const bool root = geteuid() == 0;
    if (root) setfsuid(65534);
    questions->files = {W(mp3), std::nullopt};
    PressCtrlM();
    if (root) setfsuid(0);
    chmod(dir.path().c_str(), 0700);
    EXPECT_TRUE(Logged("lesson not made: cannot write in " + dir.path() + ": Permission denied")) << Log().back();
    EXPECT_EQ(FilesIn(dir.path()), before);
    EXPECT_EQ(frame->m_memoNo, -1);
}

// Opening a recording without a memo list offers to make one; No keeps the old messages.
TEST_F(LessonMakerFlowTest, OpeningABareRecordingOffersALesson) {
    const wxString offer = "Make lesson | This recording has no memo list. Make a lesson from it now?";
    questions->yesNo = {UserQuestions::Answer::No};
    frame->m_soundPath = mp3;
    frame->OpenLesson();
    EXPECT_EQ(questions->asked, std::vector<wxString>{offer});
    EXPECT_EQ(Log(), (std::vector<std::string>{"mp3 file, exist", "memo list read failed.",
                                               "not exist, url file for script", "bookmark load failed.",
                                               "memo not found"}));
    EXPECT_FALSE(fs::exists(dir.file("episode.wmo")));

    ClearLog();
    questions->asked.clear();
    questions->yesNo = {UserQuestions::Answer::Yes};
    questions->files = {std::nullopt};  // no transcript
    frame->m_soundPath = mp3;
    frame->OpenLesson();
    ASSERT_EQ(questions->asked.size(), 2u);
    EXPECT_EQ(questions->asked[0], offer);
    EXPECT_FALSE(Logged("memo list read failed."));
    EXPECT_FALSE(Logged("memo not found"));
    ExpectMadeAndOpen(false);

    // With its memo list there, opening it again asks nothing.
    questions->asked.clear();
    frame->m_soundPath = mp3;
    frame->OpenLesson();
    EXPECT_TRUE(questions->asked.empty());
    EXPECT_EQ(frame->m_memoNo, 0);
}

// Cancel while the maker hangs in an open, then File > Quit: the window stays disabled behind the
// dialog (now saying that it stops) and takes no second Make lesson; Quit asks the job to stop
// and the window waits for it instead of being destroyed under the job's loop and dialog.
TEST_F(LessonMakerFlowTest, QuitAfterCancelWaitsForAStalledJob) {
    StandInMaker standIn;
    standIn.stalled = true;
    frame->m_lessonMaker = standIn.maker();
    enum class Step { WaitForDialog, Canceled, Quit, Done } step = Step::WaitForDialog;
    int ticks = 0;
    bool enabledAfterCancel = true, enabledAfterQuit = true, dialogAfterQuit = false, frameDoomed = true;
    size_t askedBeforeSecond = 0, askedAfterSecond = 0;
    wxString title;
    wxTimer watcher;
    watcher.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        wxProgressDialog* dialog = ShownProgressDialog();
        ++ticks;
        if (step == Step::WaitForDialog && dialog) {
            ClickCancel(dialog);
            step = Step::Canceled;
            ticks = 0;
        } else if (step == Step::Canceled && ticks == 10) {
            enabledAfterCancel = frame->IsEnabled();
            if (enabledAfterCancel || !dialog) {
                // Quitting now would destroy the window and the dialog under this loop.
                standIn.stalled = false;
                step = Step::Done;
                return;
            }
            title = dialog->GetTitle();
            askedBeforeSecond = questions->asked.size();
            questions->files = {W(mp3), std::nullopt};
            PressCtrlM();
            askedAfterSecond = questions->asked.size();
            wxCommandEvent quit(wxEVT_MENU, wxID_EXIT);
            frame->GetEventHandler()->ProcessEvent(quit);
            step = Step::Quit;
            ticks = 0;
        } else if (step == Step::Quit && ticks == 10) {
            enabledAfterQuit = frame->IsEnabled();
            dialogAfterQuit = dialog != nullptr;
            frameDoomed = frame->IsBeingDeleted() || wxPendingDelete.Member(frame);
            standIn.stalled = false;
            step = Step::Done;
        }
    });
    watcher.Start(20);
    questions->files = {W(mp3), std::nullopt};
    PressCtrlM();
    watcher.Stop();

    EXPECT_FALSE(enabledAfterCancel) << "Cancel gave the window back while the job still ran";
    ASSERT_EQ(step, Step::Done);
    EXPECT_TRUE(title.Contains("stopping")) << title;
    EXPECT_EQ(askedAfterSecond, askedBeforeSecond) << "a second Make lesson started inside the first";
    EXPECT_EQ(standIn.starts, 1);
    EXPECT_FALSE(enabledAfterQuit);
    EXPECT_TRUE(dialogAfterQuit);
    EXPECT_FALSE(frameDoomed);
    EXPECT_TRUE(standIn.cancelSeen);
    EXPECT_TRUE(Logged("still stopping the work in progress; the reader ends when it has stopped"));
    EXPECT_TRUE(Logged("lesson making canceled."));
    // The job has returned: the end goes on, and nothing is opened on the way.
    EXPECT_TRUE(TerminationRequested());
    EXPECT_EQ(frame->m_memoNo, -1);
    wxTheApp->ProcessIdle();
    EXPECT_EQ(ShownProgressDialog(), nullptr);
}

// A termination signal while a question of the lesson making is on the screen: once the user has
// answered it, nothing more is asked and no lesson is made.
TEST_F(LessonMakerFlowTest, TerminationSignalDuringAQuestionEndsTheLessonMaking) {
    StandInMaker standIn;
    frame->m_lessonMaker = standIn.maker();
    EndOnTerminationSignals();
    struct Case {
        const char* name;
        size_t signalAtQuestion;
        int start;  // 0: Ctrl+M, 1: opening a bare recording, 2: the open button
    };
    const Case cases[] = {{"the MP3 chooser", 0, 0},
                          {"the transcript chooser", 1, 0},
                          {"the offer to make a lesson", 0, 1},
                          {"the chooser of the open button", 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForgetTerminationRequests();
        questions->asked.clear();
        questions->files = {W(mp3), W(transcript)};
        questions->paths = {W(mp3)};
        questions->yesNo = {UserQuestions::Answer::Yes};
        questions->whileAsking = [&] {
            if (questions->asked.size() != c.signalAtQuestion) return;
            ::raise(SIGTERM);
            ASSERT_TRUE(PumpUntil([] { return TerminationRequested(); }));
        };
        if (c.start == 0) {
            PressCtrlM();
        } else if (c.start == 1) {
            frame->m_soundPath = mp3;
            frame->OpenLesson();
        } else {
            wxCommandEvent open(wxEVT_BUTTON, ID_BTN_READ);
            frame->GetEventHandler()->ProcessEvent(open);
        }
        questions->whileAsking = nullptr;
        EXPECT_EQ(questions->asked.size(), c.signalAtQuestion + 1);
        EXPECT_EQ(standIn.starts, 0);
        EXPECT_FALSE(fs::exists(dir.file("episode.wmo")));
    }
    for (int signal : {SIGTERM, SIGINT}) {
        wxTheApp->SetSignalHandler(signal, reinterpret_cast<wxApp::SignalHandler>(SIG_DFL));
        ::signal(signal, SIG_DFL);
    }
}

// "episode.txt" beside "episode.mp3" is the transcript the README names so, not a memo list
// imported under its other name: opening the recording offers the lesson (No keeps the messages
// of a recording without one), and the transcript makes its script.
TEST_F(LessonMakerFlowTest, TranscriptNamedLikeTheRecordingIsNoMemoList) {
    const std::string named = dir.file("episode.txt");
    fs::rename(transcript, named);
    const wxString offer = "Make lesson | This recording has no memo list. Make a lesson from it now?";
    questions->yesNo = {UserQuestions::Answer::No};
    frame->m_soundPath = mp3;
    frame->OpenLesson();
    EXPECT_EQ(questions->asked, std::vector<wxString>{offer});
    EXPECT_TRUE(Logged("memo list read failed.")) << testing::PrintToString(Log());
    EXPECT_FALSE(Logged("memo list uncorrect ( internal error )."));

    ClearLog();
    questions->asked.clear();
    // The transcript of the recording's own name is offered before the file dialog.
    questions->yesNo = {UserQuestions::Answer::Yes, UserQuestions::Answer::Yes};
    frame->m_soundPath = mp3;
    frame->OpenLesson();
    ASSERT_EQ(questions->asked.size(), 2u);
    EXPECT_EQ(questions->asked[0], offer);
    EXPECT_EQ(questions->asked[1], "Make lesson | Use episode.txt as its transcript?");
    ExpectMadeAndOpen(true);
    EXPECT_EQ(ReadFileBytes(named), ReadFileBytes(Source().transcript));

    // A memo list imported as ".txt" that is damaged is still one: no offer, its own message.
    TempDir other;
    const std::string old = other.file("old.mp3");
    fs::copy_file(Source().spoken, old);
    WriteFileBytes(other.file("old.txt"), "Ver. 2.51\r\n3\r\ncut off");
    ClearLog();
    questions->asked.clear();
    frame->m_soundPath = old;
    frame->OpenLesson();
    EXPECT_TRUE(questions->asked.empty());
    EXPECT_TRUE(Logged("memo list uncorrect ( internal error ).")) << testing::PrintToString(Log());
}

// A transcript picked by mistake (a large binary file, a FIFO, a device) is refused before it is
// read, with the reason, and nothing is made; the timer ends the test program should the pick
// still be read without end or wait on the FIFO.
TEST_F(LessonMakerFlowTest, TranscriptThatIsNoTextFileIsRefusedUnread) {
    const std::string huge = dir.file("film.mkv"), fifo = dir.file("pipe.txt");
    WriteFileBytes(huge, "");
    ASSERT_EQ(::truncate(huge.c_str(), 64L * 1024 * 1024), 0);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::set<std::string> before = FilesIn(dir.path());
    const struct {
        std::string picked;
        std::string says;
    } cases[] = {
        {huge, "is larger than 16 MB, too large for a transcript"},
        {fifo, "is not a regular file"},
        {"/dev/zero", "is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picked);
        ClearLog();
        questions->files = {W(mp3), W(c.picked)};
        ::alarm(60);
        PressCtrlM();
        ::alarm(0);
        EXPECT_TRUE(Logged("lesson not made: the transcript " + c.picked + " " + c.says)) << testing::PrintToString(Log());
        EXPECT_EQ(FilesIn(dir.path()), before);
        EXPECT_EQ(frame->m_memoNo, -1);
    }
}

}  // namespace
