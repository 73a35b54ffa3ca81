// The GUI tests run in one process with the toolkit initialised once and an event loop active, so
// that timers, yields and simulated input behave as in the running reader.
#include <gtest/gtest.h>
#include <wx/evtloop.h>
#include <wx/memconf.h>
#include <wx/wx.h>

class GuiTestApp : public wxApp {
public:
    bool OnInit() override {
        wxInitAllImageHandlers();
        // Settings stay in memory: a test never reads or changes the user's own.
        wxConfigBase::Set(new wxMemoryConfig);
        return true;
    }
};

wxIMPLEMENT_APP_NO_MAIN(GuiTestApp);

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "cannot initialise the toolkit (is there a display?)\n");
        return 2;
    }
    int result = 1;
    if (wxTheApp->CallOnInit()) {
        wxEventLoop loop;
        wxEventLoopActivator activate(&loop);
        result = RUN_ALL_TESTS();
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
