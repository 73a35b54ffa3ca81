#include <wx/uiaction.h>

#include <sys/resource.h>

#include <algorithm>
#include <fstream>

#include "tests/gui/frame_fixture.h"
#include "tests/support/test_paths.h"

namespace {

const int kMemoSamples = 132300;

// Lets the process map at most `allowance` more bytes than it has mapped now, while it lives.
class AddressSpaceCap {
public:
    explicit AddressSpaceCap(long allowance) {
        getrlimit(RLIMIT_AS, &m_saved);
        long mappedKiB = 0;
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmSize:", 0) == 0) mappedKiB = std::stol(line.substr(7));
        rlimit cap = m_saved;
        cap.rlim_cur = static_cast<rlim_t>(mappedKiB * 1024 + allowance);
        if (m_saved.rlim_max != RLIM_INFINITY && cap.rlim_cur > m_saved.rlim_max) cap.rlim_cur = m_saved.rlim_max;
        setrlimit(RLIMIT_AS, &cap);
    }
    ~AddressSpaceCap() { setrlimit(RLIMIT_AS, &m_saved); }
    AddressSpaceCap(const AddressSpaceCap&) = delete;
    AddressSpaceCap& operator=(const AddressSpaceCap&) = delete;

private:
    rlimit m_saved{};
};

// A reader holding a small memo list set up in memory, one memo per priority code, each memo
// with a picture of its own colour unless told otherwise.
class NavigationTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        frame->m_baseName = dir.file("lesson");
        frame->m_soundPath = dir.file("lesson.mp3");
    }

    void SetMemos(const std::vector<int>& codes) {
        for (std::size_t n = 0; n < codes.size(); ++n) {
            const int number = static_cast<int>(n);
            auto param = std::make_unique<CArchMemo>();
            param->m_number = number;
            param->m_startBase = number * kMemoSamples;
            param->SetText("[SampleFreq]=44100[TotalLength]=1000000[ExcutionSize]=" +
                           std::to_string(kMemoSamples));
            frame->m_paramMemoList.push_back(std::move(param));
            auto prio = std::make_unique<CArchMemo>();
            prio->m_number = number;
            prio->SetText("+");
            prio->SetTypeCode(codes[n]);
            frame->m_memoList.push_back(std::move(prio));
            auto group = std::make_unique<MemoGroup>();
            group->push_back(std::make_unique<CArchMemo>());
            group->back()->m_number = number;
            frame->m_groupList.push_back(std::move(group));
            WritePicture(number, wxSize(60, 30), Colour(number));
        }
    }

    static wxColour Colour(int number) { return wxColour(40 + 50 * (number % 4), 200, 90); }

    std::string PicturePath(int number) const {
        char name[32];
        std::snprintf(name, sizeof name, "lesson-%04d.jpg", number);
        return dir.file(name);
    }
    void WritePicture(int number, wxSize size, wxColour colour) const {
        wxImage image(size);
        image.SetRGB(wxRect(size), colour.Red(), colour.Green(), colour.Blue());
        ASSERT_TRUE(image.SaveFile(PicturePath(number), wxBITMAP_TYPE_JPEG));
    }

    wxImage Canvas() const { return frame->m_canvasPanelUp->m_camvasBitmap->ConvertToImage(); }
    static bool Near(const wxImage& image, int x, int y, wxColour c, int tolerance = 6) {
        return std::abs(image.GetRed(x, y) - c.Red()) <= tolerance &&
               std::abs(image.GetGreen(x, y) - c.Green()) <= tolerance &&
               std::abs(image.GetBlue(x, y) - c.Blue()) <= tolerance;
    }

    // Whether the notice text left dark pixels in `area`.
    static bool HasInk(const wxImage& image, wxRect area) {
        for (int y = area.GetTop(); y <= area.GetBottom(); ++y)
            for (int x = area.GetLeft(); x <= area.GetRight(); ++x)
                if (image.GetRed(x, y) < 128) return true;
        return false;
    }

    std::size_t Plays() const { return sound->plays().size(); }

    TempDir dir;
};

