#pragma once
#include <atomic>
#include <functional>

// Runs `work` on a thread of its own while a loop of the calling (GUI) thread runs every event,
// paints and timers included, so that the window stays alive; `tick` is called on the calling
// thread every `tickMs` until `work` has returned. Returns when it has; false, with nothing run,
// when no thread could be started.
// A termination signal that arrives meanwhile sets `stop`, so that the work gives up soon, and
// is passed on to the main loop once the work has returned: this loop would swallow it.
bool RunInBackground(const std::function<void()>& work, const std::function<void()>& tick, int tickMs,
                     std::atomic<bool>& stop);
