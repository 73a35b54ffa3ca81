/*
 * Checks that lessons opened through the window are remembered in the configuration and offered in
 * a submenu of the first menu. The fixture starts with an empty configuration and a fresh copy of
 * the sample lesson, then drives the window through its open handler and through menu events. One
 * test builds a second window on the same configuration to stand in for a restart; the other
 * deletes a remembered lesson before choosing it.
 */
#include <wx/config.h>

#include <filesystem>

#include "app/cp932.h"
#include "app/recent_lessons.h"
#include "tests/gui/frame_fixture.h"
#include "tests/support/sample_lesson.h"
#include "tests/support/test_paths.h"

namespace {

class RecentLessonsTest : public FrameTest {
protected:
    void SetUp() override {
        // Must come before the base set-up, or entries kept by an earlier test could show up in
        // this one's list.
        wxConfigBase::Get()->DeleteAll();
        FrameTest::SetUp();
        CopySampleLesson(dir.path());
    }
    void TearDown() override {
        StopPlayTimers(frame);
        FrameTest::TearDown();
    }
    static void StopPlayTimers(MyFrame* f) {
        for (wxTimer* timer : {f->m_refreshTimer, f->m_refreshTimerStreamPlay})
            if (timer) timer->Stop();
    }

    void Open(const std::string& path) {
        questions->paths.push_back(FromPath(path));
        wxCommandEvent none;
        frame->OnOpen(none);
    }
    // The submenu's item labels, as the user sees them.
    static std::vector<std::string> MenuItems(MyFrame* f) {
        wxMenuItem* recent = f->GetMenuBar()->GetMenu(0)->FindItemByPosition(0);
        std::vector<std::string> labels;
        if (!recent || !recent->GetSubMenu()) return labels;
        for (wxMenuItem* item : recent->GetSubMenu()->GetMenuItems())
            labels.push_back(std::string(item->GetItemLabelText().utf8_str()));
        return labels;
    }
    void Choose(MyFrame* f, int index) {
        // Item ids run on from kFirstId in list order, so index 1 is the second newest lesson. The
        // event is handled before this returns, so results can be checked at once.
        wxCommandEvent event(wxEVT_MENU, RecentLessons::kFirstId + index);
        event.SetEventObject(f);
        f->ProcessWindowEvent(event);
    }

    TempDir dir;
    // Initialised from `dir`, which therefore has to be declared above.
    std::string mp3 = dir.file("morning-walk.mp3");
    std::string wmo = dir.file("morning-walk.wmo");
};

TEST_F(RecentLessonsTest, OpenedLessonsComeBackAfterARestartNewestFirst) {
    EXPECT_EQ(frame->GetMenuBar()->GetMenu(0)->FindItemByPosition(0)->GetItemLabel(), "Recent &lessons");
    EXPECT_TRUE(MenuItems(frame).empty());
    // A second lesson in another folder; an open that finds no memos is not remembered.
    TempDir other;
    CopySampleLesson(other.path());
    const std::string otherWmo = other.file("morning-walk.wmo");
    WriteFileBytes(dir.file("silent.mp3"), ReadFileBytes(mp3));
    Open(wmo);
    Open(otherWmo);
    Open(dir.file("silent.mp3"));
    ASSERT_EQ(frame->m_recentLessons->Count(), 2u);
    EXPECT_EQ(frame->m_recentLessons->Path(0), FromPath(otherWmo));
    EXPECT_EQ(frame->m_recentLessons->Path(1), FromPath(wmo));
    EXPECT_EQ(MenuItems(frame).size(), 2u);

    // The next start (a new window) offers both and opens nothing by itself.
    MyFrame* next = new MyFrame("Varnel reader");
    next->SetSoundDevice(std::make_unique<RecordingSoundDevice>());
    next->StartUp("");
    EXPECT_EQ(next->m_memoNo, -1);
    ASSERT_EQ(next->m_recentLessons->Count(), 2u);
    EXPECT_EQ(next->m_recentLessons->Path(1), FromPath(wmo));
    Choose(next, 1);
    EXPECT_EQ(next->m_soundPath, mp3);
    EXPECT_EQ(next->m_memoNo, 0);
    EXPECT_EQ(next->m_recentLessons->Path(0), FromPath(wmo)) << "the lesson opened moves to the top";
    // TearDown stops only the timers of the fixture's own window.
    StopPlayTimers(next);
    // Destroy only queues a top-level window for deletion; the idle pass below carries it out.
    next->Destroy();
    wxTheApp->ProcessIdle();
}

TEST_F(RecentLessonsTest, AGoneLessonIsDroppedWithAMessage) {
    Open(wmo);
    ASSERT_EQ(frame->m_recentLessons->Count(), 1u);
    std::filesystem::remove(wmo);
    ClearLog();
    Choose(frame, 0);
    EXPECT_EQ(Log(), std::vector<std::string>{"recent lesson not found: " + wmo});
    EXPECT_EQ(frame->m_recentLessons->Count(), 0u);
    wxString kept;
    wxConfigBase::Get()->SetPath("/RecentLessons");
    // Read leaves `kept` empty when the key is absent, so a removed entry and a blank one both
    // pass.
    wxConfigBase::Get()->Read("file1", &kept);
    EXPECT_EQ(kept, "");
    wxConfigBase::Get()->SetPath("/");
}

}  // namespace
