/*
 * Drives a live reader window and checks what a user would meet: labels, menus, log lines,
 * pictures and key presses. The frame tests start from a window that the fixture has already shown
 * and run through StartUp with an empty path, so they read its state at once or send it input and
 * pump the event loop before asserting. Log lines often serve as the evidence that a command ran
 * or did not run. The last two tests use no frame: one feeds a table of argument lists to
 * LessonArgument, the other runs the application's main loop itself and puts the default signal
 * handling back at the end.
 */
#include <regex>

#include <wx/uiaction.h>

#include "app/command_line.h"
#include "app/end_signals.h"
#include "tests/gui/frame_fixture.h"
#include "tests/support/test_paths.h"

namespace {
// Gives null both when no window has the id and when the window found is of another class, so the
// caller must test the result before using it.
template <class T>
T* Control(MyFrame* frame, int id) {
    return dynamic_cast<T*>(frame->FindWindow(id));
}

// Keeps the items in display order, so comparing the result with a list checks order and number as
// well as wording.
std::vector<std::string> Items(wxChoice* choice) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < choice->GetCount(); ++i) out.push_back(choice->GetString(i).ToStdString());
    return out;
}
}  // namespace

TEST_F(FrameTest, ButtonsCarryTheirIdsAndLabels) {
    // The ids are written as plain numbers, not as the ID_ constants, so renumbering a constant
    // makes this test fail.
    const std::pair<int, const char*> buttons[] = {{5027, "open"}, {5024, "<"},          {5056, "| |"},
                                                   {5053, "|>"},   {5025, ">"},          {5026, "FlipScript"},
                                                   {5068, "check dict"}, {5069, "good"}};
    for (const auto& [id, label] : buttons) {
        auto* button = Control<wxButton>(frame, id);
        // An assertion that ends the test here, because the next line dereferences the pointer; a
        // wrong label only records a failure and the loop goes on.
        ASSERT_NE(button, nullptr) << id;
        EXPECT_EQ(button->GetLabel(), label) << id;
    }
}

TEST_F(FrameTest, ChoicesStartOnTheirFirstItems) {
    using Strings = std::vector<std::string>;
    EXPECT_EQ(Items(frame->m_hearingOrDictChoice), (Strings{"dictation", "hearing"}));
    EXPECT_EQ(Items(frame->m_priorlimit), (Strings{"over Prior High", "over Prior Mid", "all"}));
    EXPECT_EQ(Items(frame->m_priorChoice), (Strings{"Prior High", "Prior Mid", "Prior Low"}));
    EXPECT_EQ(frame->m_priorlimit->GetId(), 5074);
    EXPECT_EQ(frame->m_priorChoice->GetId(), 5075);
    for (wxChoice* choice : {frame->m_hearingOrDictChoice, frame->m_priorlimit, frame->m_priorChoice})
        EXPECT_EQ(choice->GetSelection(), 0);
}

TEST_F(FrameTest, ChoicesShowTheirLongestItemWhole) {
    for (wxChoice* choice : {frame->m_hearingOrDictChoice, frame->m_priorlimit, frame->m_priorChoice}) {
        // Width in pixels of the widest item, measured in the font of the choice itself.
        int longest = 0;
        for (unsigned i = 0; i < choice->GetCount(); ++i)
            longest = std::max(longest, choice->GetTextExtent(choice->GetString(i)).x);
        SCOPED_TRACE(choice->GetString(0).ToStdString());
        // Strictly greater, since the control also needs room for its border and arrow beside the
        // text.
        EXPECT_GT(choice->GetBestSize().x, longest);
        EXPECT_GE(choice->GetSize().x, choice->GetBestSize().x);
        EXPECT_GE(choice->GetSize().x, 120);
    }
    // The row keeps its order: dictation/hearing, limit, check, good, priority.
    EXPECT_LT(frame->m_hearingOrDictChoice->GetPosition().x, frame->m_priorlimit->GetPosition().x);
    EXPECT_LT(frame->m_priorlimit->GetPosition().x, frame->FindWindow(ID_BTN_DECT_CHECK)->GetPosition().x);
    EXPECT_LT(frame->FindWindow(ID_BTN_DECT_GOOD)->GetPosition().x, frame->m_priorChoice->GetPosition().x);
}

