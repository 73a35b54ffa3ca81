#include "app/frame.h"

#include "app/alloc_check.h"
#include "app/background_work.h"
#include "app/cp932.h"
#include "app/end_signals.h"
#include "app/logger.h"
#include "app/menu_keys.h"
#include "app/recent_lessons.h"
#include "app/sample_xpm.h"
#include "canvas/myCanvasPanel.h"
#include "download/download_process.h"
#include "audio/sound_device.h"
#include "platform/text_file.h"

#include <wx/statbox.h>

#include <algorithm>

namespace {
const char* const kSource = "main";

template <class T>
T* Made(T* pointer, const char* member) {
    return CheckAlloc(pointer, member, kSource);
}

const wxString kDeveloperPage = VARNEL_DEVELOPER_PAGE;
// At least 120 wide as the layout wants, wider where the toolkit's font needs more for the longest
// item: GTK cuts "over Prior High" and "over Prior Mid" to the same text at 120. The height is the
// toolkit's own (at 18 pixels GTK cuts the text off).
void FitChoiceToItems(wxChoice* choice) {
    choice->SetMinSize(wxSize(std::max(120, choice->GetBestSize().x), -1));
}
}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(MyFrame, wxFrame)
    EVT_MENU(wxID_EXIT, MyFrame::OnQuit)
    EVT_CLOSE(MyFrame::OnClose)
    EVT_MENU(ID_MAKE_LESSON, MyFrame::OnMakeLesson)
    EVT_MENU(wxID_ABOUT, MyFrame::OnAbout)
    EVT_MENU(ID_RESOURCE_PAGE, MyFrame::OnResourcePage)
    EVT_MENU(ID_DEVELOPER_PAGE, MyFrame::OnDeveloperPage)
    EVT_MENU(ID_PREV_MEMO, MyFrame::OnPrevMemo)
    EVT_MENU(ID_NEXT_MEMO, MyFrame::OnNextMemo)
    EVT_MENU(ID_GOTO, MyFrame::OnGoTo)
    EVT_MENU(ID_SEARCH, MyFrame::OnSearch)
    EVT_MENU(ID_LATEST_MEMO, MyFrame::OnLatestMemo)
    EVT_MENU(ID_LATEST_ENTERED, MyFrame::OnLatestEntered)
    EVT_BUTTON(ID_BTN_LEFT, MyFrame::OnPrevMemo)
    EVT_BUTTON(ID_BTN_RIGTH, MyFrame::OnNextMemo)
    EVT_BUTTON(ID_BTN_SCRIPT_FLIP, MyFrame::OnFlipScript)
    EVT_SIZE(MyFrame::OnSize)
    EVT_BUTTON(ID_BTN_READ, MyFrame::OnOpen)
    EVT_BUTTON(ID_BTN_STOP_SOUND, MyFrame::OnStopSoundButton)
    EVT_MENU(ID_FLIP_SCRIPT, MyFrame::OnFlipScript)
    EVT_MENU_RANGE(5030, 5031, MyFrame::OnEmptyCommand)
    EVT_MENU(ID_SET_BOOKMARK, MyFrame::OnSetBookmark)
    EVT_MENU(ID_GOTO_BOOKMARK, MyFrame::OnGoToBookmark)
    EVT_MENU(ID_PLAY, MyFrame::OnPlay)
    EVT_MENU(ID_STOP, MyFrame::OnStop)
    EVT_COMMAND_RANGE(5036, 5050, wxEVT_BUTTON, MyFrame::OnEmptyCommand)
    EVT_BUTTON(5052, MyFrame::OnEmptyCommand)
    EVT_BUTTON(5055, MyFrame::OnEmptyCommand)
    EVT_COMMAND_RANGE(5057, 5061, wxEVT_BUTTON, MyFrame::OnEmptyCommand)
    EVT_BUTTON(ID_BTN_RRIGTH, MyFrame::OnPlay)
    EVT_BUTTON(ID_BTN_LLEFT, MyFrame::OnStop)
    EVT_COMMAND_SCROLL(ID_SCROLL_UNUSED, MyFrame::OnEmptyScroll)
    EVT_UPDATE_UI(ID_UPDATE_UI_UNUSED, MyFrame::OnEmptyUpdateUI)
    EVT_MENU_RANGE(5063, 5065, MyFrame::OnEmptyCommand)
    EVT_TIMER(ID_REFRESH_TIMER, MyFrame::OnRefreshTimer)
    EVT_TIMER(ID_STREAM_PLAY_TIMER, MyFrame::OnStreamPlayTimer)
    EVT_BUTTON(ID_BTN_DECT_CHECK, MyFrame::OnCheckDict)
    EVT_BUTTON(ID_BTN_DECT_GOOD, MyFrame::OnGood)
    EVT_MENU(ID_CHECK_DICT, MyFrame::OnCheckDict)
    EVT_MENU(ID_GOOD, MyFrame::OnGood)
    EVT_TIMER(ID_MP3_DOWNLOAD_TIMER, MyFrame::OnMp3DownloadTimer)
    EVT_TIMER(ID_IMG_DOWNLOAD_TIMER, MyFrame::OnImgDownloadTimer)
    EVT_CHOICE(ID_PRIOR_LIMIT, MyFrame::OnPriorLimit)
    EVT_CHOICE(ID_PRIOR_CHOICE, MyFrame::OnPriorChoice)
