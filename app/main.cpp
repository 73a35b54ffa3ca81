#include "app/app.h"
#include "app/command_line.h"

#include <cstdio>
#include <cstring>

wxIMPLEMENT_APP_NO_MAIN(MyApp);

int main(int argc, char** argv) {
    // Answered before the toolkit starts, so that it works without a display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("varnel-reader %s\n", VARNEL_VERSION);
        return 0;
    }
    KeepCommandLineBytes(argc, argv);
    return wxEntry(argc, argv);
}
