#include "app/app.h"

#include "app/command_line.h"
#include "app/cp932.h"
#include "app/end_signals.h"
#include "app/frame.h"

bool MyApp::OnInit() {
    wxInitAllImageHandlers();
    EndOnTerminationSignals();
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