TEST_F(FrameTest, MenusHoldEveryCommandWithItsAcceleratorAndHelp) {
    wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    // The lookups by index below rely on this count, so a mismatch ends the test here.
    ASSERT_EQ(bar->GetMenuCount(), 5u);
    EXPECT_EQ(bar->GetMenuLabel(0), "&File");
    EXPECT_EQ(bar->GetMenuLabel(1), "&Memo");
    EXPECT_EQ(bar->GetMenuLabel(2), "&Speed");
    EXPECT_EQ(bar->GetMenuLabel(3), "WebPage");
    EXPECT_EQ(bar->GetMenuLabel(4), "&Help");
    struct Item {
        int menu, id;
        const char* label;
        const char* help;
        // Rows that leave this out describe plain items or separators; the radio rows set it to
        // true.
        bool radio = false;
    } items[] = {
        {0, 5300, "&Make lesson from recording\u2026\tCtrl+M",
         "Make a lesson from an MP3 recording, with its transcript if you have one"},
        {0, wxID_SEPARATOR, "", ""},
        {0, wxID_EXIT, "&Quit", "Quit this program"},
        {1, 5032, "&Bookmark", "Bookmark"},
        {1, 5033, "&GoToBookmark", "Go To Bookmark"},
        {1, 5020, "&GoTo", "Go To"},
        {1, 5021, "&Search", "Search"},
        {1, 5023, "&LatestEntered\tF4", "Latest Entered"},
        {1, 5070, "&CheckDict\tF5", "Dectiation Check"},
        {1, 5029, "&FlipScript\tF6", "Flip Script"},
        {1, 5022, "&LatestMemo\tF7", "Latest Memo"},
        {1, 5034, "&Play\tF8", "Play sound"},
        {1, 5035, "&Stop\tF9", "Stop sound"},
        {1, 5018, "&PrevMemo\tF10", "Prev Memo"},
        {1, 5019, "&NextMemo\tF11", "Next Memo"},
        {1, 5071, "&Good\tF12", "Check Ok"},
        {2, 5100, "100 %", "Play at 100 % of normal speed", true},
        {2, 5101, "90 %", "Play at 90 % of normal speed", true},
        {2, 5102, "80 %", "Play at 80 % of normal speed", true},
        {2, 5103, "70 %", "Play at 70 % of normal speed", true},
        {2, 5104, "60 %", "Play at 60 % of normal speed", true},
        {2, 5105, "50 %", "Play at 50 % of normal speed", true},
        {2, wxID_SEPARATOR, "", ""},
        {2, 5106, "S&lower\tCtrl+Down", "Play one step slower"},
        {2, 5107, "&Faster\tCtrl+Up", "Play one step faster"},
        {2, wxID_SEPARATOR, "", ""},
        {2, 5110, "Drill off", "Repeat each play with a pause to write", true},
        {2, 5111, "Drill: play 2 times", "Repeat each play with a pause to write", true},
        {2, 5112, "Drill: play 3 times", "Repeat each play with a pause to write", true},
        {2, 5113, "Drill: play 5 times", "Repeat each play with a pause to write", true},
        {3, 5016, "Open resource page", "Open resource page"},
        {3, 5017, "Open developer's page", "Open developer's page"},
        {4, wxID_ABOUT, "&About", "Show about dialog"},
    };
    // The File menu starts with the recent lessons and a separator.
    wxMenu* fileMenu = bar->GetMenu(0);
    EXPECT_EQ(fileMenu->FindItemByPosition(0)->GetItemLabel(), "Recent &lessons");
    EXPECT_NE(fileMenu->FindItemByPosition(0)->GetSubMenu(), nullptr);
    EXPECT_TRUE(fileMenu->FindItemByPosition(1)->IsSeparator());
    // The next position to check in each menu. File starts at 2 because positions 0 and 1 were
    // checked just above. Each table row takes the next position of its menu, so the three File
    // rows land on 2, 3 and 4 and leave the counter at 5. Rows of one menu must therefore stand in
    // display order.
    int position[5] = {2, 0, 0, 0, 0};
    for (const auto& it : items) {
        wxMenu* menu = bar->GetMenu(it.menu);
        // Stops at a row that lies past the end of its menu, where the lookup would give no item
        // to dereference.
        ASSERT_LT(static_cast<size_t>(position[it.menu]), menu->GetMenuItemCount());
        wxMenuItem* item = menu->FindItemByPosition(position[it.menu]++);
        EXPECT_EQ(item->GetId(), it.id) << it.label;
        // The label is compared whole, with its ampersand and the accelerator after the tab. It is
        // decoded as UTF-8 because the first row holds an ellipsis character.
        EXPECT_EQ(item->GetItemLabel(), wxString::FromUTF8(it.label));
        EXPECT_EQ(item->GetHelp(), it.help);
        EXPECT_EQ(item->IsRadio(), it.radio) << it.label;
        // Check items are checkable too, so this also rules out a plain command that was turned
        // into a check item.
        EXPECT_EQ(item->IsCheckable(), it.radio) << it.label;
    }
    // Each counter has moved once per row, so equality here means that the menu holds no item the
    // table lacks.
    for (int m = 0; m < 5; ++m) EXPECT_EQ(static_cast<size_t>(position[m]), bar->GetMenu(m)->GetMenuItemCount());
}