TEST_F(NavigationTest, NextAndPrevKeepToTheLimitAndWrap) {
    SetMemos({0, 1, 0, 2});
    frame->m_priorlimit->SetSelection(0);
    // Opening a lesson starts after the last memo, which wraps to the first admitted one.
    frame->NextMemo(3);
    EXPECT_EQ(frame->m_memoNo, 0);
    EXPECT_EQ(Plays(), 1u);

    struct Step {
        int command;
        int limit;
        int memo;
    } steps[] = {
        {ID_NEXT_MEMO, 0, 2},  // skips the Mid memo 1
        {ID_NEXT_MEMO, 0, 0},  // wraps past the Low memo 3
        {ID_PREV_MEMO, 0, 2},  // wraps backwards
        {ID_PREV_MEMO, 1, 1},
        {ID_PREV_MEMO, 2, 0},
        {ID_PREV_MEMO, 2, 3},
        {ID_NEXT_MEMO, 2, 0},
    };
    int previous = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(::testing::Message() << "to memo " << s.memo);
        frame->m_priorlimit->SetSelection(s.limit);
        const std::size_t plays = Plays();
        Menu(s.command);
        EXPECT_EQ(frame->m_memoNo, s.memo);
        EXPECT_EQ(frame->m_latestMemoNo, previous);
        EXPECT_EQ(frame->m_priorChoice->GetSelection(), frame->m_memoList[s.memo]->GetTypeCode());
        EXPECT_EQ(Plays(), plays + 1);
        EXPECT_FALSE(frame->m_navigating);
        previous = s.memo;
    }
    EXPECT_FALSE(Logged("memo not found."));
}

TEST_F(NavigationTest, TheOnlyAdmittedMemoIsShownAgain) {
    SetMemos({1, 0, 2});
    frame->GoToMemo(1);
    for (int id : {ID_NEXT_MEMO, ID_PREV_MEMO}) {
        Menu(id);
        EXPECT_EQ(frame->m_memoNo, 1);
        EXPECT_EQ(frame->m_latestMemoNo, 1);
    }
    EXPECT_EQ(Plays(), 3u);
}

TEST_F(NavigationTest, SearchFailuresLeaveTheMemoOnShowAndFreeTheGuard) {
    // No memo on show yet.
    SetMemos({1, 2, 1});
    Menu(ID_NEXT_MEMO);
    Menu(ID_PREV_MEMO);
    EXPECT_EQ(Log(), (std::vector<std::string>{"invalid operation", "invalid operation"}));

    // Nothing within the limit: the memo stays, the sound is stopped.
    frame->GoToMemo(0);
    ClearLog();
    sound->calls.clear();
    Menu(ID_NEXT_MEMO);
    EXPECT_TRUE(Logged("memo not found."));
    EXPECT_EQ(frame->m_memoNo, 0);
    EXPECT_EQ(Plays(), 0u);
    EXPECT_FALSE(sound->open);
    EXPECT_FALSE(frame->m_navigating);

    // A hole in the priority list stops the search, and the next search still runs.
    frame->m_priorlimit->SetSelection(2);
    auto saved = std::move(frame->m_memoList[1]);
    ClearLog();
    Menu(ID_NEXT_MEMO);
    EXPECT_EQ(Log(), std::vector<std::string>{"memo list wrong."});
    EXPECT_EQ(frame->m_memoNo, 0);
    EXPECT_FALSE(frame->m_navigating);
    frame->m_memoList[1] = std::move(saved);
    Menu(ID_NEXT_MEMO);
    EXPECT_EQ(frame->m_memoNo, 1);

    // A running search ignores another request.
    frame->m_navigating = true;
    ClearLog();
    frame->NextMemo(1);
    frame->PrevMemo(1);
    EXPECT_EQ(frame->m_memoNo, 1);
    EXPECT_TRUE(Log().empty());
    frame->m_navigating = false;
}

TEST_F(NavigationTest, ShowMemoThatCannotBeFoundLeavesNoMemoOnShow) {
    SetMemos({0, 0});
    frame->GoToMemo(1);
    ClearLog();
    const std::size_t plays = Plays();
    frame->GoToMemo(5);
    EXPECT_EQ(Log(), std::vector<std::string>{"memo not found."});
    EXPECT_EQ(frame->m_memoNo, -1);
    EXPECT_EQ(frame->m_latestMemoNo, 1);
    EXPECT_EQ(Plays(), plays);
    Menu(ID_NEXT_MEMO);
    EXPECT_TRUE(Logged("invalid operation"));
}

TEST_F(NavigationTest, GoToAsksForANumberCountedFromOne) {
    // No memos: no question.
    Menu(ID_GOTO);
    EXPECT_TRUE(questions->asked.empty());

    SetMemos({2, 2, 2, 2});
    questions->texts = {wxString("3"), wxString("0"), wxString("abc"), wxString("5"),
                        std::nullopt, wxString("4")};
    Menu(ID_GOTO);
    EXPECT_EQ(questions->asked.at(0), "enter memo number. | enter memo number | ");
    EXPECT_EQ(frame->m_memoNo, 2);
    EXPECT_EQ(Plays(), 1u);
    ClearLog();
    for (int i = 0; i < 4; ++i) Menu(ID_GOTO);
    EXPECT_EQ(Log(), (std::vector<std::string>{"entered memo number, wrong", "entered memo number, wrong",
                                               "entered memo number, wrong", "canceled."}));
    EXPECT_EQ(frame->m_memoNo, 2);
    Menu(ID_GOTO);
    EXPECT_EQ(frame->m_memoNo, 3);
    EXPECT_EQ(Plays(), 2u);
}

