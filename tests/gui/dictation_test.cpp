#include "app/cp932.h"
#include "tests/gui/frame_fixture.h"
#include "tests/support/sample_lesson.h"
#include "tests/support/test_paths.h"

namespace {

// The bundled lesson opened in the reader. Memo 0 is on show; its script text is
// "Every Sunday, Emma wakes up at seven." Priorities of memos 0 to 7: High, Mid, High, Low, High,
// Mid, High, Mid; "ducks" is said only in memo 3, "jacket" only in memo 1.
class DictationTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        CopySampleLesson(dir.path());
        questions->paths.push_back(FromPath(dir.file("morning-walk.wmo")));
        frame->OnOpen(none);
        ASSERT_EQ(frame->m_memoNo, 0);
        ClearLog();
    }

    // Opening plays the first memo; its timers must not outlive the window.
    void TearDown() override {
        if (frame) frame->StopSound();
        FrameTest::TearDown();
    }

    wxString ScriptArea() const { return frame->m_postext->GetValue(); }
    void Search(std::optional<wxString> text) {
        questions->texts.push_back(text);
        Menu(ID_SEARCH);
    }

    TempDir dir;
    wxCommandEvent none;
};

TEST_F(DictationTest, CheckShowsTypedWordsAndHyphens) {
    Type("SEVEN every\nemma");
    Menu(ID_CHECK_DICT);
    EXPECT_EQ(ScriptArea(), " every ------- emma ----- -- -- seven. ");
    EXPECT_FALSE(frame->m_scriptShown);
    EXPECT_EQ(frame->m_latestEntered, "SEVEN every\nemma");

    // The button does the same; an empty area hides every word.
    Type("");
    wxCommandEvent button(wxEVT_BUTTON, ID_BTN_DECT_CHECK);
    button.SetEventObject(frame);
    frame->ProcessWindowEvent(button);
    EXPECT_EQ(ScriptArea(), " ----- ------- ---- ----- -- -- ------ ");
    EXPECT_TRUE(Log().empty());
}

TEST_F(DictationTest, TypedJapaneseIsComparedAsCodePage932) {
    frame->m_curScriptText = ToCp932(wxString::FromUTF8("朝の散歩 Morning walk"));
    Type(wxString::FromUTF8("walk 朝の散歩"));
    Menu(ID_CHECK_DICT);
    EXPECT_EQ(ScriptArea(), wxString::FromUTF8(" 朝の散歩 ------- walk "));

    Type("");
    Menu(ID_CHECK_DICT);
    // Four double-byte characters: eight hyphens.
    EXPECT_EQ(ScriptArea(), " -------- ------- ---- ");
}

TEST_F(DictationTest, CheckWithoutMemoOrScriptChangesNothing) {
    frame->m_postext->ChangeValue(" --- ");
    Type("every");
    frame->m_curScriptText.clear();
    Menu(ID_CHECK_DICT);
    EXPECT_EQ(ScriptArea(), " --- ");

    frame->m_curScriptText = "Every";
    frame->m_memoNo = -1;
    Menu(ID_CHECK_DICT);
    EXPECT_EQ(ScriptArea(), " --- ");
    EXPECT_TRUE(Log().empty());
}

TEST_F(DictationTest, LatestEntered) {
    Menu(ID_LATEST_ENTERED);
    EXPECT_EQ(Log(), std::vector<std::string>{"latest enterd words : not kept."});

    Type("every sunday");
    Menu(ID_CHECK_DICT);
    frame->m_decttext->Clear();
    Menu(ID_LATEST_ENTERED);
    EXPECT_EQ(frame->m_decttext->GetValue(), "every sunday");
    Menu(ID_LATEST_ENTERED);
    EXPECT_EQ(frame->m_decttext->GetValue(), "every sunday");
    EXPECT_TRUE(Logged("dictation area : not empty."));

    wxTextCtrl* area = frame->m_decttext;
    frame->m_decttext = nullptr;
    ClearLog();
    Menu(ID_LATEST_ENTERED);
    frame->m_decttext = area;
    EXPECT_EQ(Log(), std::vector<std::string>{"dictation area : not found. something wrong."});
}

TEST_F(DictationTest, Search) {
    frame->m_priorlimit->SetSelection(2);
    // Found in the script part of a later memo, which is shown and played.
    const std::size_t plays = sound->plays().size();
    Search(wxString("ducks"));
    EXPECT_EQ(frame->m_memoNo, 3);
    EXPECT_GT(sound->plays().size(), plays);
    EXPECT_EQ(questions->asked.back(), "enter string. | enter string | ");

    // The last text searched for is offered again.
    Search(wxString("ducks"));
    EXPECT_EQ(questions->asked.back(), "enter string. | enter string | ducks");
    EXPECT_EQ(frame->m_memoNo, 3);
    EXPECT_EQ(Log().back(), "ducks : not found, without this memo.");

    // "jacket" is said only in memo 1, of priority Mid: outside the limit "over Prior High".
    frame->m_priorlimit->SetSelection(0);
    Search(wxString("jacket"));
    EXPECT_EQ(Log().back(), "jacket : not found.");
    EXPECT_EQ(frame->m_memoNo, 3);

    // Searched text is shown as it is, never read as a format.
    Search(wxString("100% %s"));
    EXPECT_EQ(Log().back(), "100% %s : not found.");

    Search(std::nullopt);
    EXPECT_EQ(Log().back(), "canceled.");
    EXPECT_EQ(frame->m_searchText, "100% %s");
}

}  // namespace
