#include "app/end_signals.h"

#include <wx/app.h>

#include <csignal>

#include "download/download_process.h"

namespace {
int g_terminationRequests = 0;

void OnTerminationSignal(int) {
    ++g_terminationRequests;
    EndAllDownloads();
    if (wxTheApp) wxTheApp->ExitMainLoop();
}
}  // namespace

void EndOnTerminationSignals() {
    if (!wxTheApp) return;
    for (int signal : {SIGTERM, SIGINT}) wxTheApp->SetSignalHandler(signal, OnTerminationSignal);
}

bool TerminationRequested() { return g_terminationRequests > 0; }

int TerminationRequests() { return g_terminationRequests; }