TEST_F(NavigationTest, LatestMemoAlternatesBetweenTheLastTwo) {
    SetMemos({0, 0, 0});
    Menu(ID_LATEST_MEMO);
    EXPECT_TRUE(Logged("latest memo : not found."));
    frame->GoToMemo(0);
    frame->GoToMemo(2);
    for (int expected : {0, 2, 0}) {
        Menu(ID_LATEST_MEMO);
        EXPECT_EQ(frame->m_memoNo, expected);
    }
}

TEST_F(NavigationTest, ScriptAreaFollowsFlipAndTheHearingMode) {
    SetMemos({0});
    frame->GoToMemo(0);
    EXPECT_EQ(frame->m_postext->GetValue(), " --- ");
    EXPECT_FALSE(frame->m_scriptShown);
    // A memo without script references has an empty script.
    Menu(ID_FLIP_SCRIPT);
    EXPECT_EQ(frame->m_postext->GetValue(), "");
    Menu(ID_FLIP_SCRIPT);
    EXPECT_EQ(frame->m_postext->GetValue(), " --- ");

    // The script is code page 932: "hello " and HIRAGANA LETTER A.
    frame->m_curScriptText = "hello \x82\xa0";
    const wxString script = wxString::FromUTF8("hello \xe3\x81\x82");
    Menu(ID_FLIP_SCRIPT);
    EXPECT_EQ(frame->m_postext->GetValue(), script);

    // Hearing: playing hides the script, stopping shows it again.
    frame->m_hearingOrDictChoice->SetSelection(1);
    wxCommandEvent none;
    frame->OnPlay(none);
    EXPECT_EQ(frame->m_postext->GetValue(), " --- ");
    frame->StopPlayback();
    EXPECT_EQ(frame->m_postext->GetValue(), script);
    EXPECT_TRUE(frame->m_scriptShown);

    // Dictation: playing leaves the script area alone.
    frame->m_hearingOrDictChoice->SetSelection(0);
    frame->OnPlay(none);
    EXPECT_EQ(frame->m_postext->GetValue(), script);
}

TEST_F(NavigationTest, PictureAsLargeAsTheCanvasIsDrawnAndALargerOneRefused) {
    SetMemos({0, 0, 0});
    const wxSize canvas = frame->m_canvasPanelUp->GetClientSize();
    const wxColour white(255, 255, 255), black(0, 0, 0);
    WritePicture(0, canvas, Colour(0));
    WritePicture(1, canvas + wxSize(1, 0), Colour(1));
    WritePicture(2, canvas + wxSize(0, 1), Colour(2));

    frame->GoToMemo(0);
    wxImage shown = Canvas();
    EXPECT_TRUE(Near(shown, 0, 0, Colour(0)));
    EXPECT_TRUE(Near(shown, canvas.x - 1, canvas.y - 1, Colour(0)));

    for (int memo : {1, 2}) {
        SCOPED_TRACE(memo);
        const std::size_t plays = Plays();
        ClearLog();
        frame->GoToMemo(memo);
        shown = Canvas();
        // A cleared, framed picture with the notice, and the memo still plays.
        EXPECT_EQ(shown.GetSize(), canvas);
        EXPECT_TRUE(Near(shown, 2, canvas.y / 2, black, 0));
        EXPECT_TRUE(Near(shown, canvas.x / 2, canvas.y - 20, white, 0));
        EXPECT_TRUE(HasInk(shown, wxRect(10, 10, 200, 20)));
        EXPECT_EQ(Plays(), plays + 1);
        EXPECT_TRUE(Log().empty());
    }
}

