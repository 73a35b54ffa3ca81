// Draws the voiceprint of a 5-second memo of the sample lesson's recording and prints the time
// next to what showing a stored picture costs: loading its JPEG with wxImage (as the reader does)
// and with TurboJPEG. Figures only; no limits. The goal for drawing is 15 ms. Given a path, it
// also writes the drawn picture there to look at.
#include <turbojpeg.h>
#include <unistd.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "voiceprint/memo_sound.h"
#include "voiceprint/voiceprint.h"

namespace {

const int kRuns = 41;
using Clock = std::chrono::steady_clock;

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Medians of kRuns runs, in milliseconds: wall-clock time, and the processor time of this thread
// alone (on a busy machine the wall clock also counts other programs' turns).
struct Timing {
    double wall;
    double cpu;
};

template <class Work>
Timing MedianMs(Work work) {
    std::vector<double> walls, cpus;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = Clock::now();
        const double cpuStart = ThreadCpuMs();
        work();
        cpus.push_back(ThreadCpuMs() - cpuStart);
        walls.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    return {walls[walls.size() / 2], cpus[cpus.size() / 2]};
}

void Print(const char* what, Timing t, const char* note = "") {
    std::printf("%-46s %8.2f %8.2f %s\n", what, t.wall, t.cpu, note);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    wxInitializer toolkit;
    wxLog::EnableLogging(false);
    wxInitAllImageHandlers();

    const std::string recording = VARNEL_SOURCE_DIR "/samples/morning-walk.mp3";
    const long rate = 44100;
    const int64_t first = 15435;  // memo 0 of the sample lesson, continued to 5 seconds
    const int64_t count = 5 * rate;
    MonoSound sound;
    std::string error;
    if (!DecodeMonoStretch(recording, first, count, rate, sound, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("memo: %.2f s at %ld Hz, %zu samples, picture 600 x 300\n",
                static_cast<double>(sound.samples.size()) / sound.rate, sound.rate, sound.samples.size());

    VoiceprintPainter painter;
    VoiceprintPicture picture;
    const Timing paint = MedianMs([&] { picture = painter.Paint(sound.samples.data(), sound.samples.size(), sound.rate); });
    const Timing decodePaint = MedianMs([&] {
        MonoSound s;
        DecodeMonoStretch(recording, first, count, rate, s, nullptr);
        picture = painter.Paint(s.samples.data(), s.samples.size(), s.rate);
    });

    const std::string dir = std::filesystem::temp_directory_path() / ("voiceprint-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string jpegPath = dir + "/memo.jpg";
    if (!WriteVoiceprintJpeg(picture, jpegPath, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const Timing write = MedianMs([&] { WriteVoiceprintJpeg(picture, jpegPath, nullptr); });
    const Timing wxLoad = MedianMs([&] {
        wxImage image;
        image.LoadFile(jpegPath, wxBITMAP_TYPE_ANY);
    });
    std::vector<unsigned char> pixels(600 * 300 * 3);
    const Timing tjLoad = MedianMs([&] {
        const std::string bytes = ReadAll(jpegPath);
        tjhandle h = tjInitDecompress();
        tjDecompress2(h, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), pixels.data(), 600, 0,
                      300, TJPF_RGB, 0);
        tjDestroy(h);
    });
    const Timing sampleLoad = MedianMs([&] {
        wxImage image;
        image.LoadFile(VARNEL_SOURCE_DIR "/samples/morning-walk-0000.jpg", wxBITMAP_TYPE_ANY);
    });
    std::filesystem::remove_all(dir);

    std::printf("%-46s %8s %8s\n", "median of 41 runs, ms", "wall", "cpu");
    Print("draw the voiceprint (FFT + colours)", paint, "(goal <= 15)");
    Print("decode the memo's MP3 stretch and draw", decodePaint);
    Print("load its JPEG with wxImage (the reader's way)", wxLoad);
    Print("load its JPEG with TurboJPEG", tjLoad);
    Print("load a sample lesson JPEG with wxImage", sampleLoad);
    Print("write its JPEG (quality 85, atomic)", write);
    std::printf("drawing / wxImage load (cpu): %.1f\n", paint.cpu / wxLoad.cpu);
    if (argc > 1 && !WriteVoiceprintJpeg(picture, argv[1], &error)) std::fprintf(stderr, "%s\n", error.c_str());
    return 0;
}
