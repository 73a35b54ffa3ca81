#include <wx/config.h>

#include <iterator>

#include "app/frame.h"
#include "audio/playback_speed.h"

// The Speed menu: how fast every range plays, and the dictation drill. Both are remembered
// between runs.

namespace {
const char* const kSpeedKey = "Playback/Speed";
const char* const kDrillKey = "Playback/DrillRepeats";
const char* const kPauseFactorKey = "Playback/DrillPauseFactor";

int SpeedId(int percent) {
    for (size_t i = 0; i < std::size(kSpeedSteps); ++i)
        if (kSpeedSteps[i] == percent) return ID_SPEED_FIRST + static_cast<int>(i);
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
    for (int repeats : DictationDrill::kRepeatChoices)
        menu->AppendRadioItem(DrillId(repeats),
                              repeats == 0 ? wxString("Drill off") : wxString::Format("Drill: play %d times", repeats),
                              "Repeat each play with a pause to write");
    bar->Insert(2, menu, "&Speed");

    Bind(wxEVT_MENU, &MyFrame::OnSpeedChoice, this, ID_SPEED_FIRST, ID_SPEED_LAST);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { SetPlaybackSpeed(SlowerSpeed(m_speedPercent)); }, ID_SLOWER);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { SetPlaybackSpeed(FasterSpeed(m_speedPercent)); }, ID_FASTER);
    Bind(wxEVT_MENU, &MyFrame::OnDrillChoice, this, ID_DRILL_FIRST, ID_DRILL_LAST);
    m_drillTimer = new wxTimer(this, ID_DRILL_TIMER);
    Bind(wxEVT_TIMER, &MyFrame::OnDrillTimer, this, ID_DRILL_TIMER);

    wxConfigBase* config = wxConfigBase::Get();
    m_speedPercent = NearestSpeed(static_cast<int>(config->ReadLong(kSpeedKey, 100)));
    m_drill.SetRepeats(static_cast<int>(config->ReadLong(kDrillKey, 0)));
    m_drill.SetPauseFactor(config->ReadDouble(kPauseFactorKey, DictationDrill::kDefaultPauseFactor));
    ShowPlaybackStatus();
}

void MyFrame::SetPlaybackSpeed(int percent) {
    m_speedPercent = NearestSpeed(percent);
    wxConfigBase* config = wxConfigBase::Get();
    config->Write(kSpeedKey, static_cast<long>(m_speedPercent));
    config->Flush();
    ShowPlaybackStatus();
}

void MyFrame::SetDrillRepeats(int repeats) {
    m_drill.SetRepeats(repeats);
    wxConfigBase* config = wxConfigBase::Get();
    config->Write(kDrillKey, static_cast<long>(m_drill.Repeats()));
    config->Flush();
    ShowPlaybackStatus();
}

void MyFrame::ShowPlaybackStatus() {
    wxMenuBar* bar = GetMenuBar();
    if (bar) {
        bar->Check(SpeedId(m_speedPercent), true);
        bar->Check(DrillId(m_drill.Repeats()), true);
    }
    wxString text = wxString::Format(" Speed %d %%", m_speedPercent);
    if (m_drill.Repeats() > 0) text += wxString::Format(", drill %d x", m_drill.Repeats());
    SetStatusText(text, 2);
}

void MyFrame::OnSpeedChoice(wxCommandEvent& event) {
    SetPlaybackSpeed(kSpeedSteps[event.GetId() - ID_SPEED_FIRST]);
}

void MyFrame::OnDrillChoice(wxCommandEvent& event) {
    SetDrillRepeats(DictationDrill::kRepeatChoices[event.GetId() - ID_DRILL_FIRST]);
}
