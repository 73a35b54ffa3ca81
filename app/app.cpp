/*
 * Starts the program in a fixed order: the settings store is installed before the frame is made,
 * the frame's log then receives the store's reports, and the lesson path goes to StartUp once the
 * window is shown.
 */
#include "app/app.h"

#include "app/command_line.h"
#include "app/cp932.h"
#include "app/end_signals.h"
#include "app/frame.h"
#include "settings/settings_config.h"

#include <wx/stdpaths.h>

bool MyApp::OnInit() {
    wxInitAllImageHandlers();
    EndOnTerminationSignals();
    // Settings (speed, drill, the recent lessons) go to ~/.config/varnel-reader.conf.
    SetAppName("varnel-reader");
    wxStandardPaths::Get().SetFileLayout(wxStandardPaths::FileLayout_XDG);
    auto* settings = new SettingsConfig(ToPath(wxStandardPaths::Get().GetUserConfigDir()) + "/varnel-reader.conf");
    wxConfigBase::Set(settings);
    auto* frame = new MyFrame("Varnel reader");
    settings->ReportTo(frame->LogSink());
    frame->Show(true);
    // Exactly one argument names the lesson; anything else opens nothing.
    std::vector<std::string> kept;
    for (int i = 1; i < argc; ++i) kept.push_back(ToPath(argv[i]));
    wxString path;
    if (const auto bytes = LessonArgument(CommandLineBytes(), kept)) {
        path = FromPath(*bytes);
        // An empty path from non-empty bytes means the conversion failed.
        if (path.empty() && !bytes->empty())
            wxLogMessage("command line param is not a file name of this system: %s", wxString::From8BitData(bytes->c_str()));
    }
    frame->StartUp(path);
    // Returning false makes wxWidgets quit without entering the main loop, for a termination
    // request that came during start-up.
    return !TerminationRequested();
}
