// Studying word by word in an hour-long lesson:
//   - Ctrl+R to the first sample of the missed word handed to the audio device, for a memo at
//     45:00 of a 60-minute recording, the way the reader does it (next missed word, its
//     selection and play range, then stop, close, open and play on a device prepared at open);
//     with the cost of matching the memo's script to an hour of word times when the memo shows;
//   - highlight lag: while a memo plays through an output on a clock of the bench's own, the word
//     lit (looked up every 47 ms play-cursor tick from where the device says the sound is) against
//     the word the word times file says is being heard at that moment, millisecond by millisecond,
//     at 100 % and 50 % speed.
// Goals: key to first sample <= 20 ms; the lit word is the one said within 50 ms.
//
// Usage: words_bench [folder]. The hour-long MP3 (made once with sox and lame) goes to the
// folder, default $VARNEL_BENCH_DIR or /tmp/varnel-bench. Audio goes through SDL's disk driver.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio/mp3_sound_device.h"
#include "listening/dictation.h"
#include "listening/play_range.h"
#include "tests/support/fake_audio_sink.h"
#include "words/word_study.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr long kRate = 44100;
constexpr int64_t kMemoStart = 45LL * 60 * kRate;
constexpr int64_t kMemoSamples = 8 * kRate;
constexpr int kCursorTickMs = 47;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// An hour of speech-like sound: pink noise whose loudness swings.
bool MakeRecording(const std::string& path) {
    if (Exists(path)) return true;
    std::printf("making %s (60 min) ...\n", path.c_str());
    std::fflush(stdout);
    const std::string part = path + ".part";
    const std::string cmd = "sox -V1 -n -r 44100 -c 2 -b 16 -t wav - synth 3600 pinknoise tremolo 0.37 90 gain -14 | "
                            "lame --quiet -b 128 - '" + part + "' && mv '" + part + "' '" + path + "'";
    return std::system(cmd.c_str()) == 0;
}

// Word times for the whole hour: a word of 250 to 400 ms every 450 ms, named w<n>. The memo at
// 45:00 holds the words from there on for 8 s.
std::vector<TimedWord> HourOfWords() {
    std::vector<TimedWord> words;
    for (int64_t n = 0, at = kRate / 5; at + kRate < 3600 * kRate; ++n, at += kRate * 45 / 100)
        words.push_back({at, at + kRate * (250 + 50 * (n % 4)) / 1000, "w" + std::to_string(n)});
    return words;
}

std::string MemoScript(const std::vector<TimedWord>& words) {
    std::string script;
    for (const TimedWord& w : words) {
        const int64_t middle = (w.start + w.end) / 2;
        if (middle >= kMemoStart && middle < kMemoStart + kMemoSamples) script += w.text + " ";
    }
    return script;
}

// What the reader asks of the device for a selection of the memo.
PlayRange RangeFor(const WordStudy::Selection& s, int speed) {
    PlayRequest request;
    request.memoStart = kMemoStart;
    request.selStart = s.start;
    request.selLength = s.length;
    request.sampleRate = kRate;
    request.speedPercent = speed;
    PlayRange range;
    ComputePlayRange(request, range);
    return range;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

void KeyToFirstSample(const std::string& path, const std::vector<TimedWord>& hour) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    WordStudy study;
    study.SetWordTimes(hour);
    std::string script = MemoScript(hour);
    std::vector<double> show;
    for (int i = 0; i < 9; ++i) {
        const auto t = Clock::now();
        study.ShowMemo(kMemoStart, kMemoSamples, SplitWords(script));
        show.push_back(Ms(Clock::now() - t));
    }
    // Every other word left out.
    std::string typed;
    const std::vector<std::string> said = SplitWords(script);
    for (size_t i = 0; i < said.size(); i += 2) typed += said[i] + " ";
    std::vector<bool> missed;
    CheckDictationText(script, typed, &missed);
    const int count = study.Checked(missed);

    Mp3SoundDevice device;
    device.Prepare(path);
    device.WaitPrepared();
    device.Open(path);
    device.SetTimeFormatMilliseconds();
    std::vector<double> keys, reopen, same;
    for (int i = 0; i < 15; ++i) {
        const auto t = Clock::now();
        const std::optional<SampleSpan> span = study.NextMissed();
        const PlayRange range = RangeFor(study.SelectionFor(*span, kRate), 100);
        device.Stop();
        device.Close();
        device.Open(path);
        device.SetTimeFormatMilliseconds();
        reopen.push_back(Ms(Clock::now() - t));
        if (!device.Play(range.startMs, range.endMs)) {
            std::printf("play failed\n");
            return;
        }
        while (device.FirstSampleTime() == Clock::time_point()) std::this_thread::yield();
        keys.push_back(Ms(device.FirstSampleTime() - t));
    }
    // The same on the device left open, as a drill's repeat plays.
    for (int i = 0; i < 15; ++i) {
        const auto t = Clock::now();
        const PlayRange range = RangeFor(study.SelectionFor(*study.NextMissed(), kRate), 100);
        device.Play(range.startMs, range.endMs);
        while (device.FirstSampleTime() == Clock::time_point()) std::this_thread::yield();
        same.push_back(Ms(device.FirstSampleTime() - t));
    }
    device.Close();
    std::printf("memo at 45:00 of 60 min, %zu word times, %d of %d words missed\n", hour.size(), count,
                study.ScriptWords());
    std::printf("  matching the memo's script to the word times: %.2f ms (median of 9)\n", Median(show));
    std::printf("  Ctrl+R to first sample: median %.2f ms, worst %.2f ms of 15 (goal <= 20 ms)\n", Median(keys),
                *std::max_element(keys.begin(), keys.end()));
    std::printf("    of which stop, close and open again: median %.2f ms\n", Median(reopen));
    std::printf("  on the device left open (a drill's repeat): median %.2f ms\n", Median(same));
}

