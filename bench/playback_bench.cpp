// Playback of a 3 s range 45 minutes into an hour-long MP3, CBR and VBR:
//   - time from the play call to the first sample handed to the audio device, for the first play
//     after the lesson opened (index built at open, off the calling thread), for later plays in
//     the reader's way (stop, close, open, play), and without a prepared index;
//   - where the range really starts, against a full decode, for this player and for the command
//     line decoders a user would reach for (ffmpeg -ss, mpg123 -k);
//   - resident memory while playing the hour-long file minus that for a one-minute file;
//   - a file joined from a stereo 44.1 kHz and a mono 48 kHz part: the same play times and the
//     start of a range in the second part, this player against libmpg123's own sample seek;
//   - slower playback: play call to first sample for a 10 s range at 100, 80 and 50 %, the
//     played length against length x 100 / speed, the fundamental of a sustained buzz at each
//     speed, and the stretcher's CPU time against the time it plays;
//   - first sound from a cold start, at 45:00 and at 0:00: a new process that prepares, opens and
//     plays the hour, from its start to the first sample on the sound device, next to ffplay
//     -nodisp -autoexit -ss through the same SDL driver; and the frame header walk alone to 45:00
//     next to libmpg123's mpg123_framebyframe_next.
//
// Usage: playback_bench [folder] [first-sound]. The generated MP3s (made once with sox and lame)
// and the decoded ranges go to the folder, default $VARNEL_BENCH_DIR or /tmp/varnel-bench; with
// "first-sound" only that part runs. Needs sox, lame, ffmpeg, ffplay and mpg123 on PATH. Audio
// goes through SDL's disk driver, so no sound card is needed.
#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <mpg123.h>

#include "audio/mp3_decoder.h"
#include "audio/mp3_sound_device.h"
#include "audio/mpeg_frame_walker.h"
#include "audio/time_stretcher.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kRangeFromMs = 45 * 60 * 1000;
constexpr long kRangeLengthMs = 3000;
constexpr long kSearchMs = 15000;  // how far from the wanted start a decoder's output is looked for

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct Lesson {
    std::string name;
    std::string path;
    int minutes;
    std::string lameOptions;
};

// Pink noise whose loudness swings, so that a VBR encoder varies its frame sizes.
bool Make(const Lesson& l) {
    if (Exists(l.path)) return true;
    std::printf("making %s (%d min, lame %s) ...\n", l.path.c_str(), l.minutes, l.lameOptions.c_str());
    std::fflush(stdout);
    const std::string tmp = l.path + ".part";
    const std::string cmd = "sox -V1 -n -r 44100 -c 2 -b 16 -t wav - synth " + std::to_string(l.minutes * 60) +
                            " pinknoise tremolo 0.37 90 gain -14 | lame --quiet " + l.lameOptions + " - " +
                            Quote(tmp) + " && mv " + Quote(tmp) + " " + Quote(l.path);
    return Run(cmd);
}

// The range [fromMs - kSearchMs, toMs + kSearchMs) of a decode of the whole file from its start,
// read as it goes (the whole hour would be 635 MB).
struct Reference {
    long rate = 0;
    int channels = 0;
    int64_t first = 0;  // sample position of pcm[0]
    std::vector<int16_t> pcm;
};

Reference DecodeAround(const std::string& path, long fromMs, long toMs) {
    Reference ref;
    Mp3Decoder decoder;
    if (!decoder.Open(path)) return ref;
    ref.rate = decoder.Rate();
    ref.channels = decoder.Channels();
    ref.first = std::max<int64_t>(0, (fromMs - kSearchMs) * ref.rate / 1000);
    const int64_t last = (toMs + kSearchMs) * ref.rate / 1000;
    std::vector<int16_t> buf(65536);
    int64_t pos = 0;
    for (;;) {
        const size_t got = decoder.Read(reinterpret_cast<unsigned char*>(buf.data()), buf.size() * 2);
        if (got == 0) break;
        const int64_t n = static_cast<int64_t>(got / 2 / ref.channels);
        for (int64_t i = 0; i < n; ++i) {
            const int64_t at = pos + i;
            if (at >= ref.first && at < last)
                for (int c = 0; c < ref.channels; ++c) ref.pcm.push_back(buf[i * ref.channels + c]);
        }
        pos += n;
        if (pos >= last) break;
    }
    return ref;
}

