/*
 * Holds the playing speed and the drill, writes each change made through the setters to the
 * configuration, and times the pause between a drill's plays. When a play ends, m_drill decides
 * whether another follows; if so, the timer's event starts it.
 */
#include "listening/playback_pace.h"

#include <wx/config.h>

#include "audio/playback_speed.h"

namespace {
const char* const kSpeedKey = "Playback/Speed";
const char* const kDrillKey = "Playback/DrillRepeats";
const char* const kPauseFactorKey = "Playback/DrillPauseFactor";

void Remember(const char* key, long value) {
    wxConfigBase* config = wxConfigBase::Get();
    config->Write(key, value);
    // Flushed at once, so the setting does not depend on an orderly exit.
    config->Flush();
}
}  // namespace

PlaybackPace::PlaybackPace(wxEvtHandler* owner, int drillTimerId) : m_drillTimer(owner, drillTimerId) {}

void PlaybackPace::Load() {
    wxConfigBase* config = wxConfigBase::Get();
    m_speedPercent = NearestSpeed(static_cast<int>(config->ReadLong(kSpeedKey, 100)));
    m_drill.SetRepeats(static_cast<int>(config->ReadLong(kDrillKey, 0)));
    m_drill.SetPauseFactor(config->ReadDouble(kPauseFactorKey, DictationDrill::kDefaultPauseFactor));
}

void PlaybackPace::SetSpeed(int percent) {
    m_speedPercent = NearestSpeed(percent);
    // Stores the speed NearestSpeed settled on, not the one asked for.
    Remember(kSpeedKey, m_speedPercent);
}

void PlaybackPace::SetDrillRepeats(int repeats) {
    m_drill.SetRepeats(repeats);
    Remember(kDrillKey, m_drill.Repeats());
}

void PlaybackPace::EndDrill() {
    m_drill.Cancel();
    // A pause still running would otherwise start a play after the stop.
    m_drillTimer.Stop();
}

bool PlaybackPace::PlayEnded() {
    long pauseMs = 0;
    if (!m_drill.PlayEnded(m_soundMs, pauseMs)) return false;
    // One shot: each pause leads to a single repeat.
    m_drillTimer.StartOnce(static_cast<int>(pauseMs));
    return true;
}

wxString PlaybackPace::StatusText() const {
    wxString text = wxString::Format(" Speed %d %%", m_speedPercent);
    if (m_drill.Repeats() > 0) text += wxString::Format(", drill %d x", m_drill.Repeats());
    return text;
}
