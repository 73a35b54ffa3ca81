// Lessons from the formats learners' recordings come in.
//
// One ten-minute speech (espeak-ng's sentences of a story with pauses between them, repeated to
// length, stereo at 44.1 kHz) as MP3, M4A (AAC), Opus, FLAC and MP4 with a video track:
//   - wall and CPU time of varnel-make-lesson on each, against `ffmpeg -i F -f null -` (the
//     decode alone) plus the MP3 encode alone (our encoder on the decoded speech, in this
//     process); goal: the maker within 1.5 times that sum;
//   - peak resident memory, for one and ten minutes of the M4A (goal: at most 64 MB, and flat
//     in length);
//   - a folder of eight ten-minute M4As: `-j 2` against `-j 1` (goal: 1.8 times faster on two
//     cores).
//
// Usage: input_bench [folder]. Recordings are made once into the folder (default
// $VARNEL_BENCH_DIR or /tmp/varnel-bench). Needs espeak-ng, sox, lame, ffmpeg and /usr/bin/time.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/mp3_encoder.h"
#include "bench/measure_child.h"
#include "tests/support/spoken_recording.h"

namespace {

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

double ThreadCpuSeconds() {
    struct rusage ru {};
    getrusage(RUSAGE_THREAD, &ru);
    return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

// The speech repeated to `minutes`, as a stereo 44.1 kHz WAV.
bool MakeSpeechWav(const SpokenRecording& rec, int minutes, const std::string& wav) {
    const std::string raw = wav + ".raw";
    {
        std::ofstream f(raw, std::ios::binary);
        const int64_t want = int64_t(minutes) * 60 * rec.rate;
        for (int64_t written = 0; written < want;) {
            const int64_t n = std::min<int64_t>(want - written, static_cast<int64_t>(rec.clean.size()));
            f.write(reinterpret_cast<const char*>(rec.clean.data()), n * 2);
            written += n;
        }
    }
    const bool ok = Shell("sox -t raw -r 44100 -e signed -b 16 -c 1 " + Quote(raw) + " -c 2 " + Quote(wav));
    std::remove(raw.c_str());
    return ok;
}

// CPU seconds our MP3 encoder takes for the speech in `file` (decoded to mono beforehand, not
// counted) at `rate`.
double EncodeAloneCpu(const std::string& file, long rate, const std::string& dir) {
    const std::string raw = dir + "/encode-alone.raw", mp3 = dir + "/encode-alone.mp3";
    if (!Shell("ffmpeg -nostdin -v error -y -i " + Quote(file) + " -map 0:a:0 -ac 1 -ar " + std::to_string(rate) +
               " -f s16le " + Quote(raw)))
        return -1;
    const std::string bytes = ReadAll(raw);
    std::remove(raw.c_str());
    std::remove(mp3.c_str());
    Mp3Encoder encoder;
    std::string error;
    const double t0 = ThreadCpuSeconds();
    const bool ok = encoder.Open(mp3, rate, error) &&
                    encoder.Write(reinterpret_cast<const int16_t*>(bytes.data()), bytes.size() / 2, error) &&
                    encoder.Finish(error);
    const double took = ThreadCpuSeconds() - t0;
    std::remove(mp3.c_str());
    return ok ? took : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const char* env = std::getenv("VARNEL_BENCH_DIR");
    const std::string dir = argc > 1 ? argv[1] : env ? env : "/tmp/varnel-bench";
    Shell("mkdir -p " + Quote(dir));
    const std::string maker = OwnFolder() + "/varnel-make-lesson";

    SpeechPlan plan;
    plan.sentences = StorySentences();
    for (size_t i = 0; i + 1 < plan.sentences.size(); ++i) plan.pauses.push_back(i % 4 == 3 ? 0.9 : 0.4);
    SpokenRecording rec;
    std::string error;
    if (!MakeSpokenRecording(plan, dir + "/input-bench-story.mp3", rec, error)) {
        std::fprintf(stderr, "input_bench: %s\n", error.c_str());
        return 1;
    }
    const std::string wav10 = dir + "/input-bench-10min.wav", wav1 = dir + "/input-bench-1min.wav";
    if ((!Exists(wav10) && !MakeSpeechWav(rec, 10, wav10)) || (!Exists(wav1) && !MakeSpeechWav(rec, 1, wav1))) {
        std::fprintf(stderr, "input_bench: sox failed\n");
        return 1;
    }
    struct Format {
        const char* name;
        const char* file;
        std::string make;  // ffmpeg's arguments after the speech's input
        long rate;         // the rate of the lesson's MP3
        bool encodes;
    } formats[] = {
        {"MP3 128k", "speech.mp3", "-c:a libmp3lame -b:a 128k", 44100, false},
        {"M4A AAC 128k", "speech.m4a", "-c:a aac -b:a 128k", 44100, true},
        {"Opus 48k", "speech.opus", "-c:a libopus -b:a 48k", 48000, true},
        {"FLAC", "speech.flac", "", 44100, true},
        {"MP4 +video", "speech.mp4", "-c:a aac -b:a 128k", 44100, true},
    };
    std::printf("Ten minutes of speech made into a lesson (machine load %s)\n", LoadAverages().c_str());
    std::printf("  %-14s %12s %12s %12s %12s %8s %10s %9s\n", "input", "decode cpu", "encode cpu", "maker cpu", "maker wall",
                "ratio", "peak MB", "MP3 kb/s");
    for (const Format& f : formats) {
        const std::string file = dir + "/input-bench-" + f.file;
        const bool video = std::string(f.file).find(".mp4") != std::string::npos;
        if (!Exists(file) &&
            !Shell("ffmpeg -nostdin -v error -y " +
                   std::string(video ? "-f lavfi -i testsrc=size=640x360:rate=25:duration=600 " : "") + "-i " +
                   Quote(wav10) + " " + (video ? "-map 0:v -map 1:a -c:v libx264 -preset veryfast " : "") + f.make +
                   " " + Quote(file))) {
            std::fprintf(stderr, "input_bench: ffmpeg could not make %s\n", file.c_str());
            return 1;
        }
        const Child decode = Measure("ffmpeg -nostdin -v error -i " + Quote(file) + " -f null -");
        const double encode = f.encodes ? EncodeAloneCpu(file, f.rate, dir) : 0;
        const std::string out = file + ".lesson";
        Shell("rm -rf " + Quote(out));
        const Child made = Measure(Quote(maker) + " " + Quote(file) + " --out " + Quote(out) + " 2>/dev/null");
        if (!decode.ok || !made.ok || encode < 0) {
            std::fprintf(stderr, "input_bench: a run failed for %s\n", file.c_str());
            return 1;
        }
        const std::string stem = std::string(f.file).substr(0, std::string(f.file).rfind('.'));
        std::ifstream mp3(out + "/input-bench-" + stem + ".mp3", std::ios::binary | std::ios::ate);
        const double kbps = mp3 ? double(mp3.tellg()) * 8 / 600 / 1000 : 0;
        std::printf("  %-14s %12.2f %12.2f %12.2f %12.2f %8.2f %10.1f %9.1f\n", f.name, decode.cpu, encode, made.cpu,
                    made.wall, made.cpu / (decode.cpu + encode), made.maxRssKb / 1024.0, kbps);
        Shell("rm -rf " + Quote(out));
    }
    std::printf("  goal: ratio (maker cpu / (decode + encode)) <= 1.5; peak <= 64 MB\n");

    // Memory in length: the M4A of one minute against ten.
    const std::string m4a1 = dir + "/input-bench-1min.m4a";
    if (!Exists(m4a1) && !Shell("ffmpeg -nostdin -v error -y -i " + Quote(wav1) + " -c:a aac -b:a 128k " + Quote(m4a1)))
        return 1;
    Shell("rm -rf " + Quote(m4a1 + ".lesson"));
    const Child one = Measure(Quote(maker) + " " + Quote(m4a1) + " --out " + Quote(m4a1 + ".lesson") + " 2>/dev/null");
    Shell("rm -rf " + Quote(m4a1 + ".lesson"));
    std::printf("\nPeak memory, M4A: 1 min %.1f MB (10 min in the table above)\n", one.maxRssKb / 1024.0);

    // A folder of eight.
    const std::string course = dir + "/input-bench-course";
    Shell("rm -rf " + Quote(course) + " && mkdir -p " + Quote(course));
    for (int i = 1; i <= 8; ++i)
        Shell("ln -s " + Quote(dir + "/input-bench-speech.m4a") + " " + Quote(course + "/ep" + std::to_string(i) + ".m4a"));
    std::printf("\nA folder of eight ten-minute M4As (%u processors; machine load %s)\n",
                std::thread::hardware_concurrency(), LoadAverages().c_str());
    double walls[2] = {0, 0};
    for (int jobs : {1, 2}) {
        const std::string out = course + "-lessons";
        Shell("rm -rf " + Quote(out));
        const Child run = Measure(Quote(maker) + " -j " + std::to_string(jobs) + " " + Quote(course) + " --out " +
                                  Quote(out) + " >/dev/null 2>&1");
        Shell("rm -rf " + Quote(out));
        if (!run.ok) {
            std::fprintf(stderr, "input_bench: the folder run failed\n");
            return 1;
        }
        walls[jobs - 1] = run.wall;
        std::printf("  -j %d: wall %.2f s, cpu %.2f s, peak %.1f MB\n", jobs, run.wall, run.cpu, run.maxRssKb / 1024.0);
    }
    std::printf("  speed-up %.2f (goal >= 1.8 on two idle cores)\n", walls[0] / walls[1]);
    return 0;
}
