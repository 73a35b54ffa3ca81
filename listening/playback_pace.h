#pragma once
#include <wx/string.h>
#include <wx/timer.h>

#include "listening/dictation_drill.h"

// How fast ranges play and the dictation drill around them: the speed, the drill and the timer of
// its pauses, and how long the latest play sounds. The speed and the drill's repeats are kept
// between runs in the settings (`[Playback]`), where the pause factor is read too. The pause
// timer's events go to `owner` under `drillTimerId`.
class PlaybackPace {
public:
    PlaybackPace(wxEvtHandler* owner, int drillTimerId);

    // Reads what the settings remember.
    void Load();

    int SpeedPercent() const { return m_speedPercent; }
    // The speed step nearest to `percent`, remembered.
    void SetSpeed(int percent);
    int DrillRepeats() const { return m_drill.Repeats(); }
    // The choice nearest to `repeats`, remembered; takes effect at the next play the user asks for.
    void SetDrillRepeats(int repeats);

    // The user plays a range: a drill starts over.
    void BeginDrill() { m_drill.Begin(); }
    // The sound stops for anything but a drill's pause: no repeat follows.
    void EndDrill();
    bool DrillRunning() const { return m_drill.Running(); }
    // A range sounding for `soundMs` started.
    void Played(long soundMs) { m_soundMs = soundMs; }
    // The latest play has ended: true when the drill plays it again, after the pause its timer
    // now counts.
    bool PlayEnded();
    wxTimer& DrillTimer() { return m_drillTimer; }

    // What the status bar shows: " Speed 80 %", with ", drill 3 x" while a drill is chosen.
    wxString StatusText() const;

private:
    int m_speedPercent = 100;
    long m_soundMs = 0;
    DictationDrill m_drill;
    wxTimer m_drillTimer;
};
