#pragma once
#include <wx/timer.h>

#include <algorithm>
#include <map>
#include <vector>

#include "tests/support/fake_audio_sink.h"

// Runs the window's timers on a clock of the test's own, so that a play, its cursor, its end and
// a drill's pauses take no real time: Advance() fires each running timer whenever its interval
// has passed on that clock (a one-shot timer once), in order, and lets a fake sound output take
// as much sound. The event loop must not run meanwhile, or the real timers fire as well.
//
// A timer counts from when the clock first sees it running: call Restart() after anything the test
// does that starts or restarts timers, as a play does.
class VirtualClock {
public:
    explicit VirtualClock(std::vector<wxTimer*> timers, FakeAudioSink* sink = nullptr)
        : m_timers(std::move(timers)), m_sink(sink) {}

    void Restart() {
        m_due.clear();
        Look();
    }

    void Advance(long ms) {
        const long target = m_now + ms;
        for (;;) {
            Look();
            wxTimer* next = nullptr;
            for (const auto& [timer, due] : m_due)
                if (due <= target && (!next || due < m_due[next])) next = timer;
            if (!next) break;
            MoveTo(m_due[next]);
            if (next->IsOneShot()) {
                next->Stop();
                m_due.erase(next);
            } else {
                m_due[next] += next->GetInterval();
            }
            next->Notify();
        }
        MoveTo(target);
    }

    long Now() const { return m_now; }

private:
    // Timers started since the last look count from now; stopped ones are forgotten.
    void Look() {
        for (wxTimer* timer : m_timers) {
            if (!timer->IsRunning()) m_due.erase(timer);
            else if (!m_due.count(timer)) m_due[timer] = m_now + timer->GetInterval();
        }
    }
    void MoveTo(long when) {
        if (m_sink && when > m_now) m_sink->Advance(when - m_now);
        m_now = std::max(m_now, when);
    }

    std::vector<wxTimer*> m_timers;
    FakeAudioSink* m_sink;
    std::map<wxTimer*, long> m_due;
    long m_now = 0;
};
