#include "app/end_signals.h"

#include <wx/app.h>

#include <csignal>

#include "download/download_process.h"

namespace {
bool g_terminationRequested = false;

void OnTerminationSignal(int) {
    g_terminationRequested = true;
    EndAllDownloads();
    if (wxTheApp) wxTheApp->ExitMainLoop();
}
}  // namespace

void EndOnTerminationSignals() {
    if (!wxTheApp) return;
    for (int signal : {SIGTERM, SIGINT}) wxTheApp->SetSignalHandler(signal, OnTerminationSignal);
}

bool TerminationRequested() { return g_terminationRequested; }
