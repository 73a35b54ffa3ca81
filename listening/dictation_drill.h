#pragma once

// Plays a range again and again with a pause to write after each play: the dictation drill. Off,
// or 2, 3 or 5 plays in all; the pause lasts as long as the play took times a factor, at least a
// second. The frame calls Begin() when the user plays a range, PlayEnded() when its end-of-play
// timer fires, and Cancel() whenever the sound is stopped for anything else.
class DictationDrill {
public:
    static constexpr int kRepeatChoices[] = {0, 2, 3, 5};  // 0 is off
    static constexpr double kDefaultPauseFactor = 1.0;
    static constexpr long kMinPauseMs = 1000;

    // The choice nearest to `repeats`; takes effect at the next Begin().
    void SetRepeats(int repeats);
    int Repeats() const { return m_repeats; }
    // Not below 0; a stored setting may be anything.
    void SetPauseFactor(double factor);
    double PauseFactor() const { return m_pauseFactor; }

    void Begin();
    void Cancel() { m_playsLeft = 0; }
    bool Running() const { return m_playsLeft > 0; }
    // A play that sounded for `soundMs` has ended: true when another follows after `pauseMs`.
    bool PlayEnded(long soundMs, long& pauseMs);

    static long PauseMs(long soundMs, double factor);

private:
    int m_repeats = 0;
    double m_pauseFactor = kDefaultPauseFactor;
    int m_playsLeft = 0;  // counting the one sounding now
};
