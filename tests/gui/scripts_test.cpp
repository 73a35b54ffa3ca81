#include <wx/progdlg.h>

#include <filesystem>
#include <memory>

#include "app/cp932.h"
#include "tests/gui/frame_fixture.h"
#include "tests/support/local_http_server.h"
#include "tests/support/sample_lesson.h"
#include "tests/support/test_paths.h"

namespace {

using Answer = UserQuestions::Answer;
using Lines = std::vector<std::string>;

// The bundled lesson without its edited script, its script URL file pointing at a page that a
// loopback server serves: the sample script as a UTF-8 text.
class ScriptsTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        CopySampleLesson(dir.path());
        sampleScript = ReadFileBytes(edited);
        std::filesystem::remove(edited);
        server.serve("/walk.txt", std::string(FromCp932(sampleScript).utf8_str()));
    }

    // Opening plays the first memo; its timers must not outlive the window.
    void TearDown() override {
        if (frame) frame->StopSound();
        FrameTest::TearDown();
    }

    void UrlFile(const std::string& key, const std::string& path) {
        WriteFileBytes(dir.file("morning-walk-ScriptUrl.txt"), key + server.url(path) + "\r\n0\r\n");
    }
    void Open() {
        questions->paths.push_back(FromPath(dir.file("morning-walk.wmo")));
        frame->OnOpen(none);
    }
    bool Exists(const std::string& path) const { return std::filesystem::exists(path); }

    TempDir dir;
    LocalHttpServer server;
    std::string edited = dir.file("morning-walk-EditedScript.txt");
    std::string downloaded = dir.file("morning-walk-DownloadedScript.txt");
    std::string sampleScript;
    wxCommandEvent none;
};

TEST_F(ScriptsTest, YesDownloadsConvertsAndShowsTheScript) {
    UrlFile("[StdScript]=", "/walk.txt");
    questions->yesNoCancel.push_back(Answer::Yes);
    Open();
    EXPECT_EQ(questions->asked.at(1), "script download | Would you download script?");
    EXPECT_TRUE(Logged("download"));
    EXPECT_TRUE(Logged("script downloaded"));
    // Converted back to code page 932, byte for byte the script the lesson came with.
    EXPECT_EQ(ReadFileBytes(edited), sampleScript);
    ASSERT_EQ(frame->m_memoNo, 0);
    EXPECT_EQ(frame->m_curScriptText, " Every Sunday, Emma wakes up at seven. ");
    frame->OnFlipScript(none);
    EXPECT_EQ(frame->m_postext->GetValue(), " Every Sunday, Emma wakes up at seven. ");
    EXPECT_EQ(frame->m_scriptKind, 0);

    // The next opening loads the edited file without asking.
    ClearLog();
    const std::size_t asked = questions->asked.size();
    Open();
    EXPECT_EQ(questions->asked.size(), asked + 1);  // only the file dialog
    EXPECT_TRUE(Logged("edited script file, exist"));
    EXPECT_EQ(frame->m_curScriptText, " Every Sunday, Emma wakes up at seven. ");
}

