/*
 * Turns menu choices into changes of m_pace and then shows what the pace holds. Each radio item's
 * id is an offset into a table of speeds or repeat counts, so the handlers recover the value by
 * subtraction and ShowPlaybackStatus finds the item by the reverse search. A new speed reaches the
 * device with the next PlaySelection, a drill's repeat included.
 */
#include <iterator>

#include "app/frame.h"
#include "audio/playback_speed.h"

// The Speed menu: how fast every range plays, and the dictation drill. The pace keeps both and
// remembers them between runs; the menu and the status bar show them.

namespace {
int SpeedId(int percent) {
    for (size_t i = 0; i < std::size(kSpeedSteps); ++i)
        if (kSpeedSteps[i] == percent) return ID_SPEED_FIRST + static_cast<int>(i);
    // A value missing from the table maps to the first item, so Check gets an id from the menu.
    return ID_SPEED_FIRST;
}

int DrillId(int repeats) {
    for (size_t i = 0; i < std::size(DictationDrill::kRepeatChoices); ++i)
        if (DictationDrill::kRepeatChoices[i] == repeats) return ID_DRILL_FIRST + static_cast<int>(i);
    return ID_DRILL_FIRST;
}
}  // namespace

void MyFrame::InstallSpeedMenu(wxMenuBar* bar) {
    auto* menu = new wxMenu;
    for (int percent : kSpeedSteps)
        menu->AppendRadioItem(SpeedId(percent), wxString::Format("%d %%", percent),
                              wxString::Format("Play at %d %% of normal speed", percent));
    menu->AppendSeparator();
    menu->Append(ID_SLOWER, "S&lower\tCtrl+Down", "Play one step slower");
    menu->Append(ID_FASTER, "&Faster\tCtrl+Up", "Play one step faster");
    menu->AppendSeparator();
    // Adjacent radio items form one group; the plain items between keep the drill's check apart
    // from the speed's.
    for (int repeats : DictationDrill::kRepeatChoices)
        menu->AppendRadioItem(DrillId(repeats),
                              repeats == 0 ? wxString("Drill off") : wxString::Format("Drill: play %d times", repeats),
                              "Repeat each play with a pause to write");
    // The bar must already hold two menus, and it takes ownership of this one.
    bar->Insert(2, menu, "&Speed");

    auto setSpeed = [this](int percent) {
        m_pace.SetSpeed(percent);
        ShowPlaybackStatus();
    };
    // The index is unchecked: the bound id range must not outgrow kSpeedSteps.
    Bind(wxEVT_MENU, [setSpeed](wxCommandEvent& e) { setSpeed(kSpeedSteps[e.GetId() - ID_SPEED_FIRST]); },
         ID_SPEED_FIRST, ID_SPEED_LAST);
    Bind(wxEVT_MENU, [this, setSpeed](wxCommandEvent&) { setSpeed(SlowerSpeed(m_pace.SpeedPercent())); }, ID_SLOWER);
    Bind(wxEVT_MENU, [this, setSpeed](wxCommandEvent&) { setSpeed(FasterSpeed(m_pace.SpeedPercent())); }, ID_FASTER);
    Bind(wxEVT_MENU,
         [this](wxCommandEvent& e) {
             m_pace.SetDrillRepeats(DictationDrill::kRepeatChoices[e.GetId() - ID_DRILL_FIRST]);
             ShowPlaybackStatus();
         },
         ID_DRILL_FIRST, ID_DRILL_LAST);
    Bind(wxEVT_TIMER, &MyFrame::OnDrillTimer, this, ID_DRILL_TIMER);

    m_pace.Load();
    ShowPlaybackStatus();
}

void MyFrame::ShowPlaybackStatus() {
    wxMenuBar* bar = GetMenuBar();
    // GetMenuBar gives null until a bar is attached. Check sends no menu event, so the handlers
    // are not entered again.
    if (bar) {
        bar->Check(SpeedId(m_pace.SpeedPercent()), true);
        bar->Check(DrillId(m_pace.DrillRepeats()), true);
    }
    SetStatusText(m_pace.StatusText(), 2);
}