wxEND_EVENT_TABLE()
// clang-format on

MyFrame::MyFrame(const wxString& title)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE) {
    m_questions = std::make_unique<DialogQuestions>(this);
    m_sound = CreateDefaultSoundDevice();

    SetIcon(wxIcon(sample_xpm));

    m_refreshTimerStreamPlay = Made(new (std::nothrow) wxTimer(this, ID_STREAM_PLAY_TIMER), "m_refreshTimerStreamPlay");
    m_refreshTimer = Made(new (std::nothrow) wxTimer(this, ID_REFRESH_TIMER), "m_refreshTimer");
    m_mp3downloadTimer = Made(new (std::nothrow) wxTimer(this, ID_MP3_DOWNLOAD_TIMER), "m_mp3downloadTimer");
    m_imgdownloadTimer = Made(new (std::nothrow) wxTimer(this, ID_IMG_DOWNLOAD_TIMER), "m_imgdownloadTimer");

    BuildControls();
    wxMenuBar* bar = BuildMenus();
    BuildStatusBar();
    InstallSpeedMenu(bar);
    BindWordCommands();

    // Fit only now that the menu bar and the status bar take their room, so that the canvas gets
    // its full 600 x 300 and the frame cannot be made smaller than what shows everything.
    m_sizerFrame->Fit(this);
    m_sizerFrame->SetSizeHints(this);
    SetStatusText(" varnel reader . " + kDeveloperPage + " ", 1);
}

