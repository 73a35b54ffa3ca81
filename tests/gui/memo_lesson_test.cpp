#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "app/cp932.h"
#include "memo/memo_file.h"
#include "platform/text_file.h"
#include "tests/gui/frame_fixture.h"
#include "tests/support/sample_lesson.h"
#include "tests/support/test_paths.h"

namespace {

using Lines = std::vector<std::string>;

// The bundled lesson, copied so that the test may change it: 8 memos with the priorities
// High, Mid, High, Low, High, Mid, High, Mid, and a bookmark on memo 2.
class MemoLessonTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        CopySampleLesson(dir.path());
    }

    void TearDown() override {
        // Opening plays the first memo; its timers must not fire into the destroyed frame.
        for (wxTimer* timer : {frame->m_refreshTimer, frame->m_refreshTimerStreamPlay})
            if (timer) timer->Stop();
        FrameTest::TearDown();
    }

    void Open(const std::string& path) {
        questions->paths.push_back(FromPath(path));
        wxCommandEvent none;
        frame->OnOpen(none);
    }

    // A command as its menu item, button or choice sends it through the event table.
    void Send(wxEventType type, int id) {
        wxCommandEvent event(type, id);
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
    }

    std::string PositionLine() const { return std::string(frame->m_memopostext->GetValue().utf8_str()); }

    // Priority codes as the memo list file on disk holds them.
    std::vector<int> CodesOnDisk() const {
        MemoLists lists;
        EXPECT_EQ(ParseMemoList(ReadFileBytes(wmo), lists), MemoFileParse::Ok);
        std::vector<int> codes;
        for (const auto& memo : lists.priorities) codes.push_back(memo->GetTypeCode());
        return codes;
    }

    // No lesson is on show: no memo, a position line without numbers, a blank framed picture,
    // and a mouse mark on it does nothing.
    void ExpectNoLessonShown() {
        EXPECT_EQ(frame->m_memoNo, -1);
        EXPECT_EQ(frame->m_curParamMemo, nullptr);
        EXPECT_EQ(PositionLine(), "--- / 0 ( --- ) ");
        myCanvasPanel* canvas = frame->m_canvasPanelUp;
        const wxImage picture = canvas->m_camvasBitmap->ConvertToImage();
        int inked = 0;
        for (int y = 3; y < picture.GetHeight() - 3; ++y)
            for (int x = 3; x < picture.GetWidth() - 3; ++x)
                inked += picture.GetRed(x, y) != 255 || picture.GetGreen(x, y) != 255 || picture.GetBlue(x, y) != 255;
        EXPECT_EQ(inked, 0) << "the old picture is still shown";
        EXPECT_EQ(picture.GetRed(2, 150), 0) << "the frame is drawn";
        ClearLog();
        for (auto [type, x] : {std::pair<wxEventType, int>{wxEVT_LEFT_DOWN, 100}, {wxEVT_LEFT_UP, 300}}) {
            wxMouseEvent mouse(type);
            mouse.SetPosition(wxPoint(x, 150));
            mouse.SetEventObject(canvas);
            canvas->ProcessWindowEvent(mouse);
        }
        EXPECT_EQ(Log(), Lines{});
    }

    std::size_t CountLogged(const std::string& text) const {
        Lines log = Log();
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), text));
    }

    TempDir dir;
    std::string mp3 = dir.file("morning-walk.mp3");
    std::string wmo = dir.file("morning-walk.wmo");
};

TEST_F(MemoLessonTest, OpensByMp3OrByMemoList) {
    for (const std::string& opened : {mp3, wmo}) {
        ClearLog();
        Open(opened);
        EXPECT_EQ(frame->m_soundPath, mp3);
        EXPECT_EQ(frame->m_baseName, dir.file("morning-walk"));
        EXPECT_EQ(frame->m_memoFileKind, opened == wmo ? 1 : 0);
        ASSERT_EQ(frame->m_paramMemoList.size(), 8u) << testing::PrintToString(Log());
        EXPECT_EQ(frame->m_groupList.size(), 8u);
        EXPECT_TRUE(Logged(wmo + " : memo list read.")) << testing::PrintToString(Log());
        EXPECT_TRUE(Logged("bookmark loaded."));
        EXPECT_EQ(frame->m_bookmark, 2);
        EXPECT_EQ(frame->m_priorlimit->GetSelection(), 0);
        EXPECT_EQ(frame->m_memoNo, 0);
        EXPECT_EQ(PositionLine(), "1 / 8 ( 4 ) ");
        EXPECT_EQ(frame->m_priorChoice->GetSelection(), 0);
        // The whole first memo is selected on the canvas.
        EXPECT_EQ(frame->m_canvasPanelUp->m_memoSamples, 134612);
        EXPECT_EQ(frame->m_canvasPanelUp->m_selStart, 0);
        EXPECT_EQ(frame->m_canvasPanelUp->m_selLength, 134612);
    }
}