std::vector<int16_t> ToSamples(const std::string& bytes) {
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

// Where `got` starts in the reference: the offset (in sample positions) of the best match of its
// first stretch on channel 0, and whether every sample after that alignment is identical.
struct Match {
    bool found = false;
    int64_t position = 0;
    bool identical = false;
    int maxDifference = 0;
    int64_t differing = 0;  // sample values (channels interleaved) that differ after alignment
    int64_t compared = 0;
};

Match Locate(const Reference& ref, const std::vector<int16_t>& got) {
    Match m;
    const int ch = ref.channels;
    const int64_t n = static_cast<int64_t>(got.size()) / ch;
    const int64_t refN = static_cast<int64_t>(ref.pcm.size()) / ch;
    // A decoder may put out silence or a fade for the frames it could not decode right after its
    // seek: match a stretch from the middle, then count back.
    const int64_t skip = n / 2;
    const int64_t probe = std::min<int64_t>(n - skip, 1024);
    if (probe < 256) return m;
    double gotEnergy = 0;
    for (int64_t i = 0; i < probe; ++i) gotEnergy += double(got[(skip + i) * ch]) * got[(skip + i) * ch];
    double best = -2;
    for (int64_t off = 0; off + probe <= refN; ++off) {
        double dot = 0, energy = 0;
        for (int64_t i = 0; i < probe; ++i) {
            const double r = ref.pcm[(off + i) * ch];
            dot += r * got[(skip + i) * ch];
            energy += r * r;
        }
        const double score = dot / std::sqrt(energy * gotEnergy + 1e-9);
        if (score > best) {
            best = score;
            m.position = ref.first + off - skip;
        }
    }
    m.found = best > 0.9;
    if (!m.found) return m;
    const int64_t base = (m.position - ref.first) * ch;
    m.identical = true;
    for (size_t i = 0; i < got.size(); ++i) {
        const int64_t at = base + static_cast<int64_t>(i);
        if (at < 0) continue;
        if (at >= static_cast<int64_t>(ref.pcm.size())) break;
        const int d = std::abs(int(got[i]) - int(ref.pcm[at]));
        m.maxDifference = std::max(m.maxDifference, d);
        ++m.compared;
        if (d != 0) {
            m.identical = false;
            ++m.differing;
        }
    }
    return m;
}

// The device's output without the silence the disk driver writes while no range sounds.
std::vector<int16_t> Sounding(const std::string& bytes, int channels) {
    std::vector<int16_t> s = ToSamples(bytes);
    size_t first = 0, last = s.size() / channels;
    auto silent = [&](size_t p) {
        for (int c = 0; c < channels; ++c)
            if (s[p * channels + c] != 0) return false;
        return true;
    };
    while (first < last && silent(first)) ++first;
    while (last > first && silent(last - 1)) --last;
    return std::vector<int16_t>(s.begin() + first * channels, s.begin() + last * channels);
}

void UseDiskAudio(const std::string& file) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
}

