#include "app/app.h"
#include "app/command_line.h"

wxIMPLEMENT_APP_NO_MAIN(MyApp);

int main(int argc, char** argv) {
    KeepCommandLineBytes(argc, argv);
    return wxEntry(argc, argv);
}