TEST_F(MemoLessonTest, UpperCaseMp3OpensAndSavesItsOwnMemoList) {
    const std::string upper = dir.file("morning-walk.MP3");
    std::filesystem::rename(mp3, upper);
    Open(upper);
    EXPECT_TRUE(Logged("mp3 file, exist")) << testing::PrintToString(Log());
    EXPECT_EQ(questions->asked.size(), 1u) << "only the open dialog is asked";
    EXPECT_EQ(frame->m_soundPath, upper);
    ASSERT_EQ(frame->m_memoNo, 0);
    Send(wxEVT_MENU, ID_GOOD);
    EXPECT_TRUE(Logged(wmo + " memo list saved.")) << testing::PrintToString(Log());
    EXPECT_EQ(CodesOnDisk()[0], 1);
    ASSERT_FALSE(sound->plays().empty());
    bool openedUpper = false;
    for (const auto& call : sound->calls) openedUpper |= call.op == "open" && call.path == upper;
    EXPECT_TRUE(openedUpper);
}

TEST_F(MemoLessonTest, LessonInAFolderWithACodePage932NameOpensAndSaves) {
    // A folder unpacked from a Windows archive: its name is code page 932 bytes, not UTF-8.
    const std::string folder = dir.file("\x83\x8c\x83\x62\x83\x5a\x83\x93");
    std::filesystem::create_directory(folder);
    const std::string base = CopySampleLesson(folder);
    frame->StartUp(FromPath(base + ".wmo"));
    EXPECT_EQ(frame->m_soundPath, base + ".mp3");
    ASSERT_EQ(frame->m_memoNo, 0) << testing::PrintToString(Log());
    EXPECT_TRUE(questions->asked.empty()) << "nothing is missing, so nothing is offered for download";
    EXPECT_TRUE(Logged(std::string(FromPath(base + ".wmo").utf8_str()) + " : memo list read.")) << testing::PrintToString(Log());
    Send(wxEVT_MENU, ID_GOOD);
    MemoLists lists;
    ASSERT_EQ(ParseMemoList(ReadFileBytes(base + ".wmo"), lists), MemoFileParse::Ok);
    EXPECT_EQ(lists.priorities[0]->GetTypeCode(), 1);
}

TEST_F(MemoLessonTest, CancelledDialogOpensNothing) {
    questions->paths.push_back(std::nullopt);
    wxCommandEvent none;
    frame->OnOpen(none);
    EXPECT_EQ(Log(), Lines{"Please select wave format file."});
    EXPECT_TRUE(frame->m_soundPath.empty());
}

TEST_F(MemoLessonTest, GoodLowersOneLevelAndSavesEveryTime) {
    Open(mp3);
    const std::string saved = wmo + " memo list saved.";
    const struct {
        int menuOrButton;
        int code;
        const char* line;
    } presses[] = {
        {ID_GOOD, 1, "1 / 8 ( 3 ) "},
        {ID_BTN_DECT_GOOD, 2, "1 / 8 ( 3 ) "},
        {ID_GOOD, 2, "1 / 8 ( 3 ) "},
    };
    std::size_t press = 0;
    for (const auto& p : presses) {
        Send(p.menuOrButton == ID_GOOD ? wxEVT_MENU : wxEVT_BUTTON, p.menuOrButton);
        ++press;
        EXPECT_EQ(CountLogged(saved), press);
        EXPECT_EQ(CodesOnDisk(), (std::vector<int>{p.code, 1, 0, 2, 0, 1, 0, 1}));
        EXPECT_EQ(frame->m_priorChoice->GetSelection(), p.code);
    }
    // The memo on show no longer counts as High.
    EXPECT_EQ(PositionLine(), "1 / 8 ( 3 ) ");
    EXPECT_FALSE(std::filesystem::exists(dir.file("morning-walk-0.wmo")));
}

TEST_F(MemoLessonTest, PriorityChoiceAndLimit) {
    Open(wmo);
    frame->m_priorChoice->SetSelection(1);
    Send(wxEVT_CHOICE, ID_PRIOR_CHOICE);
    EXPECT_EQ(CodesOnDisk(), (std::vector<int>{1, 1, 0, 2, 0, 1, 0, 1}));
    EXPECT_EQ(PositionLine(), "1 / 8 ( 3 ) ");

    const struct {
        int limit;
        const char* line;
    } limits[] = {{1, "1 / 8 ( 7 ) "}, {2, "1 / 8 ( 8 ) "}, {0, "1 / 8 ( 3 ) "}};
    for (const auto& l : limits) {
        frame->m_priorlimit->SetSelection(l.limit);
        Send(wxEVT_CHOICE, ID_PRIOR_LIMIT);
        EXPECT_EQ(PositionLine(), l.line);
        EXPECT_EQ(frame->m_priorLimitValue, l.limit);
    }
}