// The panel's rows, top to bottom: open and memo position beside the log, the navigation and play
// buttons, the script area, the dictation row, the typing area and the canvas.
void MyFrame::BuildControls() {
    m_sizerFrame = Made(new (std::nothrow) wxBoxSizer(wxVERTICAL), "m_sizerFrame");
    m_sizerFrame->SetMinSize(600, 540);

    m_panel = Made(new (std::nothrow) wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL),
                   "m_panel");

    // Top row: "&MainPanel" (open, memo position) beside "&LogPanel".
    wxBoxSizer* sizerParaBtn = Made(new (std::nothrow) wxBoxSizer(wxHORIZONTAL), "sizerParaBtn");
    auto* mainBox = new wxStaticBoxSizer(new wxStaticBox(m_panel, wxID_ANY, "&MainPanel"), wxVERTICAL);
    wxButton* btnRead = Made(new (std::nothrow) wxButton(m_panel, ID_BTN_READ, "open"), "btnRead");
    btnRead->SetMinSize(wxSize(120, 35));
    mainBox->Add(btnRead, 0, wxEXPAND);
    m_memopostext = Made(new (std::nothrow) wxTextCtrl(m_panel, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                                                       wxTE_READONLY | wxTE_CENTRE),
                         "m_memopostext");
    mainBox->Add(m_memopostext, 0, wxEXPAND);
    sizerParaBtn->Add(mainBox, 0);

    // Navigation and playback buttons.
    wxBoxSizer* sizerCtrlBtns = Made(new (std::nothrow) wxBoxSizer(wxHORIZONTAL), "sizerCtrlBtns");
    struct ButtonSpec {
        int id;
        const char* label;
        const char* member;
    };
    const ButtonSpec navigation[] = {{ID_BTN_LEFT, "<", "btnLeft"},
                                     {ID_BTN_LLEFT, "| |", "btnLLeft"},
                                     {ID_BTN_RRIGTH, "|>", "btnRRigth"},
                                     {ID_BTN_RIGTH, ">", "btnRigth"},
                                     {ID_BTN_SCRIPT_FLIP, "FlipScript", "btnScriptFlip"}};
    for (const ButtonSpec& spec : navigation) {
        wxButton* button = Made(new (std::nothrow) wxButton(m_panel, spec.id, spec.label), spec.member);
        button->SetMinSize(wxSize(120, 20));
        sizerCtrlBtns->Add(button, 0, wxEXPAND);
    }

    // Listening mode, priority limit, check, good, priority of the memo on show.
    wxBoxSizer* sizerCtrlDectBtns = Made(new (std::nothrow) wxBoxSizer(wxHORIZONTAL), "sizerCtrlDectBtns");
    const wxString modes[] = {"dictation", "hearing"};
    m_hearingOrDictChoice = Made(new (std::nothrow) wxChoice(m_panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, 2, modes),
                                 "m_hearingOrDictChoice");
    m_hearingOrDictChoice->SetSelection(0);
    FitChoiceToItems(m_hearingOrDictChoice);
    sizerCtrlDectBtns->Add(m_hearingOrDictChoice, 0, wxEXPAND);
    const wxString limits[] = {"over Prior High", "over Prior Mid", "all"};
    m_priorlimit = Made(new (std::nothrow) wxChoice(m_panel, ID_PRIOR_LIMIT, wxDefaultPosition, wxDefaultSize, 3, limits),
                        "m_priorlimit");
    m_priorlimit->SetSelection(0);
    FitChoiceToItems(m_priorlimit);
    sizerCtrlDectBtns->Add(m_priorlimit, 0, wxEXPAND);
    wxButton* btnDectCheck = Made(new (std::nothrow) wxButton(m_panel, ID_BTN_DECT_CHECK, "check dict"), "btnDectCheck");
    btnDectCheck->SetMinSize(wxSize(120, 20));
    sizerCtrlDectBtns->Add(btnDectCheck, 0, wxEXPAND);
    wxButton* btnDectGood = Made(new (std::nothrow) wxButton(m_panel, ID_BTN_DECT_GOOD, "good"), "btnDectGood");
    btnDectGood->SetMinSize(wxSize(120, 20));
    sizerCtrlDectBtns->Add(btnDectGood, 0, wxEXPAND);
    const wxString priorities[] = {"Prior High", "Prior Mid", "Prior Low"};
    m_priorChoice = Made(new (std::nothrow) wxChoice(m_panel, ID_PRIOR_CHOICE, wxDefaultPosition, wxDefaultSize, 3, priorities),
                         "m_priorChoice");
    m_priorChoice->SetSelection(0);
    FitChoiceToItems(m_priorChoice);
    sizerCtrlDectBtns->Add(m_priorChoice, 0, wxEXPAND);

    m_postext = Made(new (std::nothrow) wxTextCtrl(m_panel, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                                                   wxTE_MULTILINE | wxTE_READONLY | wxTE_CENTRE),
                     "m_postext");

    auto* logBox = new wxStaticBoxSizer(new wxStaticBox(m_panel, wxID_ANY, "&LogPanel"), wxVERTICAL);
    m_lboxLog = Made(new (std::nothrow) wxListBox(m_panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0),
                     "m_lboxLog");
    m_lboxLog->SetMinSize(wxSize(465, 50));
    logBox->Add(m_lboxLog, 1, wxEXPAND);
    sizerParaBtn->Add(logBox, 0);

    m_logTarget = Made(new (std::nothrow) LboxLogger(m_lboxLog, wxLog::GetActiveTarget()), "m_logTarget");
    wxLog::SetActiveTarget(m_logTarget);

    m_canvasPanelUp = Made(new (std::nothrow) myCanvasPanel(m_panel, this), "m_canvasPanelUp");
    m_canvasPanelUp->SetMinSize(wxSize(600, 300));
    m_canvasPanelUp->SetMaxSize(wxSize(600, 300));

    m_decttext = Made(new (std::nothrow) wxTextCtrl(m_panel, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                                                    wxTE_MULTILINE | wxTE_CENTRE),
                      "m_decttext");

    m_sizerFrame->Add(sizerParaBtn, 0, wxEXPAND);
    m_sizerFrame->Add(sizerCtrlBtns, 0, wxEXPAND);
    m_sizerFrame->Add(m_postext, 0, wxEXPAND);
    m_sizerFrame->Add(sizerCtrlDectBtns, 0, wxEXPAND);
    m_sizerFrame->Add(m_decttext, 0, wxEXPAND);
    m_sizerFrame->Add(m_canvasPanelUp, 0);
    m_sizerFrame->Layout();
    m_panel->SetSizer(m_sizerFrame);
}

