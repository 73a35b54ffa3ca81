#pragma once
#include <atomic>
#include <functional>

class wxProgressDialog;

// Runs `work` on a thread of its own while a loop of the calling (GUI) thread runs every event,
// paints and timers included, so that the window stays alive; `tick` is called on the calling
// thread every `tickMs` until `work` has returned. Returns when it has; false, with nothing run,
// when no thread could be started.
// A termination signal that arrives meanwhile sets `stop`, so that the work gives up soon, and
// is passed on to the main loop once the work has returned: this loop would swallow it.
// The caller's progress dialog, on the caller's stack, must keep the window disabled until then:
// nothing may start a second job inside this one, nor destroy the window under this loop.
bool RunInBackground(const std::function<void()>& work, const std::function<void()>& tick, int tickMs,
                     std::atomic<bool>& stop);

// Whether RunInBackground is running work right now (its loop is below the caller).
bool BackgroundWorkRunning();

// After Cancel: the dialog stays up, its Cancel button off, saying that the work is stopping,
// until the work has returned. Hiding it would give the window back while the work still runs.
void ShowStopping(wxProgressDialog& dialog);