// The word said at file millisecond `ms`, by the word times; -1 between words.
int SaidAt(const WordStudy& study, double ms) { return study.WordAt(static_cast<int64_t>(ms * kRate / 1000)); }

void HighlightLag(const std::string& path, const std::vector<TimedWord>& hour, int speed) {
    WordStudy study;
    study.SetWordTimes(hour);
    study.ShowMemo(kMemoStart, kMemoSamples, SplitWords(MemoScript(hour)));
    const PlayRange range = RangeFor({0, static_cast<int32_t>(kMemoSamples)}, speed);

    auto sink = std::make_unique<FakeAudioSink>();
    FakeAudioSink* clock = sink.get();
    Mp3SoundDevice device(std::move(sink));
    device.SetSpeed(speed);
    device.Prepare(path);
    device.WaitPrepared();
    device.Open(path);
    device.Play(range.startMs, range.endMs);
    // Each millisecond of the play: is the word lit (as of the latest tick) one that was said
    // within the last 50 ms? The sound at sink time t is file time start + t x speed / 100.
    int lit = -1;
    long wrong = 0, total = 0, worstMs = 0, staleSince = -1;
    for (long t = 0; t < range.soundMs; ++t) {
        clock->Advance(1);
        if (t % kCursorTickMs == 0) {
            long ms = 0;
            lit = device.SoundingMs(ms) ? study.WordAt(static_cast<int64_t>(ms) * kRate / 1000) : -1;
        }
        bool ok = false;
        for (int back = 0; back <= 50 && !ok; ++back)
            ok = SaidAt(study, range.startMs + (t - back) * speed / 100.0) == lit;
        ++total;
        if (ok) {
            staleSince = -1;
        } else {
            ++wrong;
            if (staleSince < 0) staleSince = t;
            worstMs = std::max(worstMs, t - staleSince + 51);
        }
    }
    device.Close();
    std::printf("  speed %3d %%: lit word not said within 50 ms in %ld of %ld ms (%.2f %%), longest such stretch "
                "lags %ld ms\n",
                speed, wrong, total, 100.0 * wrong / total, wrong ? worstMs : 0);
}

}  // namespace

int main(int argc, char** argv) {
    const char* env = std::getenv("VARNEL_BENCH_DIR");
    const std::string dir = argc > 1 ? argv[1] : env ? env : "/tmp/varnel-bench";
    std::system(("mkdir -p '" + dir + "'").c_str());
    const std::string path = dir + "/words-hour.mp3";
    if (!MakeRecording(path)) {
        std::printf("cannot make %s (sox and lame needed)\n", path.c_str());
        return 1;
    }
    const std::vector<TimedWord> hour = HourOfWords();
    KeyToFirstSample(path, hour);
    std::printf("highlight against the word times, on the output's own clock (lit every %d ms):\n", kCursorTickMs);
    for (int speed : {100, 50}) HighlightLag(path, hour, speed);
    return 0;
}
