#include "app/background_work.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/timer.h>

#include <atomic>
#include <system_error>
#include <thread>

#include "app/end_signals.h"

bool RunInBackground(const std::function<void()>& work, const std::function<void()>& tick, int tickMs,
                     std::atomic<bool>& stop) {
    const int requestsBefore = TerminationRequests();
    const auto endingNow = [&] { return TerminationRequests() != requestsBefore; };
    std::atomic<bool> finished{false};
    std::thread worker;
    try {
        worker = std::thread([&] {
            work();
            finished = true;
            wxWakeUpIdle();
        });
    } catch (const std::system_error&) {
        return false;
    }
    wxGUIEventLoop loop;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (finished) {
            if (loop.IsRunning()) loop.Exit();
            return;
        }
        if (endingNow())
            stop = true;
        else
            tick();
    });
    timer.Start(tickMs);
    loop.Run();
    timer.Stop();
    worker.join();
    if (endingNow() && wxTheApp) wxTheApp->ExitMainLoop();
    return true;
}