TEST_F(FrameTest, StartsWithBannersAnEmptyLogAndTheStatusAddress) {
    EXPECT_EQ(frame->m_postext->GetValue(), " --- script area ( push F12 ) ---- ");
    EXPECT_EQ(frame->m_decttext->GetValue(), " --- typing area for dictation ---- ");
    EXPECT_EQ(frame->m_lboxLog->GetCount(), 0u);
    EXPECT_EQ(frame->GetStatusBar()->GetFieldsCount(), 3);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "");
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1), wxString(" varnel reader . ") + VARNEL_DEVELOPER_PAGE + " ");
    // Only the seven characters of the prefix are compared; what follows it in the field is left
    // open.
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(2).Left(7), " Speed ");
    EXPECT_EQ(frame->GetTitle(), "Varnel reader");
}

TEST_F(FrameTest, LogLinesAreTimeStampedWithPrefixesAndNewestOnTop) {
    wxLogMessage("memo not found.");
    // The text goes in as an argument of "%s", so its percent sign is not read as a format.
    wxLogMessage("%s", "100% sure");
    wxLogError("%s", "disk full");
    wxLogWarning("%s", "careful");
    // A trace message appears only when its mask has been enabled, so these five calls are
    // expected to leave four lines.
    wxLogTrace("varnel", "never shown");
    ASSERT_EQ(frame->m_lboxLog->GetCount(), 4u);
    const std::regex stamped(R"(\d\d:\d\d:\d\d: (.*))");
    const char* expected[] = {"memo not found.", "100% sure", "Error: disk full", "Warning: careful"};
    // Index 0 is the oldest line: the list grows downwards, in the order of the calls above.
    for (unsigned i = 0; i < 4; ++i) {
        std::smatch m;
        std::string line = frame->m_lboxLog->GetString(i).ToStdString();
        ASSERT_TRUE(std::regex_match(line, m, stamped)) << line;
        EXPECT_EQ(m[1], expected[i]);
    }
    // Adds enough lines to overflow the visible part of the list. With the four above there are
    // 64, so the newest has index 63; if a page held 10 lines, the top item would have to be at
    // least 53.
    for (int i = 0; i < 60; ++i) wxLogMessage("line %d", i);
    Pump(50);
    // The newest line is scrolled into view (as far up as the list can scroll).
    const int newest = static_cast<int>(frame->m_lboxLog->GetCount()) - 1;
    const int top = frame->m_lboxLog->GetTopItem();
    EXPECT_GT(top, 0);
    EXPECT_LE(top, newest);
    EXPECT_LE(newest, top + frame->m_lboxLog->GetCountPerPage());
}

TEST_F(FrameTest, CanvasKeepsItsSizeAndTheFrameItsMinimum) {
    EXPECT_EQ(frame->m_canvasPanelUp->GetClientSize(), wxSize(600, 300));
    const wxSize initial = frame->GetSize();
    EXPECT_EQ(frame->GetMinSize(), initial);
    frame->SetSize(initial + wxSize(300, 200));
    // The window system may apply a new size later, so the loop runs before the sizes are read.
    Pump(100);
    EXPECT_EQ(frame->m_canvasPanelUp->GetSize(), wxSize(600, 300));
    // Asks for less than the minimum size; the frame must stay at least as large as it started.
    frame->SetSize(wxSize(200, 200));
    Pump(100);
    EXPECT_GE(frame->GetSize().x, initial.x);
    EXPECT_GE(frame->GetSize().y, initial.y);
}