TEST_F(ScriptsTest, NoOrCancelLeavesNoScriptAndAsksAgain) {
    struct Case {
        std::string key;
        Answer answer;
        std::string caption, declined;
    } cases[] = {
        {"[StdScript]=", Answer::No, "script download | Would you download script?", "not download"},
        {"[StdScript]=", Answer::Cancel, "script download | Would you download script?", "not download"},
        {"[Std3Script]=", Answer::No, "スクリプトのダウンロード | スクリプトをダウンロードしますか？",
         "スクリプトをダウンロードしません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declined);
        UrlFile(c.key, "/walk.txt");
        ClearLog();
        questions->asked.clear();
        questions->yesNoCancel.push_back(c.answer);
        Open();
        ASSERT_EQ(questions->asked.size(), 2u);
        EXPECT_EQ(std::string(questions->asked[1].utf8_str()), c.caption);
        EXPECT_TRUE(Logged(c.declined));
        EXPECT_FALSE(Exists(edited));
        EXPECT_FALSE(Exists(downloaded));
        EXPECT_TRUE(frame->m_scriptLines.empty());
        EXPECT_EQ(frame->m_curScriptText, "");
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ScriptsTest, FailedDownloadLogsAndLeavesNoFiles) {
    UrlFile("[StdScript]=", "/missing.txt");
    questions->yesNoCancel.push_back(Answer::Yes);
    Open();
    EXPECT_TRUE(Logged("please check, your network status"));
    EXPECT_FALSE(Logged("script downloaded"));
    EXPECT_FALSE(Exists(edited));
    EXPECT_FALSE(Exists(downloaded));
    EXPECT_EQ(frame->m_memoNo, 0);  // the lesson opens without a script
    EXPECT_EQ(frame->m_curScriptText, "");
}

// A script server that accepts and never answers. The window goes on painting under a progress
// dialog whose Cancel is the user's "not download" and leaves no files; left alone, the download
// fails like any other once nothing has arrived for the stall time.
TEST_F(ScriptsTest, SilentServerKeepsTheWindowAliveAndCanBeCancelled) {
    WriteFileBytes(dir.file("morning-walk-ScriptUrl.txt"),
                   "[StdScript]=http://127.0.0.1:" + std::to_string(SilentLocalPort()) + "/walk.txt\r\n");
    frame->m_scriptDownloadOptions.totalTimeoutMs = 5000;
    // Shared with the handler, which lives as long as the canvas.
    auto paints = std::make_shared<int>(0);
    frame->m_canvasPanelUp->Bind(wxEVT_PAINT, [paints](wxPaintEvent& event) {
        ++*paints;
        event.Skip();
    });
    // While the download runs: count the ticks that reach the test, ask for a repaint, and press
    // Cancel after a while if told to.
    int ticks = 0, paintsAtFirstTick = 0, paintsWhileWaiting = 0;
    bool pressCancel = true;
    wxTimer watcher;
    watcher.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        wxProgressDialog* dialog = nullptr;
        for (wxWindow* w : wxTopLevelWindows)
            if (wxDynamicCast(w, wxProgressDialog) && w->IsShown()) dialog = wxDynamicCast(w, wxProgressDialog);
        if (!dialog) return;
        if (++ticks == 1) paintsAtFirstTick = *paints;
        frame->m_canvasPanelUp->Refresh();
        if (pressCancel && ticks == 10) {
            paintsWhileWaiting = *paints - paintsAtFirstTick;
            wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
            click.SetEventObject(dialog->FindWindow(wxID_CANCEL));
            dialog->FindWindow(wxID_CANCEL)->GetEventHandler()->ProcessEvent(click);
        }
    });
    watcher.Start(50);
    questions->yesNoCancel.push_back(Answer::Yes);
    Open();
    EXPECT_GE(ticks, 10);
    EXPECT_GT(paintsWhileWaiting, 0);
    EXPECT_TRUE(Logged("not download"));
    EXPECT_FALSE(Logged("please check, your network status"));
    EXPECT_EQ(frame->m_memoNo, 0);  // the lesson opens without a script
    EXPECT_EQ(frame->m_curScriptText, "");

    pressCancel = false;
    frame->m_scriptDownloadOptions.stallTimeoutMs = 1000;
    ClearLog();
    questions->yesNoCancel.push_back(Answer::Yes);
    Open();
    watcher.Stop();
    EXPECT_TRUE(Logged("please check, your network status"));
    EXPECT_FALSE(Logged("not download"));
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find("Script.txt"), std::string::npos)
            << entry.path() << " was left";  // neither a page, a part of one, nor a script
    wxTheApp->ProcessIdle();
    for (wxWindow* w : wxTopLevelWindows)
        EXPECT_FALSE(wxDynamicCast(w, wxProgressDialog) && w->IsShown() && !w->IsBeingDeleted());
}

TEST_F(ScriptsTest, KindAndOffsetComeFromTheUrlFile) {
    WriteFileBytes(edited, sampleScript);
    WriteFileBytes(dir.file("morning-walk-ScriptUrl.txt"), "[EslScript]=http://127.0.0.1:1/\r\n-250\r\n");
    Open();
    EXPECT_EQ(frame->m_scriptKind, 1);
    EXPECT_EQ(frame->m_playOffsetMs, -250);
    // A lesson of another kind resets both.
    WriteFileBytes(dir.file("morning-walk-ScriptUrl.txt"), "[StdScript]=http://127.0.0.1:1/\r\n");
    Open();
    EXPECT_EQ(frame->m_scriptKind, 0);
    EXPECT_EQ(frame->m_playOffsetMs, 0);
    EXPECT_TRUE(Logged("could not read offset value, using default"));
}

}  // namespace
