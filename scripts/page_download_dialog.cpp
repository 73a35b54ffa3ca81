#include "scripts/page_download_dialog.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/progdlg.h>
#include <wx/timer.h>

#include <atomic>
#include <thread>

namespace {
constexpr int kPulseMs = 50;
}

PageFetch FetchPageWithProgress(wxWindow* parent, const std::string& url, const std::string& target,
                                const PageDownloadOptions& options, const std::string& caption,
                                const std::string& waiting) {
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
    bool downloaded = false;
    PageDownloadOptions withCancel = options;
    withCancel.cancel = &cancel;

    wxProgressDialog dialog(wxString::FromUTF8(caption.c_str()), wxString::FromUTF8(waiting.c_str()), 100,
                            parent, wxPD_APP_MODAL | wxPD_CAN_ABORT);
    std::thread worker([&] {
        downloaded = DownloadPage(url, target, withCancel);
        finished = true;
        wxWakeUpIdle();
    });

    // A loop of its own runs every event (paint, timers) while the download goes on; the timer
    // keeps the dialog moving and notices both the end and the Cancel button.
    wxGUIEventLoop loop;
    wxTimer pulse;
    pulse.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (finished) {
            if (loop.IsRunning()) loop.Exit();
            return;
        }
        if (!cancel && !dialog.Pulse()) {
            cancel = true;
            dialog.Hide();
        }
    });
    pulse.Start(kPulseMs);
    loop.Run();
    pulse.Stop();
    worker.join();

    if (cancel) return PageFetch::Cancelled;
    return downloaded ? PageFetch::Done : PageFetch::Failed;
}
