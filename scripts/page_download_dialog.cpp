/*
 * Runs one page download in the background while a modal progress dialog stays alive in front of
 * the user. The worker fills `downloaded`, the pulse callback raises the shared cancel flag, and
 * the result is worked out from both once RunInBackground has returned.
 */
#include "scripts/page_download_dialog.h"

#include <wx/progdlg.h>

#include <atomic>

#include "app/background_work.h"

namespace {
constexpr int kPulseMs = 50;
}

PageFetch FetchPageWithProgress(wxWindow* parent, const std::string& url, const std::string& target,
                                const PageDownloadOptions& options, const std::string& caption,
                                const std::string& waiting) {
    std::atomic<bool> cancel{false};
    bool downloaded = false;
    // The caller's options are const, so a copy carries the address of the local flag.
    PageDownloadOptions withCancel = options;
    withCancel.cancel = &cancel;

    wxProgressDialog dialog(wxString::FromUTF8(caption.c_str()), wxString::FromUTF8(waiting.c_str()), 100,
                            parent, wxPD_APP_MODAL | wxPD_CAN_ABORT);
    // The pulse keeps the dialog moving and notices the Cancel button.
    const bool ran = RunInBackground([&] { downloaded = DownloadPage(url, target, withCancel); },
                                     [&] {
                                         // Once the flag is set, Pulse is no longer called, so
                                         // ShowStopping runs a single time.
                                         if (!cancel && !dialog.Pulse()) {
                                             cancel = true;
                                             ShowStopping(dialog);
                                         }
                                     },
                                     kPulseMs, cancel);
    // Tested first: a page that still completed after the user pressed Cancel counts as Cancelled.
    if (cancel) return PageFetch::Cancelled;
    return ran && downloaded ? PageFetch::Done : PageFetch::Failed;
}
