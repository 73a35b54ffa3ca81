#include "app/app.h"

#include "app/command_line.h"
#include "app/cp932.h"
#include "app/end_signals.h"
#include "app/frame.h"

#include <wx/filename.h>
#include <wx/stdpaths.h>

bool MyApp::OnInit() {
    wxInitAllImageHandlers();
    EndOnTerminationSignals();
    // Settings (the recent lessons) go to ~/.config/varnel-reader.conf.
    SetAppName("varnel-reader");
    wxStandardPaths::Get().SetFileLayout(wxStandardPaths::FileLayout_XDG);
    // The toolkit writes the file but does not make a missing ~/.config.
    const wxString configDir = wxStandardPaths::Get().GetUserConfigDir();
    if (!wxDirExists(configDir)) wxFileName::Mkdir(configDir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    auto* frame = new MyFrame("Varnel reader");
    frame->Show(true);
    // Exactly one argument names the lesson; anything else opens nothing.
    std::vector<std::string> kept;
    for (int i = 1; i < argc; ++i) kept.push_back(ToPath(argv[i]));
    wxString path;
    if (const auto bytes = LessonArgument(CommandLineBytes(), kept)) {
        path = FromPath(*bytes);
        if (path.empty() && !bytes->empty())
            wxLogMessage("command line param is not a file name of this system: %s", wxString::From8BitData(bytes->c_str()));
    }
    frame->StartUp(path);
    return !TerminationRequested();
}