// Missing and not coming: the notice gives way to a voiceprint drawn from the recording (which
// this lesson lacks, so the notice stays and the log says why), and the memo still plays.
TEST_F(NavigationTest, MissingPictureInNonDownloadModeShowsANoticeAndPlays) {
    SetMemos({0, 0});
    wxRemoveFile(PicturePath(1));
    frame->m_imgDownloadOff = true;
    frame->GoToMemo(0);
    ClearLog();
    frame->GoToMemo(1);
    EXPECT_EQ(Log(), (std::vector<std::string>{"non download mode : if you want to retry download, please restart",
                                               "voiceprint not drawn: cannot decode " + frame->m_soundPath}));
    EXPECT_EQ(frame->m_memoNo, 1);
    EXPECT_EQ(Plays(), 2u);
    const wxImage shown = Canvas();
    EXPECT_TRUE(Near(shown, 2, 150, wxColour(0, 0, 0), 0));
    EXPECT_TRUE(Near(shown, 300, 280, wxColour(255, 255, 255), 0));
    EXPECT_TRUE(HasInk(shown, wxRect(10, 10, 100, 20)));
}

// A picture that is there but cannot be read: the toolkit's reason reaches the log as one line.
TEST_F(NavigationTest, UnreadablePictureLogsTheToolkitsReasonOnOneLine) {
    SetMemos({0, 0});
    WriteFileBytes(PicturePath(1), "\xFF\xD8\xFF\xE0 cut off after its first marker");
    frame->m_imgDownloadOff = true;
    frame->GoToMemo(0);
    ClearLog();
    frame->GoToMemo(1);
    const std::vector<std::string> log = Log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[0].find(PicturePath(1)), std::string::npos) << log[0];
    EXPECT_EQ(log[0].find('\n'), std::string::npos);
    EXPECT_EQ(log[1], "non download mode : if you want to retry download, please restart");
    EXPECT_EQ(log[2], "voiceprint not drawn: cannot decode " + frame->m_soundPath);
    EXPECT_TRUE(HasInk(Canvas(), wxRect(10, 10, 100, 20)));
    EXPECT_EQ(Plays(), 2u);
}

// A JPEG announcing 20000 x 20000 would take 1.2 GB to decode just to be refused; it is refused
// from its header. The address space is capped far below that while the memo is shown.
TEST_F(NavigationTest, HugePictureIsRefusedFromItsHeader) {
    SetMemos({0, 0});
    WritePicture(1, wxSize(64, 32), Colour(1));
    std::string jpeg = ReadFileBytes(PicturePath(1));
    // Walk the marker segments to the frame header and put the huge size there.
    std::size_t pos = 2;
    while (pos + 4 < jpeg.size() && static_cast<unsigned char>(jpeg[pos + 1]) != 0xC0)
        pos += 2 + (static_cast<unsigned char>(jpeg[pos + 2]) << 8 | static_cast<unsigned char>(jpeg[pos + 3]));
    ASSERT_LT(pos + 9, jpeg.size());
    jpeg.replace(pos + 5, 4, "\x4e\x20\x4e\x20");
    WriteFileBytes(PicturePath(1), jpeg);
    frame->m_imgDownloadOff = true;
    frame->GoToMemo(0);
    ClearLog();
    {
        AddressSpaceCap cap(256L * 1024 * 1024);
        frame->GoToMemo(1);
    }
    // The long notice of a refused size, not the short one of a picture that could not be had.
    const wxImage shown = Canvas();
    EXPECT_TRUE(HasInk(shown, wxRect(10, 10, 100, 20)));
    EXPECT_TRUE(HasInk(shown, wxRect(160, 10, 60, 20)));
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(Plays(), 2u);
}

TEST_F(NavigationTest, NewPictureDropsTheOldMarkAndCursor) {
    SetMemos({0, 0});
    const wxSize canvas = frame->m_canvasPanelUp->GetClientSize();
    WritePicture(0, canvas, *wxWHITE);
    WritePicture(1, canvas, Colour(1));
    frame->GoToMemo(0);
    frame->m_canvasPanelUp->SetMemoLength(kMemoSamples);
    frame->m_canvasPanelUp->MarkSelection(100, 50);
    frame->m_canvasPanelUp->DrawPlayCursor(kMemoSamples / 2);
    frame->ShowMemo(1);
    // Restoring would paint memo 0's white columns over memo 1.
    frame->m_canvasPanelUp->UnmarkSelection();
    frame->m_canvasPanelUp->RemovePlayCursor();
    const wxImage shown = Canvas();
    EXPECT_TRUE(Near(shown, 120, 150, Colour(1)));
    EXPECT_TRUE(Near(shown, canvas.x / 2, 150, Colour(1)));
}

// The mouse on the real canvas. A white picture shows the mark: dimmed columns read 192.
class CanvasMouseTest : public NavigationTest {
protected:
    void SetUp() override {
        NavigationTest::SetUp();
        SetMemos({0});
        WritePicture(0, frame->m_canvasPanelUp->GetClientSize(), *wxWHITE);
        frame->GoToMemo(0);
        frame->m_canvasPanelUp->SetMemoLength(kMemoSamples);
        frame->Raise();
        Pump(100);
        ClearLog();
    }

