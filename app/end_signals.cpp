#include "app/end_signals.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/timer.h>

#include <csignal>

#include "download/download_process.h"

namespace {
int g_terminationRequests = 0;

// The toolkit ends its main loop only while that loop is the active one: a signal that comes
// while a nested loop runs (a file dialog, a job behind a progress dialog) would be lost. This
// asks again as soon as the nested loop has returned.
class MainLoopEnder : public wxTimer {
public:
    void Notify() override {
        wxEventLoopBase* mainLoop = wxTheApp ? wxTheApp->GetMainLoop() : nullptr;
        if (!mainLoop) {
            Stop();
        } else if (mainLoop->IsRunning()) {
            Stop();
            wxTheApp->ExitMainLoop();
        }
    }
};

void OnTerminationSignal(int) { EndTheReader(); }
}  // namespace

void EndTheReader() {
    ++g_terminationRequests;
    EndAllDownloads();
    if (!wxTheApp) return;
    wxEventLoopBase* mainLoop = wxTheApp->GetMainLoop();
    if (!mainLoop || mainLoop->IsRunning()) {
        // No main loop yet: the start sees the request and ends itself.
        wxTheApp->ExitMainLoop();
        return;
    }
    static MainLoopEnder* ender = new MainLoopEnder;
    ender->Start(50);
}

void EndOnTerminationSignals() {
    if (!wxTheApp) return;
    for (int signal : {SIGTERM, SIGINT}) wxTheApp->SetSignalHandler(signal, OnTerminationSignal);
}

bool TerminationRequested() { return g_terminationRequests > 0; }

int TerminationRequests() { return g_terminationRequests; }

void ForgetTerminationRequests() { g_terminationRequests = 0; }