TEST_F(MemoLessonTest, WithoutAMemoOnShowPrioritiesStayAndTheLineSaysSo) {
    Open(mp3);
    frame->m_memoNo = -1;
    const std::string before = ReadFileBytes(wmo);
    Send(wxEVT_MENU, ID_GOOD);
    frame->m_priorChoice->SetSelection(2);
    Send(wxEVT_CHOICE, ID_PRIOR_CHOICE);
    frame->UpdateMemoPosText();
    EXPECT_EQ(PositionLine(), "--- / 8 ( 4 ) ");
    EXPECT_EQ(ReadFileBytes(wmo), before);
}

TEST_F(MemoLessonTest, BookmarkSetAndGo) {
    Open(mp3);
    frame->GoToMemo(5);
    ClearLog();
    Send(wxEVT_MENU, ID_SET_BOOKMARK);
    EXPECT_EQ(ReadFileBytes(dir.file("morning-walk-bookmark.txt")), "5\r\n");
    EXPECT_EQ(frame->m_bookmark, 5);
    frame->GoToMemo(0);
    Send(wxEVT_MENU, ID_GOTO_BOOKMARK);
    EXPECT_EQ(frame->m_memoNo, 5);
    EXPECT_EQ(PositionLine(), "6 / 8 ( 4 ) ");

    ClearLog();
    frame->m_bookmark = 40;
    sound->calls.clear();
    Send(wxEVT_MENU, ID_GOTO_BOOKMARK);
    EXPECT_EQ(Log(), Lines{"bookmark number, something wrong"});
    EXPECT_FALSE(sound->calls.empty());  // the sound was stopped first
    EXPECT_EQ(frame->m_memoNo, 5);

    ClearLog();
    frame->m_bookmark = -1;
    sound->calls.clear();
    Send(wxEVT_MENU, ID_GOTO_BOOKMARK);
    frame->m_memoNo = -1;
    Send(wxEVT_MENU, ID_SET_BOOKMARK);
    EXPECT_EQ(Log(), (Lines{"not set bookmark.", "title number, something wrong"}));
    EXPECT_TRUE(sound->calls.empty());
    EXPECT_EQ(ReadFileBytes(dir.file("morning-walk-bookmark.txt")), "5\r\n");
}