    void MoveTo(int x, int y = 150) {
        sim.MouseMove(frame->m_canvasPanelUp->ClientToScreen(wxPoint(x, y)));
        Pump(30);
    }
    void Drag(int fromX, int toX) {
        MoveTo(fromX);
        sim.MouseDown();
        Pump(30);
        MoveTo((fromX + toX) / 2);
        MoveTo(toX);
        sim.MouseUp();
        Pump(60);
    }
    // First and one-past-last dimmed column on row y, or {-1, -1}.
    std::pair<int, int> Dimmed(int y = 150) const {
        const wxImage image = Canvas();
        int first = -1, end = -1;
        for (int x = 0; x < image.GetWidth(); ++x) {
            if (image.GetRed(x, y) == 192) {
                if (first < 0) first = x;
                end = x + 1;
            }
        }
        return {first, end};
    }

    wxUIActionSimulator sim;
    const std::vector<std::string> kDragLog{"start to set position.", "finish to set position.", "set position."};
};

TEST_F(CanvasMouseTest, DragEitherWaySelectsAndDimsTheSameColumns) {
    ASSERT_EQ(frame->m_canvasPanelUp->GetClientSize().x, 600);
    for (auto drag : {std::pair<int, int>{302, 102}, std::pair<int, int>{102, 302}}) {
        SCOPED_TRACE(drag.first);
        ClearLog();
        sound->calls.clear();
        Drag(drag.first, drag.second);
        EXPECT_EQ(frame->m_canvasPanelUp->m_selStart, 22100);
        EXPECT_EQ(frame->m_canvasPanelUp->m_selLength, 44200);
        EXPECT_EQ(Dimmed(), (std::pair<int, int>{102, 302}));
        EXPECT_EQ(Log(), kDragLog);
        EXPECT_EQ(frame->m_canvasPanelUp->m_gesture, 0);
        // Playback is stopped at the press and again at the release.
        EXPECT_EQ(std::count_if(sound->calls.begin(), sound->calls.end(),
                                [](const RecordingSoundDevice::Call& c) { return c.op == "stop"; }),
                  2);
    }
    // Play now plays the marked part: 22100 and 44200 samples at 44100 Hz.
    wxCommandEvent none;
    frame->OnPlay(none);
    ASSERT_FALSE(sound->plays().empty());
    EXPECT_EQ(sound->plays().back().fromMs, 501);
    EXPECT_EQ(sound->plays().back().toMs, 501 + 1002);
}

TEST_F(CanvasMouseTest, ClickSelectsTheWholeMemoAgain) {
    Drag(302, 102);
    ClearLog();
    Drag(200, 201);
    EXPECT_EQ(frame->m_canvasPanelUp->m_selStart, 0);
    EXPECT_EQ(frame->m_canvasPanelUp->m_selLength, kMemoSamples);
    EXPECT_EQ(Dimmed(), (std::pair<int, int>{-1, -1}));
    EXPECT_EQ(Log(), (std::vector<std::string>{"start to set position.", "finish to set position.",
                                               "init position."}));
}

TEST_F(CanvasMouseTest, ReleaseBeyondTheRightEdgeStopsAtTheLastColumn) {
    Drag(500, 700);
    if (Log().empty() || Log().back() != "set position.")
        GTEST_SKIP() << "the release outside the canvas did not reach it on this display";
    // l = 498, r = 598 (w - 2); 221 samples per column.
    EXPECT_EQ(frame->m_canvasPanelUp->m_selStart, 498 * 221);
    EXPECT_EQ(frame->m_canvasPanelUp->m_selLength, 100 * 221);
    EXPECT_EQ(Dimmed(), (std::pair<int, int>{500, 600}));
}

TEST_F(CanvasMouseTest, PressWithAResizedPictureIsRefused) {
    Drag(302, 102);
    ClearLog();
    delete frame->m_canvasPanelUp->m_camvasBitmap;
    frame->m_canvasPanelUp->m_camvasBitmap = new wxBitmap(300, 300);
    Drag(400, 500);
    // The press is refused, so the motions and the release find no gesture under way.
    EXPECT_EQ(Log(), std::vector<std::string>{"size changed, please, redraw."});
    EXPECT_EQ(frame->m_canvasPanelUp->m_selStart, 22100);
    EXPECT_EQ(frame->m_canvasPanelUp->m_selLength, 44200);
}

}  // namespace
