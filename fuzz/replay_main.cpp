// Feeds files to a harness the way libFuzzer would, for the ordinary (non-clang) build: every
// file named on the command line, and every file inside a folder named there. Committed seeds
// and the inputs of faults found so far run through this on every test run.
// -timeout=SECONDS, as for libFuzzer, ends the run when one input takes longer: a fault that
// makes a reader spin would otherwise only show as a test that never ends.
#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

// What the alarm reports: set before each input, read in the signal handler.
char g_timeoutMessage[4096];
std::size_t g_timeoutMessageLength = 0;

void OnTimeout(int) {
    ssize_t ignored = write(STDERR_FILENO, g_timeoutMessage, g_timeoutMessageLength);
    (void)ignored;
    std::abort();
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    unsigned timeoutSeconds = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string text(argv[i]);
        if (text.rfind("-timeout=", 0) == 0) {
            timeoutSeconds = static_cast<unsigned>(std::stoul(text.substr(9)));
            continue;
        }
        fs::path arg(argv[i]);
        if (fs::is_directory(arg)) {
            for (const auto& entry : fs::directory_iterator(arg))
                if (entry.is_regular_file()) files.push_back(entry.path());
        } else if (fs::is_regular_file(arg)) {
            files.push_back(arg);
        } else {
            // A harness whose faults were never found has no folder of fault inputs yet.
            std::fprintf(stderr, "nothing at %s\n", argv[i]);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 2;
    }
    std::sort(files.begin(), files.end());
    if (timeoutSeconds > 0) std::signal(SIGALRM, OnTimeout);
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::fprintf(stderr, "replay %s (%zu bytes)\n", file.c_str(), bytes.size());
        const int n = std::snprintf(g_timeoutMessage, sizeof g_timeoutMessage, "timeout: %s ran longer than %u s\n",
                                    file.c_str(), timeoutSeconds);
        g_timeoutMessageLength = std::min(sizeof g_timeoutMessage - 1, static_cast<std::size_t>(std::max(n, 0)));
        alarm(timeoutSeconds);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        alarm(0);
    }
    std::printf("replayed %zu inputs\n", files.size());
    return 0;
}