// Play call to first sample handed to SDL.
double TimePlay(Mp3SoundDevice& device, long fromMs, long toMs) {
    const auto start = Clock::now();
    if (!device.Play(fromMs, toMs)) return -1;
    while (device.FirstSampleTime() == Clock::time_point()) std::this_thread::yield();
    return Ms(device.FirstSampleTime() - start);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

struct Latency {
    double indexMs = 0;      // Prepare to index ready
    double firstPlayMs = 0;  // first play after open, index prepared
    double againMs = 0;      // later plays: stop, close, open, play (median)
    double openMs = 0;       // the open of those later plays (median)
    double samePlayMs = 0;   // Play again on the open device (median)
    double noIndexMs = 0;    // first play when nobody prepared the file
};

Latency MeasureLatency(const std::string& path) {
    Latency l;
    const long from = kRangeFromMs, to = kRangeFromMs + kRangeLengthMs;
    {
        Mp3SoundDevice device;
        auto t = Clock::now();
        device.Prepare(path);
        device.WaitPrepared();
        l.indexMs = Ms(Clock::now() - t);
        device.Open(path);
        device.SetTimeFormatMilliseconds();
        l.firstPlayMs = TimePlay(device, from, to);
        std::vector<double> again, opens, same;
        for (int i = 0; i < 9; ++i) {
            device.Stop();
            device.Close();
            t = Clock::now();
            device.Open(path);
            device.SetTimeFormatMilliseconds();
            opens.push_back(Ms(Clock::now() - t));
            again.push_back(TimePlay(device, from, to));
        }
        for (int i = 0; i < 9; ++i) same.push_back(TimePlay(device, from, to));
        l.againMs = Median(again);
        l.openMs = Median(opens);
        l.samePlayMs = Median(same);
    }
    {
        Mp3SoundDevice device;
        device.Open(path);
        device.SetTimeFormatMilliseconds();
        l.noIndexMs = TimePlay(device, from, to);
    }
    return l;
}

// Plays the range into a file and gives what sounded.
std::vector<int16_t> PlayToFile(const std::string& path, const std::string& out, int channels) {
    UseDiskAudio(out);
    {
        Mp3SoundDevice device;
        device.Prepare(path);
        device.WaitPrepared();
        device.Open(path);
        device.SetTimeFormatMilliseconds();
        device.Play(kRangeFromMs, kRangeFromMs + kRangeLengthMs);
        while (device.IsPlaying()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        device.Close();
    }
    UseDiskAudio("/dev/null");
    return Sounding(ReadAll(out), channels);
}

long PeakRssKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// Child mode: play a 3 s range three quarters into the file, report the peak resident set.
int RssChild(const std::string& path, long fromMs) {
    SDL_LogSetPriority(SDL_LOG_CATEGORY_AUDIO, SDL_NUM_LOG_PRIORITIES);
    UseDiskAudio("/dev/null");
    Mp3SoundDevice device;
    device.Prepare(path);
    device.WaitPrepared();
    if (!device.Open(path) || !device.Play(fromMs, fromMs + kRangeLengthMs)) return 1;
    while (device.IsPlaying()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::printf("%ld\n", PeakRssKb());
    return 0;
}

long ChildRssKb(const std::string& path, long fromMs) {
    const std::string cmd = "/proc/" + std::to_string(getpid()) + "/exe";
    char self[4096] = {0};
    if (readlink(cmd.c_str(), self, sizeof self - 1) <= 0) return -1;
    const std::string run = Quote(self) + " --rss " + Quote(path) + " " + std::to_string(fromMs);
    FILE* p = popen(run.c_str(), "r");
    if (!p) return -1;
    long kb = -1;
    if (std::fscanf(p, "%ld", &kb) != 1) kb = -1;
    pclose(p);
    return kb;
}

struct CliResult {
    double ms = -1;
    Match match;
};

CliResult RunCli(const std::string& command, const std::string& out, const Reference& ref) {
    CliResult r;
    const auto t = Clock::now();
    if (!Run(command)) return r;
    r.ms = Ms(Clock::now() - t);
    r.match = Locate(ref, ToSamples(ReadAll(out)));
    return r;
}

std::string ErrorText(const Match& m, int64_t wanted) {
    if (!m.found) return "not found within 15 s";
    char buf[200];
    std::snprintf(buf, sizeof buf, "start %+lld samples (%+.1f ms)", static_cast<long long>(m.position - wanted),
                  (m.position - wanted) * 1000.0 / 44100.0);
    std::string text = buf;
    if (m.identical) return text + ", every sample identical";
    std::snprintf(buf, sizeof buf, ", %lld of %lld sample values differ, by up to %d", static_cast<long long>(m.differing),
                  static_cast<long long>(m.compared), m.maxDifference);
    return text + buf;
}

// ffmpeg's own decode of the stretch around the range, from the start of the file (seeking on the
// output side decodes everything before it), to judge its input-side seek by its own decoder.
Reference FfmpegAround(const std::string& path, const std::string& out, long rate, int channels) {
    Reference ref;
    ref.rate = rate;
    ref.channels = channels;
    const long fromS = (kRangeFromMs - kSearchMs) / 1000;
    const long lengthS = (kRangeLengthMs + 2 * kSearchMs) / 1000;
    if (!Run("ffmpeg -v error -y -i " + Quote(path) + " -ss " + std::to_string(fromS) + " -t " +
             std::to_string(lengthS) + " -f s16le -acodec pcm_s16le " + Quote(out)))
        return ref;
    ref.first = static_cast<int64_t>(fromS) * rate;
    ref.pcm = ToSamples(ReadAll(out));
    return ref;
}

// --- A file joined from parts in two formats

// 30 min of stereo at 44.1 kHz, then 30 min of mono at 48 kHz, as a joiner of two recordings
// leaves them; the player converts the second part to the first part's format.
bool MakeJoined(const std::string& path) {
    if (Exists(path)) return true;
    std::printf("making %s (30 min stereo 44.1 kHz, then 30 min mono 48 kHz) ...\n", path.c_str());
    std::fflush(stdout);
    const std::string a = path + ".a", b = path + ".b";
    return Run("sox -V1 -n -r 44100 -c 2 -b 16 -t wav - synth 1800 pinknoise tremolo 0.37 90 gain -14 | "
               "lame --quiet -b 128 - " + Quote(a) +
               " && sox -V1 -n -r 48000 -c 1 -b 16 -t wav - synth 1800 pinknoise tremolo 0.29 90 gain -14 | "
               "lame --quiet -b 64 - " + Quote(b) + " && cat " + Quote(a) + " " + Quote(b) + " > " +
               Quote(path + ".part") + " && mv " + Quote(path + ".part") + " " + Quote(path) + " && rm " +
               Quote(a) + " " + Quote(b));
}

// libmpg123's own sample seek, in the same output format: where the range started before the
// player counted the converted frames itself.
std::vector<int16_t> LibrarySeek(const std::string& path, long rate, int channels, int64_t wanted, int64_t length) {
    std::vector<int16_t> out;
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    if (!mh) return out;
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_FUZZY, 0);
    mpg123_format_none(mh);
    mpg123_format(mh, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open(mh, path.c_str()) == MPG123_OK && mpg123_seek(mh, static_cast<off_t>(wanted), SEEK_SET) >= 0) {
        out.resize(static_cast<size_t>(length * channels));
        size_t done = 0;
        unsigned char* at = reinterpret_cast<unsigned char*>(out.data());
        size_t left = out.size() * 2;
        while (left > 0) {
            const int rc = mpg123_read(mh, at, left, &done);
            at += done;
            left -= done;
            if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) break;
        }
        out.resize(out.size() - left / 2);
    }
    mpg123_delete(mh);
    return out;
}

void ReportJoined(const std::string& folder) {
    const std::string path = folder + "/hour-joined.mp3";
    if (!MakeJoined(path)) return;
    const Reference ref = DecodeAround(path, kRangeFromMs, kRangeFromMs + kRangeLengthMs);
    const int64_t wanted = static_cast<int64_t>(kRangeFromMs) * ref.rate / 1000;
    const int64_t wantedLength = static_cast<int64_t>(kRangeFromMs + kRangeLengthMs) * ref.rate / 1000 - wanted;
    const Latency lat = MeasureLatency(path);
    const std::vector<int16_t> ours = PlayToFile(path, folder + "/ours.raw", ref.channels);
    const Match oursMatch = Locate(ref, ours);
    const Match libMatch = Locate(ref, LibrarySeek(path, ref.rate, ref.channels, wanted, wantedLength));
    std::printf("== joined: 30 min stereo 44.1 kHz CBR 128k, then 30 min mono 48 kHz CBR 64k, %s\n", path.c_str());
    std::printf("  play call to first sample handed to the audio device\n");
    std::printf("    first play after open, index built at open:   %8.3f ms\n", lat.firstPlayMs);
    std::printf("    repeated play (stop, close, open, play):      %8.3f ms\n", lat.againMs);
    std::printf("    first play without a prepared index:          %8.3f ms   (placed by the library until the index is ready)\n", lat.noIndexMs);
    std::printf("    index build at open (off the GUI thread):     %8.3f ms   (frame headers and one decode, for where\n"
                "                                                              the converted frames' output begins)\n",
                lat.indexMs);
    std::printf("  start of the played range (in the second part) against a full decode (wanted sample %lld)\n",
                static_cast<long long>(wanted));
    std::printf("    this player:                 %s, length %s\n", ErrorText(oursMatch, wanted).c_str(),
                static_cast<int64_t>(ours.size()) / ref.channels == wantedLength ? "exact" : "wrong");
    std::printf("    libmpg123's own sample seek: %s\n\n", ErrorText(libMatch, wanted).c_str());
    std::fflush(stdout);
}

// --- Slower playback with the pitch kept

constexpr long kSlowRangeMs = 10000;  // a 10 s range at 45:00

double ThreadCpuMs() {
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

struct SlowLatency {
    double firstMs = 0;  // a fresh device: the stretcher is made for this play
    double againMs = 0;  // the reader's way, stop, close, open, play (median)
};

SlowLatency MeasureSlowLatency(const std::string& path, int speed) {
    const long from = kRangeFromMs, to = kRangeFromMs + kSlowRangeMs;
    SlowLatency l;
    Mp3SoundDevice device;
    device.Prepare(path);
    device.WaitPrepared();
    device.SetSpeed(speed);
    device.Open(path);
    device.SetTimeFormatMilliseconds();
    l.firstMs = TimePlay(device, from, to);
    std::vector<double> again;
    for (int i = 0; i < 9; ++i) {
        device.Stop();
        device.Close();
        device.Open(path);
        device.SetTimeFormatMilliseconds();
        again.push_back(TimePlay(device, from, to));
    }
    l.againMs = Median(again);
    return l;
}

// What sounds of [fromMs, toMs) at the speed, through SDL's disk driver.
std::vector<int16_t> PlaySlowToFile(const std::string& path, const std::string& out, int channels, int speed,
                                    long fromMs, long toMs) {
    UseDiskAudio(out);
    {
        Mp3SoundDevice device;
        device.SetSpeed(speed);
        device.Open(path);
        device.SetTimeFormatMilliseconds();
        device.Play(fromMs, toMs);
        while (device.IsPlaying()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        device.Close();
    }
    UseDiskAudio("/dev/null");
    return Sounding(ReadAll(out), channels);
}

// The fundamental frequency of the first channel: the strongest autocorrelation between 60 and
// 500 Hz, refined between its neighbours.
double Fundamental(const std::vector<int16_t>& s, int channels, long rate) {
    const size_t n = s.size() / channels;
    const size_t minLag = rate / 500, maxLag = rate / 60;
    if (n < maxLag * 4) return 0;
    std::vector<double> corr(maxLag + 2, 0.0);
    for (size_t lag = minLag - 1; lag <= maxLag + 1; ++lag)
        for (size_t i = 0; i + lag < n; ++i) corr[lag] += double(s[i * channels]) * s[(i + lag) * channels];
    size_t best = minLag;
    for (size_t lag = minLag; lag <= maxLag; ++lag)
        if (corr[lag] > corr[best]) best = lag;
    const double a = corr[best - 1], b = corr[best], c = corr[best + 1];
    const double shift = (a - 2 * b + c) != 0 ? 0.5 * (a - c) / (a - 2 * b + c) : 0;
    return rate / (best + shift);
}

// CPU time of the stretcher alone at 50 % over a minute of the hour, against the time it plays.
double StretcherRealTimeFactor(const std::string& path) {
    Mp3Decoder decoder;
    if (!decoder.Open(path) || !decoder.SeekSample(static_cast<int64_t>(kRangeFromMs) * decoder.Rate() / 1000))
        return -1;
    std::vector<int16_t> input(static_cast<size_t>(60 * decoder.Rate() * decoder.Channels()));
    input.resize(decoder.Read(reinterpret_cast<unsigned char*>(input.data()), input.size() * 2) / 2);
    const size_t channels = static_cast<size_t>(decoder.Channels());
    size_t at = 0;
    const TimeStretcher::Source source = [&](int16_t* out, size_t positions) {
        const size_t n = std::min(positions, input.size() / channels - at);
        std::copy_n(input.begin() + static_cast<long>(at * channels), n * channels, out);
        at += n;
        return n;
    };
    const double cpu0 = ThreadCpuMs();
    TimeStretcher stretcher(decoder.Rate(), decoder.Channels(), 50);
    std::vector<int16_t> out(1024 * channels);
    size_t produced = 0;
    for (;;) {
        const size_t n = stretcher.Read(out.data(), 1024, source);
        produced += n;
        if (n < 1024) break;
    }
    const double cpuMs = ThreadCpuMs() - cpu0;
    return cpuMs / (produced * 1000.0 / decoder.Rate());
}

void ReportSlowerPlayback(const std::string& folder, const Lesson& hour) {
    const std::string tone = folder + "/voiced-150hz.mp3";
    if (!Exists(tone)) {
        // A buzz like a sustained vowel: a 150 Hz sawtooth, its upper harmonics damped.
        Run("sox -V1 -n -r 44100 -c 2 -b 16 -t wav - synth 12 sawtooth 150 lowpass 1500 gain -10 | lame --quiet -b 128 - " +
            Quote(tone));
    }
    std::printf("== slower playback with the pitch kept, %s\n", hour.name.c_str());
    std::printf("  play call to first sample handed to the audio device, 10 s range at 45:00 (goal <= 20 ms)\n");
    for (int speed : {100, 80, 50}) {
        const SlowLatency l = MeasureSlowLatency(hour.path, speed);
        std::printf("    %3d %%: first play %8.3f ms, repeated play (stop, close, open, play) %8.3f ms%s\n", speed,
                    l.firstMs, l.againMs, speed == 100 ? "   (today's path, no stretcher)" : "");
    }
    std::printf("  played length of the 10 s range (goal: within 1 %% of 10 s x 100 / speed)\n");
    for (int speed : {100, 80, 50}) {
        const auto played = PlaySlowToFile(hour.path, folder + "/slow.raw", 2, speed, kRangeFromMs, kRangeFromMs + kSlowRangeMs);
        const double wanted = kSlowRangeMs * 44.1 * 100 / speed;
        std::printf("    %3d %%: %9zu samples, wanted %9.0f, off by %+.3f %%\n", speed, played.size() / 2, wanted,
                    (played.size() / 2 - wanted) * 100 / wanted);
    }
    const auto normal = PlaySlowToFile(tone, folder + "/tone.raw", 2, 100, 1000, 11000);
    const double f100 = Fundamental(normal, 2, 44100);
    std::printf("  fundamental of a sustained 150 Hz buzz (goal: within 1 %% of 100 %%'s)\n    100 %%: %.2f Hz\n", f100);
    for (int speed : {80, 50}) {
        const double f = Fundamental(PlaySlowToFile(tone, folder + "/tone.raw", 2, speed, 1000, 11000), 2, 44100);
        std::printf("    %3d %%: %.2f Hz, off by %+.3f %%\n", speed, f, (f - f100) * 100 / f100);
    }
    const double rtf = StretcherRealTimeFactor(hour.path);
    std::printf("  stretcher CPU at 50 %%, one core: %.1f %% of the time it plays (real-time factor %.3f; goal < 10 %%)\n\n",
                rtf * 100, rtf);
}

// --- First sound from a cold start

// Child mode: what the reader does when a lesson opens on a memo: index the recording on its own
// thread, open it and play the memo.
int FirstSoundChild(const std::string& path, long fromMs) {
    SDL_LogSetPriority(SDL_LOG_CATEGORY_AUDIO, SDL_NUM_LOG_PRIORITIES);
    Mp3SoundDevice device;
    device.Prepare(path);
    if (!device.Open(path) || !device.Play(fromMs, fromMs + kRangeLengthMs)) return 1;
    while (device.IsPlaying()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
}

std::string SelfPath() {
    char self[4096] = {0};
    const std::string link = "/proc/" + std::to_string(getpid()) + "/exe";
    return readlink(link.c_str(), self, sizeof self - 1) > 0 ? self : "";
}

// Starts `args` with SDL's disk driver writing into a FIFO read here, and gives the time from just
// before the start to the first sound read from the FIFO (a sample that is not silence; the driver
// writes silence while nothing plays), or -1. The FIFO holds the writer back instead of letting a
// driver without delay fill the disk with silence.
double FirstSoundMs(const std::vector<std::string>& args, const std::string& fifo) {
    unlink(fifo.c_str());
    if (mkfifo(fifo.c_str(), 0600) != 0) return -1;
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return -1;
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    UseDiskAudio(fifo);
    const auto start = Clock::now();
    pid_t pid = -1;
    const bool started = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
    UseDiskAudio("/dev/null");
    double ms = -1;
    std::vector<char> buffer(1 << 16);
    const auto deadline = start + std::chrono::seconds(20);
    while (started && ms < 0 && Clock::now() < deadline) {
        pollfd p {fd, POLLIN, 0};
        poll(&p, 1, 5);
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n > 0 && std::any_of(buffer.begin(), buffer.begin() + n, [](char c) { return c != 0; })) {
            ms = Ms(Clock::now() - start);
            break;
        }
        int status = 0;
        if (n <= 0 && waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            break;
        }
    }
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    close(fd);
    unlink(fifo.c_str());
    return ms;
}

// Walks the frame headers from the file's start to the frame that holds `sample`: this walker, and
// libmpg123 set up as the decoder sets it up, reading frame by frame. Gives the time and the offset
// of that frame.
double WalkerTo(const std::string& path, int64_t sample, int64_t& offset) {
    const auto start = Clock::now();
    MpegBytes bytes(path);
    MpegFrameWalker walker(bytes);
    MpegFrame frame;
    offset = -1;
    while (walker.Next(frame))
        if (frame.sample + frame.samples > sample) {
            offset = frame.offset;
            break;
        }
    return Ms(Clock::now() - start);
}

double LibraryWalkTo(const std::string& path, int64_t sample, int64_t& offset) {
    const auto start = Clock::now();
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_FUZZY, 0);
    mpg123_param(mh, MPG123_INDEX_SIZE, -4096, 0);
    mpg123_param(mh, MPG123_RESYNC_LIMIT, -1, 0);
    offset = -1;
    if (mpg123_open(mh, path.c_str()) == MPG123_OK) {
        for (;;) {
            const int rc = mpg123_framebyframe_next(mh);
            if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) break;
            // (The samples per frame are known once a frame has been read.)
            if (mpg123_tellframe(mh) >= static_cast<off_t>(sample / std::max(mpg123_spf(mh), 1))) {
                offset = mpg123_framepos(mh);
                break;
            }
        }
    }
    mpg123_delete(mh);
    return Ms(Clock::now() - start);
}

void ReportFirstSound(const std::string& folder, const Lesson& hour) {
    constexpr int kRuns = 7;
    const std::string fifo = folder + "/first-sound.fifo";
    const std::string self = SelfPath();
    std::printf("== first sound from a cold start, %s, %s (60 min)\n", hour.name.c_str(), hour.path.c_str());
    std::printf("  a new process, from its start to the first sample on the sound device (SDL's disk driver\n"
                "  into a FIFO, without delay), median of %d runs, the two programs taking turns:\n", kRuns);
    std::printf("    this player: index the recording, open it, play 3 s (what the reader does when it opens\n"
                "                 a lesson on a memo); ffplay -nodisp -autoexit -ss <s> -t 3\n");
    std::printf("               %12s %12s %8s   %s\n", "this player", "ffplay", "ratio", "goal");
    for (long fromMs : {kRangeFromMs, 0L}) {
        std::vector<double> ours, ffplay;
        for (int i = 0; i < kRuns; ++i) {
            ours.push_back(FirstSoundMs({self, "--first-sound", hour.path, std::to_string(fromMs)}, fifo));
            ffplay.push_back(FirstSoundMs({"ffplay", "-nodisp", "-autoexit", "-loglevel", "quiet", "-ss",
                                           std::to_string(fromMs / 1000), "-t", "3", hour.path},
                                          fifo));
        }
        const double a = Median(ours), b = Median(ffplay);
        std::printf("    at %5s: %9.1f ms %9.1f ms %8.2f   <= %.1f  (this player %.1f-%.1f ms, ffplay %.1f-%.1f ms)\n",
                    fromMs ? "45:00" : "0:00", a, b, b > 0 ? a / b : -1, fromMs ? 1.0 : 1.2,
                    *std::min_element(ours.begin(), ours.end()), *std::max_element(ours.begin(), ours.end()),
                    *std::min_element(ffplay.begin(), ffplay.end()), *std::max_element(ffplay.begin(), ffplay.end()));
        std::fflush(stdout);
    }
    const int64_t sample = static_cast<int64_t>(kRangeFromMs) * 44100 / 1000;
    std::vector<double> walker, library;
    int64_t walkerOffset = -1, libraryOffset = -1;
    for (int i = 0; i < 9; ++i) {
        walker.push_back(WalkerTo(hour.path, sample, walkerOffset));
        library.push_back(LibraryWalkTo(hour.path, sample, libraryOffset));
    }
    const double w = Median(walker), l = Median(library);
    std::printf("  frame headers from the file's start to 45:00, in this process, median of 9 (file in the page cache)\n");
    std::printf("    this walker (reads the file through a 1 MiB window):   %8.2f ms\n", w);
    std::printf("    libmpg123, mpg123_framebyframe_next:                   %8.2f ms   (%.1f x the walker's time)\n", l,
                w > 0 ? l / w : -1);
    std::printf("    the frame at 45:00 found at the same offset: %s (%lld)\n\n",
                walkerOffset == libraryOffset && walkerOffset >= 0 ? "yes" : "NO",
                static_cast<long long>(walkerOffset));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--rss") return RssChild(argv[2], std::atol(argv[3]));
    if (argc == 4 && std::string(argv[1]) == "--first-sound") return FirstSoundChild(argv[2], std::atol(argv[3]));

    std::string folder = argc > 1 ? argv[1] : (std::getenv("VARNEL_BENCH_DIR") ? std::getenv("VARNEL_BENCH_DIR") : "/tmp/varnel-bench");
    if (folder.find('\'') != std::string::npos) {
        std::fprintf(stderr, "folder must not contain a quote\n");
        return 2;
    }
    Run("mkdir -p " + Quote(folder));
    SDL_LogSetPriority(SDL_LOG_CATEGORY_AUDIO, SDL_NUM_LOG_PRIORITIES);
    UseDiskAudio("/dev/null");

    const Lesson lessons[] = {
        {"CBR 128k", folder + "/hour-cbr128.mp3", 60, "-b 128"},
        {"VBR -V5", folder + "/hour-vbr5.mp3", 60, "-V 5"},
    };
    const Lesson minute[] = {
        {"CBR 128k", folder + "/minute-cbr128.mp3", 1, "-b 128"},
        {"VBR -V5", folder + "/minute-vbr5.mp3", 1, "-V 5"},
    };
    if (argc > 2 && std::string(argv[2]) == "first-sound") {
        if (!Make(lessons[0])) return 1;
        ReportFirstSound(folder, lessons[0]);
        return 0;
    }
    for (const auto& l : lessons)
        if (!Make(l)) return 1;
    for (const auto& l : minute)
        if (!Make(l)) return 1;
    std::printf("MP3s in %s\n", folder.c_str());
    ReportFirstSound(folder, lessons[0]);
    std::printf("range: %ld ms to %ld ms (3 s at 45:00)\n\n", kRangeFromMs, kRangeFromMs + kRangeLengthMs);

    for (size_t k = 0; k < 2; ++k) {
        const Lesson& l = lessons[k];
        const Reference ref = DecodeAround(l.path, kRangeFromMs, kRangeFromMs + kRangeLengthMs);
        const int64_t wanted = static_cast<int64_t>(kRangeFromMs) * ref.rate / 1000;
        const int64_t wantedLength = static_cast<int64_t>(kRangeFromMs + kRangeLengthMs) * ref.rate / 1000 - wanted;

        const Latency lat = MeasureLatency(l.path);

        const std::string oursFile = folder + "/ours.raw";
        const std::vector<int16_t> ours = PlayToFile(l.path, oursFile, ref.channels);
        const Match oursMatch = Locate(ref, ours);
        const bool oursLength = static_cast<int64_t>(ours.size()) / ref.channels == wantedLength;

        const std::string ffOut = folder + "/ffmpeg.raw";
        const CliResult ff = RunCli("ffmpeg -v error -y -ss " + std::to_string(kRangeFromMs / 1000) + " -t " +
                                        std::to_string(kRangeLengthMs / 1000) + " -i " + Quote(l.path) +
                                        " -f s16le -acodec pcm_s16le " + Quote(ffOut),
                                    ffOut, ref);
        const Reference ffRef = FfmpegAround(l.path, folder + "/ffmpeg-whole.raw", ref.rate, ref.channels);
        const Match ffOwn = Locate(ffRef, ToSamples(ReadAll(ffOut)));
        const std::string mpOut = folder + "/mpg123.raw";
        const long frame = static_cast<long>(wanted / 1152);
        const long frames = static_cast<long>(wantedLength / 1152 + 2);
        const CliResult mp = RunCli("mpg123 -q -k " + std::to_string(frame) + " -n " + std::to_string(frames) +
                                        " -s " + Quote(l.path) + " > " + Quote(mpOut),
                                    mpOut, ref);

        const long rss60 = ChildRssKb(l.path, kRangeFromMs);
        const long rss1 = ChildRssKb(minute[k].path, 45000);

        std::printf("== %s, %s\n", l.name.c_str(), l.path.c_str());
        std::printf("  play call to first sample handed to the audio device\n");
        std::printf("    first play after open, index built at open:   %8.3f ms   (goal <= 20 ms)\n", lat.firstPlayMs);
        std::printf("    repeated play (stop, close, open, play):      %8.3f ms   (goal <= 2 ms; the open before it %.3f ms)\n", lat.againMs, lat.openMs);
        std::printf("    play again on the open device:                %8.3f ms\n", lat.samePlayMs);
        std::printf("    first play without a prepared index:          %8.3f ms\n", lat.noIndexMs);
        std::printf("    index build at open (off the GUI thread):     %8.3f ms\n", lat.indexMs);
        std::printf("  start of the played range against a full decode (wanted sample %lld, %lld samples long)\n",
                    static_cast<long long>(wanted), static_cast<long long>(wantedLength));
        std::printf("    this player:          %s, length %s\n", ErrorText(oursMatch, wanted).c_str(), oursLength ? "exact" : "wrong");
        std::printf("    ffmpeg -ss (%.0f ms):   %s\n", ff.ms, ErrorText(ff.match, wanted).c_str());
        std::printf("      against ffmpeg's own decode from the start: %s\n", ErrorText(ffOwn, wanted).c_str());
        std::printf("    mpg123 -k (%.0f ms):    %s\n", mp.ms, ErrorText(mp.match, wanted).c_str());
        std::printf("  peak resident memory while playing: 60 min %ld kB, 1 min %ld kB, difference %ld kB (goal <= 5120 kB;\n"
                    "    a full decode of the hour would hold %lld kB)\n\n",
                    rss60, rss1, rss60 - rss1,
                    static_cast<long long>(60LL * 60 * ref.rate * ref.channels * 2 / 1024));
        std::fflush(stdout);
    }
    ReportJoined(folder);
    ReportSlowerPlayback(folder, lessons[0]);
    return 0;
}