namespace {

// The bar's menus and their items in order; the Speed menu, made from the speed steps, goes in
// after Memo. A null label is a separator.
struct MenuItemRow {
    int menu;
    int id;
    const char* label;
    const char* help;
};
const char* const kMenuTitles[] = {"&File", "&Memo", "WebPage", "&Help"};
const MenuItemRow kMenuRows[] = {
    {0, ID_MAKE_LESSON, "&Make lesson from recording\u2026\tCtrl+M",
     "Make a lesson from an MP3 recording, with its transcript if you have one"},
    {0, wxID_SEPARATOR, nullptr, nullptr},
    {0, wxID_EXIT, "&Quit", "Quit this program"},
    {1, ID_SET_BOOKMARK, "&Bookmark", "Bookmark"},
    {1, ID_GOTO_BOOKMARK, "&GoToBookmark", "Go To Bookmark"},
    {1, ID_GOTO, "&GoTo", "Go To"},
    {1, ID_SEARCH, "&Search", "Search"},
    {1, ID_LATEST_ENTERED, "&LatestEntered\tF4", "Latest Entered"},
    {1, ID_CHECK_DICT, "&CheckDict\tF5", "Dectiation Check"},
    {1, ID_FLIP_SCRIPT, "&FlipScript\tF6", "Flip Script"},
    {1, ID_LATEST_MEMO, "&LatestMemo\tF7", "Latest Memo"},
    {1, ID_PLAY, "&Play\tF8", "Play sound"},
    {1, ID_STOP, "&Stop\tF9", "Stop sound"},
    {1, ID_PREV_MEMO, "&PrevMemo\tF10", "Prev Memo"},
    {1, ID_NEXT_MEMO, "&NextMemo\tF11", "Next Memo"},
    {1, ID_GOOD, "&Good\tF12", "Check Ok"},
    {2, ID_RESOURCE_PAGE, "Open resource page", "Open resource page"},
    {2, ID_DEVELOPER_PAGE, "Open developer's page", "Open developer's page"},
    {3, wxID_ABOUT, "&About", "Show about dialog"},
};

}  // namespace

wxMenuBar* MyFrame::BuildMenus() {
    auto* bar = new wxMenuBar;
    for (const char* title : kMenuTitles) bar->Append(new wxMenu, title);
    for (const MenuItemRow& row : kMenuRows) {
        wxMenu* menu = bar->GetMenu(static_cast<size_t>(row.menu));
        if (!row.label)
            menu->AppendSeparator();
        else
            menu->Append(row.id, wxString::FromUTF8(row.label), row.help);
    }
    m_recentLessons = std::make_unique<RecentLessons>(this, bar->GetMenu(0), [this](const wxString& path) {
        StopSound();
        m_soundPath = ToPath(path);
        OpenLesson();
    });
    SetMenuBar(bar);
    DropStockKeysOfBookmarkCommands(bar);
    RouteMenuKeysFromEveryControl(this);
    return bar;
}

void MyFrame::BuildStatusBar() {
    CreateStatusBar(3);
    // The address must be readable: give the second field most of the width. The third shows
    // the playback speed.
    const int widths[] = {-1, -3, 170};
    SetStatusWidths(3, widths);
}

