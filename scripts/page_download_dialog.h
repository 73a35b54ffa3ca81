#pragma once
#include <string>

#include "scripts/page_download.h"

class wxWindow;

// Downloads a script page on a worker thread while an application-modal progress dialog with a
// Cancel button stands over `parent`: the window keeps painting and the user can give up on a
// server that does not answer. Returns when the download has ended; Cancel ends it within about
// a second and leaves the target as it was.
PageFetch FetchPageWithProgress(wxWindow* parent, const std::string& url, const std::string& target,
                                const PageDownloadOptions& options, const std::string& caption,
                                const std::string& waiting);