TEST_F(FrameTest, StartUpPictureIsClearedAndFramed) {
    // Reads the pixels from the panel's bitmap, not from the screen, so windows lying over the
    // frame do not affect the result.
    wxImage image = frame->m_canvasPanelUp->m_camvasBitmap->ConvertToImage();
    ASSERT_EQ(image.GetSize(), wxSize(600, 300));
    auto rgb = [&](int x, int y) {
        return std::vector<int>{image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
    };
    // The border lies two pixels in from each edge: x is 2 and 597 in a width of 600, y is 2 and
    // 297 in a height of 300. The white points at x 1 and 598 and at y 3 and 298 lie right beside
    // it and show that it is one pixel thick there.
    const std::vector<int> white{255, 255, 255}, black{0, 0, 0};
    EXPECT_EQ(rgb(0, 0), white);
    EXPECT_EQ(rgb(1, 150), white);
    // The frame's four sides are black; the toolkit may soften the very corners a little.
    for (auto [x, y] : {std::pair{300, 2}, {300, 297}, {2, 150}, {597, 150}}) EXPECT_EQ(rgb(x, y), black) << x << "," << y;
    for (auto [x, y] : {std::pair{2, 2}, {597, 297}}) EXPECT_LE(rgb(x, y)[0], 32) << x << "," << y;
    EXPECT_EQ(rgb(300, 3), white);
    EXPECT_EQ(rgb(300, 298), white);
    EXPECT_EQ(rgb(300, 150), white);
    EXPECT_EQ(rgb(598, 150), white);
}

TEST_F(FrameTest, MarksAreForgottenBeforeANewPicture) {
    myCanvasPanel* canvas = frame->m_canvasPanelUp;
    canvas->SetMemoLength(1000);
    canvas->MarkSelection(10, 50);
    canvas->DrawPlayCursor(500);
    // Confirms that both marks were really recorded; otherwise forgetting them would prove
    // nothing.
    EXPECT_NE(canvas->markX(), 0);
    EXPECT_NE(canvas->cursorX(), 0);
    canvas->ForgetSelectionMark();
    canvas->ForgetPlayCursor();
    canvas->ClearPicture();
    wxImage fresh = canvas->m_camvasBitmap->ConvertToImage();
    // With the marks forgotten, both removals must leave the new picture alone. A position still
    // remembered could make them draw over it, which the byte comparison below would catch.
    canvas->UnmarkSelection();
    canvas->RemovePlayCursor();
    wxImage after = canvas->m_camvasBitmap->ConvertToImage();
    ASSERT_EQ(fresh.GetSize(), after.GetSize());
    // Image data has three bytes per pixel, so 600 by 300 pixels give 540000 bytes. The sizes must
    // be equal before this line, or the comparison could read past the smaller buffer.
    EXPECT_EQ(0, memcmp(fresh.GetData(), after.GetData(), fresh.GetWidth() * fresh.GetHeight() * 3));
}

TEST_F(FrameTest, ResourcePageNeedsALessonAndAnAddress) {
    wxCommandEvent event;
    // The first call runs before the test sets a base name; the loop below then covers an empty
    // address file and one without a usable line.
    frame->OnResourcePage(event);
    EXPECT_EQ(Log().back(), "Failed to open resource page");
    TempDir dir;
    frame->m_baseName = dir.file("lesson");
    for (const char* content : {"", "no key here\r\n"}) {
        ClearLog();
        WriteFileBytes(dir.file("lesson-ScriptUrl.txt"), content);
        frame->OnResourcePage(event);
        // Comparing the whole log also shows that the failure is reported once, with no other line
        // beside it.
        EXPECT_EQ(Log(), std::vector<std::string>{"Failed to open resource page"}) << content;
    }
}

TEST_F(FrameTest, CommandLinePathIsLoggedFirst) {
    // The fixture has already called StartUp with an empty path, so the log is emptied before the
    // second call.
    ClearLog();
    TempDir dir;
    frame->StartUp(dir.file("missing.mp3"));
    // Taking the front of an empty vector is undefined, so an empty log must end the test here.
    ASSERT_FALSE(Log().empty());
    EXPECT_EQ(Log().front(), "command line param = " + dir.file("missing.mp3"));
}

TEST_F(FrameTest, CopyAndPasteKeysNeverReachTheBookmarkCommands) {
    // With no memo on show both bookmark commands log a line when they run, so any run shows.
    wxMenuItem* bookmark = frame->GetMenuBar()->FindItem(5032);
    ASSERT_NE(bookmark, nullptr);
    EXPECT_EQ(bookmark->GetItemLabel(), "&Bookmark");
    frame->Raise();
    // Focus goes to a button, not to a text control, which would take the copy and paste keys for
    // itself.
    frame->FindWindow(5027)->SetFocus();
    Pump(100);
    wxUIActionSimulator sim;
    sim.Char('c', wxMOD_CONTROL);
    sim.Char('v', wxMOD_CONTROL);
    // That something does not happen cannot be polled for, so the test waits a fixed time before
    // it looks.
    Pump(200);
    EXPECT_FALSE(Logged("title number, something wrong"));
    EXPECT_FALSE(Logged("not set bookmark."));
    // The menu's own keys still work from the same place.
    sim.Char(WXK_F7);
    EXPECT_TRUE(PumpUntil([&] { return Logged("latest memo : not found."); }, 2000));
}

TEST_F(FrameTest, MenuKeysReachTheirCommandsFromTheTypingArea) {
    // After a memo is shown the typing area has the focus; GTK's text view keeps F7 for itself.
    frame->Raise();
    frame->m_decttext->SetFocus();
    Pump(100);
    wxUIActionSimulator sim;
    sim.Char(WXK_F7);
    EXPECT_TRUE(PumpUntil([&] { return Logged("latest memo : not found."); }, 2000));

    // Every key, including one a later menu item brings, arrives once as its command.
    const int kFaster = wxID_HIGHEST + 1;
    // The item is added while the window is already up, and its id lies above the toolkit's own
    // range so that it cannot clash with a stock id.
    wxMenuItem* faster = frame->GetMenuBar()->GetMenu(1)->AppendCheckItem(kFaster, "&Faster\tCtrl+Up");
    std::vector<std::pair<int, int>> sent;  // id, checked
    auto* recorder = new wxEvtHandler;
    // A pushed handler sees events before the frame does. It does not skip them, so the frame's
    // own commands do not run and each press is only recorded.
    recorder->Bind(wxEVT_MENU, [&](wxCommandEvent& event) { sent.emplace_back(event.GetId(), event.GetInt()); });
    frame->PushEventHandler(recorder);
    // The last number is the event's integer: -1 for a plain item, 1 or 0 for the new state of a
    // check item. The final two rows press the same key twice, so the item goes on and then off
    // again.
    const struct {
        int key, modifiers, id, checked;
    } keys[] = {{WXK_F4, 0, ID_LATEST_ENTERED, -1}, {WXK_F5, 0, ID_CHECK_DICT, -1}, {WXK_F6, 0, ID_FLIP_SCRIPT, -1},
                {WXK_F7, 0, ID_LATEST_MEMO, -1},    {WXK_F8, 0, ID_PLAY, -1},        {WXK_F9, 0, ID_STOP, -1},
                {WXK_F10, 0, ID_PREV_MEMO, -1},     {WXK_F11, 0, ID_NEXT_MEMO, -1},  {WXK_F12, 0, ID_GOOD, -1},
                {WXK_UP, wxMOD_CONTROL, kFaster, 1}, {WXK_UP, wxMOD_CONTROL, kFaster, 0}};
    for (const auto& k : keys) {
        sent.clear();
        frame->m_decttext->SetFocus();
        sim.Char(k.key, k.modifiers);
        PumpUntil([&] { return !sent.empty(); }, 2000);
        // The wait above ends at the first event; this extra time lets a duplicate arrive, which
        // would make the list longer than the one expected pair.
        Pump(50);
        EXPECT_EQ(sent, (std::vector<std::pair<int, int>>{{k.id, k.checked}})) << k.key;
    }
    EXPECT_FALSE(faster->IsChecked());
    // Other keys still reach the typing area.
    frame->m_decttext->SetValue("");
    sent.clear();
    sim.Text("ab");
    Pump(100);
    EXPECT_EQ(frame->m_decttext->GetValue(), "ab");
    EXPECT_TRUE(sent.empty());
    // Removes the recorder and deletes it. This must come before the end of the test, since its
    // lambda refers to a local vector and the frame outlives that vector.
    frame->PopEventHandler(true);
}

TEST(CommandLineTest, OneArgumentNamesTheLessonByItsOwnBytes) {
    using Args = std::vector<std::string>;
    using Result = std::optional<std::string>;
    const std::string cp932 = "\x83\x8c\x83\x62\x83\x5a\x83\x93.wmo";  // not UTF-8
    // The first list holds the arguments as given, the second what the toolkit kept of them. A
    // lone file argument comes back with its given bytes: C3 A9 stays so even when the toolkit's
    // copy reads C3 83 C2 A9. With several given, the result is the kept one if exactly one was
    // kept, and nothing for none or two.
    const struct {
        Args given, kept;
        Result lesson;
    } cases[] = {
        {{}, {}, std::nullopt},
        {{"/a/lesson.wmo"}, {"/a/lesson.wmo"}, "/a/lesson.wmo"},
        // Dropped by the toolkit because it did not decode, or read as Latin-1 under the C locale.
        {{cp932}, {}, cp932},
        {{"caf\xc3\xa9.mp3"}, {"caf\xc3\x83\xc2\xa9.mp3"}, "caf\xc3\xa9.mp3"},
        {{"--sync"}, {}, std::nullopt},
        {{"a.mp3", "b.mp3"}, {"a.mp3", "b.mp3"}, std::nullopt},
        {{"a.mp3", cp932}, {"a.mp3"}, "a.mp3"},  // the toolkit's reading when it is all there is
        {{"--display", ":1", "a.mp3"}, {"a.mp3"}, "a.mp3"},
        {{"--display", ":1"}, {}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(LessonArgument(c.given, c.kept), c.lesson) << testing::PrintToString(c.given);
}

// A file dialog runs an event loop of its own; the end a signal asks for while it is up must come
// once the user has answered it, not be lost.
TEST(EndSignalsTest, ASignalDuringAModalDialogEndsTheMainLoopOnceTheDialogReturns) {
    EndOnTerminationSignals();
    bool answered = false, hung = false;
    wxDialog* dialog = nullptr;
    wxTimer watchdog;
    // Turns a lost signal into a failure after five seconds instead of a test that never ends. An
    // open dialog is closed first, because its own loop runs inside the main one.
    watchdog.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        hung = true;
        if (dialog && dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
        wxTheApp->ExitMainLoop();
    });
    // Queued so that the dialog opens from inside the running main loop, which is not started
    // until further down.
    wxTheApp->CallAfter([&] {
        wxDialog modal(nullptr, wxID_ANY, "question");
        dialog = &modal;
        wxTimer signal, answer;
        signal.Bind(wxEVT_TIMER, [](wxTimerEvent&) { ::raise(SIGTERM); });
        answer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            answered = true;
            modal.EndModal(wxID_CANCEL);
        });
        // The signal comes at 50 ms, while the dialog is up, and the answer at 300 ms. A dialog
        // cut short by the signal would therefore leave the answered flag false.
        signal.StartOnce(50);
        answer.StartOnce(300);
        modal.ShowModal();
        // The dialog lives on this lambda's stack, so the pointer is cleared before the watchdog
        // could use it after its end.
        dialog = nullptr;
    });
    watchdog.StartOnce(5000);
    wxTheApp->MainLoop();
    watchdog.Stop();
    EXPECT_TRUE(answered) << "the question was cut short";
    EXPECT_FALSE(hung) << "the end was lost";
    // The request is still on record after the loop has ended; the frame fixture clears it in
    // SetUp before it makes a window.
    EXPECT_TRUE(TerminationRequested());
    // Handlers belong to the whole process, so both the toolkit's and the system's are set back to
    // the default for whatever runs next.
    for (int signal : {SIGTERM, SIGINT}) {
        wxTheApp->SetSignalHandler(signal, reinterpret_cast<wxApp::SignalHandler>(SIG_DFL));
        ::signal(signal, SIG_DFL);
    }
}