// A FIFO at a companion file's name (or at the recording's) froze the window for good, waiting
// in open() for a writer. Each is now a file that cannot be had; the lesson opens without it, or
// is refused with the reason when it is the recording. The timer ends the test program, rather
// than leaving it hanging, if anything still waits.
TEST_F(MemoLessonTest, CompanionFileThatIsAFifoFreezesNothing) {
    const struct {
        const char* file;
        bool opens;
        std::vector<std::string> logged;  // among the log lines; "<path>" stands for the FIFO
    } cases[] = {
        {"morning-walk-bookmark.txt", true, {"bookmark load failed.", "bookmark save failed."}},
        {"morning-walk-EditedScript.txt", true, {"script download | Would you download script?"}},
        {"morning-walk-ScriptUrl.txt", true, {"not exist, url file for script", "Failed to open resource page"}},
        {"morning-walk-0000.jpg", true, {"<path>: not a regular file"}},
        {"morning-walk.wmo", false, {"memo list read failed."}},
        {"morning-walk.mp3", false, {"<path> is not a regular file"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir lesson;
        const std::string base = CopySampleLesson(lesson.path());
        const std::string fifo = lesson.file(c.file);
        std::filesystem::remove(fifo);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
        frame->m_imgDownloadOff = true;  // a picture that cannot be had is not fetched here
        questions->asked.clear();
        ClearLog();
        ::alarm(60);
        frame->m_soundPath = base + ".mp3";
        frame->OpenLesson();
        EXPECT_EQ(frame->m_memoNo, c.opens ? 0 : -1) << testing::PrintToString(Log());
        Send(wxEVT_MENU, ID_SET_BOOKMARK);
        Send(wxEVT_MENU, ID_RESOURCE_PAGE);
        ::alarm(0);
        std::vector<std::string> seen = Log();
        for (const wxString& question : questions->asked) seen.push_back(std::string(question.utf8_str()));
        for (std::string line : c.logged) {
            ReplaceAll(line, "<path>", fifo);
            EXPECT_NE(std::find(seen.begin(), seen.end(), line), seen.end()) << line << "\n" << testing::PrintToString(seen);
        }
        for (wxTimer* timer : {frame->m_refreshTimer, frame->m_refreshTimerStreamPlay})
            if (timer) timer->Stop();
    }
}

TEST_F(MemoLessonTest, DeletingTheMemoOnShowForgetsItsParameters) {
    Open(mp3);
    ASSERT_EQ(frame->m_memoNo, 0);
    CArchMemo* other = frame->m_paramMemoList[3].get();
    frame->m_curParamMemo = other;
    frame->DeleteMemo(0, 0);
    EXPECT_EQ(frame->m_memoNo, -1);
    EXPECT_EQ(frame->m_curParamMemo, other);  // still in the list

    frame->DeleteMemo(3, 0);
    EXPECT_EQ(frame->m_curParamMemo, nullptr);
    EXPECT_EQ(frame->m_paramMemoList.size(), 6u);
    EXPECT_FALSE(Logged("memo not found."));
}

TEST_F(MemoLessonTest, BrokenMemoListIsRefusedAndNeverSavedOver) {
    Open(mp3);
    ASSERT_EQ(frame->m_memoList.size(), 8u);
    const std::string cut = ReadFileBytes(wmo).substr(0, 700);
    WriteFileBytes(wmo, cut);
    ClearLog();
    Open(wmo);
    EXPECT_TRUE(Logged("memo list uncorrect ( internal error )."));
    EXPECT_TRUE(Logged("memo not found"));
    EXPECT_TRUE(frame->m_paramMemoList.empty() && frame->m_memoList.empty() && frame->m_groupList.empty());
    EXPECT_EQ(frame->m_curParamMemo, nullptr);
    Send(wxEVT_MENU, ID_GOOD);
    Send(wxEVT_CHOICE, ID_PRIOR_CHOICE);
    EXPECT_EQ(ReadFileBytes(wmo), cut);
}

// An open that stops at the MP3 check names the new lesson: nothing of the old one may stay on
// show, or "good", the priority choice and Bookmark would write it into the new lesson's files.
TEST_F(MemoLessonTest, OpenThatStopsAtTheMp3CheckLeavesNoOldLessonToSaveInto) {
    const std::string other = dir.file("other");
    WriteFileBytes(other + ".wmo", "Ver. 2.51\r\n0\r\n");
    WriteFileBytes(other + "-Mp3Url.txt", "[Mp3]=http://127.0.0.1:1/other.mp3\r\n");
    for (auto answer : {UserQuestions::Answer::No, UserQuestions::Answer::Yes}) {
        SCOPED_TRACE(answer == UserQuestions::Answer::No ? "declined" : "download failed");
        Open(mp3);
        ASSERT_EQ(frame->m_memoNo, 0);
        const std::string oldList = ReadFileBytes(wmo);
        questions->yesNoCancel = {answer};
        Open(other + ".wmo");
        ASSERT_TRUE(PumpUntil([&] { return frame->m_mp3Pid == 0 && !frame->m_mp3downloadCancelMsg; }, 20000));
        ASSERT_EQ(frame->m_baseName, other);
        ExpectNoLessonShown();
        frame->m_priorChoice->SetSelection(2);
        Send(wxEVT_CHOICE, ID_PRIOR_CHOICE);
        Send(wxEVT_MENU, ID_GOOD);
        Send(wxEVT_MENU, ID_SET_BOOKMARK);
        EXPECT_EQ(ReadFileBytes(other + ".wmo"), "Ver. 2.51\r\n0\r\n");
        EXPECT_FALSE(std::filesystem::exists(other + "-bookmark.txt"));
        EXPECT_EQ(ReadFileBytes(wmo), oldList);
    }
}

// A memo list that cannot be read leaves no memo, so nothing of the lesson shown before stays.
TEST_F(MemoLessonTest, FailedMemoListReadClearsWhatWasShown) {
    const std::string list = ReadFileBytes(wmo);
    const struct {
        const char* name;
        std::optional<std::string> content;  // nullopt: no memo list file
        const char* message;
    } cases[] = {
        {"missing", std::nullopt, "memo list read failed."},
        {"no version line", "Version 2\r\n0\r\n", "memo list uncorrect ( internal error )."},
        {"cut short", list.substr(0, 700), "memo list uncorrect ( internal error )."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(wmo, list);
        Open(mp3);
        ASSERT_EQ(frame->m_memoNo, 0);
        std::filesystem::remove(wmo);
        if (c.content) WriteFileBytes(wmo, *c.content);
        ClearLog();
        Open(wmo);
        EXPECT_TRUE(Logged(c.message)) << testing::PrintToString(Log());
        ExpectNoLessonShown();
    }
}

}  // namespace
