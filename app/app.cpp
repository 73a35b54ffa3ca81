#include "app/app.h"

#include "app/frame.h"

bool MyApp::OnInit() {
    wxInitAllImageHandlers();
    auto* frame = new MyFrame("Varnel reader");
    frame->Show(true);
    // Exactly one argument names the lesson; anything else opens nothing.
    wxString path;
    if (argc == 2) path = argv[1];
    frame->StartUp(path);
    return true;
}
