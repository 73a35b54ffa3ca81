/*
 * Runs work on a thread while a nested event loop keeps the window alive and a timer polls for the
 * end. The caller is blocked until the worker is joined, so work may refer to the caller's locals,
 * but it must watch stop to end early.
 */
#include "app/background_work.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/progdlg.h>
#include <wx/timer.h>

#include <atomic>
#include <system_error>
#include <thread>

#include "app/end_signals.h"

namespace {
int g_running = 0;  // GUI thread only
}  // namespace

bool RunInBackground(const std::function<void()>& work, const std::function<void()>& tick, int tickMs,
                     std::atomic<bool>& stop) {
    // Compared as a count, so a request made before this call does not stop the new work.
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
    ++g_running;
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
    --g_running;
    // Left until the worker has been joined, so the program does not close down under it.
    if (endingNow() && wxTheApp) wxTheApp->ExitMainLoop();
    return true;
}

bool BackgroundWorkRunning() { return g_running > 0; }

void ShowStopping(wxProgressDialog& dialog) {
    const wxString stopping = wxString::FromUTF8(" \u2013 stopping\u2026");
    // The check keeps repeated calls from adding the suffix twice.
    if (!dialog.GetTitle().EndsWith(stopping)) dialog.SetTitle(dialog.GetTitle() + stopping);
}