MyFrame::~MyFrame() {
    // A timer that fires after the frame is gone would call into a dead window.
    for (wxTimer** timer :
         {&m_refreshTimer, &m_refreshTimerStreamPlay, &m_mp3downloadTimer, &m_imgdownloadTimer}) {
        if (*timer) (*timer)->Stop();
        delete *timer;
        *timer = nullptr;
    }
    AbandonDownloads(this);
    // Nothing may reach the log list once it is gone: put the previous log target back first.
    // A frame that outlives the event loop (the reader ended by a signal) finds its target
    // already replaced and deleted by the toolkit's clean-up.
    if (m_logTarget && wxLog::GetActiveTarget() == m_logTarget) {
        wxLog::SetActiveTarget(m_logTarget->previous());
        delete m_logTarget;
    }
    m_logTarget = nullptr;
    if (m_sound) {
        m_sound->Stop();
        m_sound->Close();
    }
}

void MyFrame::StartUp(const wxString& path) {
    if (m_canvasPanelUp) m_canvasPanelUp->ClearPicture();
    if (m_postext) {
        m_postext->Clear();
        m_postext->AppendText(" --- script area ( push F12 ) ---- ");
    }
    if (m_decttext) {
        m_decttext->Clear();
        m_decttext->AppendText(" --- typing area for dictation ---- ");
    }
    if (!path.empty()) {
        wxLogMessage("command line param = %s", path);
        m_soundPath = ToPath(path);
        OpenLesson();
    }
}

MessageSink MyFrame::LogSink() {
    return [](const std::string& text) {
        // A message may carry a path that is not UTF-8; it must not blank the whole line.
        wxString line = wxString::FromUTF8(text.c_str());
        if (line.empty()) line = FromPath(text);
        wxLogMessage("%s", line);
    };
}

void MyFrame::SetQuestions(std::unique_ptr<UserQuestions> questions) { m_questions = std::move(questions); }

void MyFrame::SetSoundDevice(std::unique_ptr<SoundDevice> device) {
    if (m_sound) m_sound->Close();
    m_sound = std::move(device);
}

void MyFrame::OnQuit(wxCommandEvent&) {
    StopSound();
    wxMilliSleep(200);
    Close(true);
}

void MyFrame::OnClose(wxCloseEvent& event) {
    // Work behind a progress dialog runs in an event loop below this handler, the dialog on its
    // caller's stack: destroying the window now would pull both from under it. The work is asked
    // to stop instead, and the reader ends once it has returned.
    if (BackgroundWorkRunning()) {
        if (!TerminationRequested()) wxLogMessage("still stopping the work in progress; the reader ends when it has stopped");
        EndTheReader();
        if (event.CanVeto()) event.Veto();
        return;
    }
    event.Skip();
}

void MyFrame::OnAbout(wxCommandEvent&) {
    wxMessageBox(wxString::Format("Welcome to Varnel reader Ver. 2.21 ! \n\nThis is the application of wideband "
                                  "phase restoration.\nrunning under %s.",
                                  wxGetOsDescription()),
                 "About Dudad Ivozizazade razu rudevizu rorir udivavuzuzi", wxOK | wxICON_INFORMATION, this);
}

void MyFrame::OnResourcePage(wxCommandEvent&) {
    if (m_baseName.empty()) {
        wxLogMessage("Failed to open resource page");
        return;
    }
    TextLineReader reader(m_baseName + "-ScriptUrl.txt");
    std::string line;
    if (!reader.isOpen() || !reader.readLine(line, 1000)) {
        wxLogMessage("Failed to open resource page");
        return;
    }
    // Any key will do: the address follows the first "]=".
    std::string url;
    if (!ValueAfterTag(line, "]=", url)) {
        wxLogMessage("Failed to open resource page");
        return;
    }
    wxString address = FromCp932(url);
    if (!wxLaunchDefaultBrowser(address)) wxLogMessage("Failed to open URL \"%s\"", address);
}

void MyFrame::OnDeveloperPage(wxCommandEvent&) {
    if (!wxLaunchDefaultBrowser(kDeveloperPage)) wxLogMessage("Failed to open URL \"%s\"", kDeveloperPage);
}

void MyFrame::OnSize(wxSizeEvent&) {
    if (m_panel) m_panel->SetSize(GetClientSize());
}

void MyFrame::OnEmptyCommand(wxCommandEvent&) {}
void MyFrame::OnEmptyScroll(wxScrollEvent&) {}
void MyFrame::OnEmptyUpdateUI(wxUpdateUIEvent&) {}

void MyFrame::OnStopSoundButton(wxCommandEvent&) { StopSound(); }
