// Making a lesson from a recording: how well the memos are cut, and how fast and small the maker is.
//
// Quality, on recordings this bench speaks with espeak-ng (a story's sentences of one to three
// seconds with one of four to eight seconds after every fourth, joined by pauses of 150 to
// 900 ms; the same under pink noise at 20 dB SNR; the same over a soft music bed 20 dB down), for
// varnel-make-lesson without and with the transcript, and beside it the memos a user gets by
// cutting at the silences ffmpeg's silencedetect reports (-30 dB, 0.3 s):
//   - boundaries cut: share of sentence boundaries where one memo ends and the next starts inside
//     the pause between the two sentences (goal >= 0.98);
//   - cuts in speech: memo edges that fall inside a word (goal 0);
//   - right memo: share of sentences whose sound lies whole in one memo, and with a transcript,
//     in the memo whose script holds the sentence (goal >= 0.95).
// Speed and memory: a 60-minute MP3 made into a lesson (memo list and every picture), CPU and
// wall-clock time next to `mpg123 -s FILE > /dev/null` on the same file, and peak resident memory
// for 1 and 60 minutes. With VARNEL_REFERENCE_MAKER naming another varnel-make-lesson (an older
// build), the lessons it makes are compared with ours byte for byte.
//
// Usage: lesson_bench [folder]. Recordings are made once into the folder (default
// $VARNEL_BENCH_DIR or /tmp/varnel-bench). Needs espeak-ng, sox, lame, ffmpeg, mpg123 and /usr/bin/time.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
#include <vector>

#include "bench/measure_child.h"
#include "download/media_download.h"
#include "memo/memo_file.h"
#include "memo/parameter_list.h"
#include "scripts/script_refs.h"
#include "tests/support/spoken_recording.h"

namespace {


struct Memo {
    int64_t start = 0, end = 0;
    std::string script;
};

std::vector<Memo> ReadLesson(const std::string& mp3) {
    std::vector<Memo> memos;
    MemoList params, priorities;
    GroupList groups;
    MessageLog log;
    if (!ReadMemoListFile(mp3, 1, params, priorities, groups, log.sink())) return memos;
    std::vector<std::string> lines;
    const std::string script = ReadAll(mp3.substr(0, mp3.size() - 4) + "-EditedScript.txt");
    for (size_t at = 0; at < script.size();) {
        size_t end = script.find("\r\n", at);
        if (end == std::string::npos) end = script.size();
        lines.push_back(script.substr(at, end - at) + "\n");
        at = end + 2;
    }
    for (size_t n = 0; n < params.size(); ++n) {
        Memo m;
        int32_t size = 0;
        LookupParameter(params[n]->m_text, "[ExcutionSize]=", size);
        m.start = params[n]->m_startBase + params[n]->m_startOffset;
        m.end = m.start + size;
        for (const auto& e : *groups[n]) m.script += " " + ScriptExcerpt(e->m_text, lines);
        memos.push_back(m);
    }
    return memos;
}

// Memos as the stretches between the silences ffmpeg reports.
std::vector<Memo> SilenceDetectMemos(const std::string& mp3, long rate, int64_t total) {
    std::vector<Memo> memos;
    const std::string log = mp3 + ".silences";
    if (std::system(("ffmpeg -hide_banner -nostats -i " + Quote(mp3) +
                     " -af silencedetect=noise=-30dB:d=0.3 -f null - 2> " + Quote(log)).c_str()) != 0)
        return memos;
    std::istringstream in(ReadAll(log));
    std::string line;
    int64_t start = 0;
    bool open = true;
    while (std::getline(in, line)) {
        size_t at;
        if ((at = line.find("silence_start: ")) != std::string::npos) {
            const int64_t s = std::llround(std::atof(line.c_str() + at + 15) * rate);
            if (open && s > start) memos.push_back(Memo{start, s, ""});
            open = false;
        } else if ((at = line.find("silence_end: ")) != std::string::npos) {
            start = std::llround(std::atof(line.c_str() + at + 13) * rate);
            open = true;
        }
    }
    if (open && start < total) memos.push_back(Memo{start, total, ""});
    return memos;
}

struct Score {
    double boundaries = 0;
    int cutsInSpeech = 0;
    double rightMemo = 0;
    int memos = 0;
};

Score Judge(const SpokenRecording& rec, const std::vector<Memo>& memos, bool byScript) {
    Score s;
    s.memos = static_cast<int>(memos.size());
    const int64_t tol = rec.rate / 100;
    int cut = 0;
    for (size_t i = 1; i < rec.sentences.size(); ++i) {
        const int64_t lo = rec.sentences[i - 1].end - tol, hi = rec.sentences[i].start + tol;
        for (size_t k = 0; k + 1 < memos.size(); ++k)
            if (memos[k].end >= lo && memos[k].end <= hi && memos[k + 1].start >= lo && memos[k + 1].start <= hi) {
                ++cut;
                break;
            }
    }
    s.boundaries = rec.sentences.size() > 1 ? double(cut) / (rec.sentences.size() - 1) : 1;
    for (const Memo& m : memos) s.cutsInSpeech += rec.InsideSpeech(m.start) + rec.InsideSpeech(m.end);
    int right = 0;
    for (const auto& sentence : rec.sentences) {
        for (const Memo& m : memos) {
            const bool holds = m.start <= sentence.start + tol && sentence.end - tol <= m.end;
            const bool says = !byScript || m.script.find(sentence.text) != std::string::npos;
            if (holds && says) {
                ++right;
                break;
            }
        }
    }
    s.rightMemo = double(right) / rec.sentences.size();
    return s;
}

void PrintRow(const char* recording, const char* method, const Score& s) {
    std::printf("  %-12s %-40s %6d %11.3f %15d %11.3f\n", recording, method, s.memos, s.boundaries, s.cutsInSpeech,
                s.rightMemo);
}

}  // namespace

int main(int argc, char** argv) {
    const char* env = std::getenv("VARNEL_BENCH_DIR");
    const std::string dir = argc > 1 ? argv[1] : env ? env : "/tmp/varnel-bench";
    std::system(("mkdir -p " + Quote(dir)).c_str());
    const std::string maker = OwnFolder() + "/varnel-make-lesson";
    if (!Exists(maker)) {
        std::fprintf(stderr, "lesson_bench: %s is missing; build it first\n", maker.c_str());
        return 1;
    }

    SpeechPlan plan;
    // Podcasts mix short sentences with long ones of four to eight seconds: after every fourth
    // sentence of the story comes one of these.
    const char* longer[] = {
        "When we reached the end of the path, the river was much wider than any of us had expected it to be.",
        "My father told us that his own grandfather had built that pier with his hands, one plank at a time.",
        "The heron flew off low over the water and disappeared behind the reeds on the far bank.",
        "By the time we had eaten, the smell of fresh bread had filled every corner of the little kitchen.",
        "Nobody wanted to go outside in that weather, so we stayed in and listened to the rain on the roof.",
        "The clouds moved away slowly, and for the first time that week we could see the mountains in the distance.",
        "I fell asleep thinking about the river, the boat, and the heron that had waited so patiently for its fish.",
    };
    for (const std::string& s : StorySentences()) {
        plan.sentences.push_back(s);
        if (plan.sentences.size() % 5 == 4 && plan.sentences.size() / 5 < std::size(longer))
            plan.sentences.push_back(longer[plan.sentences.size() / 5]);
    }
    const int kSentenceCount = static_cast<int>(plan.sentences.size());
    // Pauses spread evenly over 150 to 900 ms, in a shuffled but fixed order.
    for (int i = 0; i + 1 < kSentenceCount; ++i) plan.pauses.push_back(0.150 + 0.750 * ((i * 11) % (kSentenceCount - 1)) / (kSentenceCount - 2));
    std::string transcript;
    for (int i = 0; i < kSentenceCount; ++i) transcript += plan.sentences[i] + (i % 4 == 3 ? "\n\n" : " ");
    const std::string transcriptPath = dir + "/lesson-bench-transcript.txt";
    std::ofstream(transcriptPath, std::ios::binary) << transcript;

    struct Condition {
        const char* name;
        Bed bed;
    } conditions[] = {{"clean", Bed::None}, {"pink 20 dB", Bed::PinkNoise}, {"music bed", Bed::Music}};

    std::printf("Cutting quality (%d sentences, pauses 150-900 ms; goals: boundaries >= 0.98, 0 cuts in speech, "
                "right memo >= 0.95)\n", kSentenceCount);
    bool lengthsShown = false;
    std::printf("  %-12s %-40s %6s %11s %15s %11s\n", "recording", "method", "memos", "boundaries", "cuts in speech",
                "right memo");
    // At the defaults a memo holds one sentence, or two where one alone is shorter than the
    // minimum; asked for shorter memos, every boundary should be cut.
    struct Setting {
        std::string options;
    } settings[] = {{""}, {" --min 1 --target 2"}};
    SpokenRecording clean;
    for (const Condition& c : conditions) {
        SpeechPlan p = plan;
        p.bed = c.bed;
        const std::string stem = dir + "/lesson-bench-" + std::to_string(static_cast<int>(c.bed));
        SpokenRecording rec;
        std::string error;
        if (!MakeSpokenRecording(p, stem + ".mp3", rec, error)) {
            std::fprintf(stderr, "lesson_bench: %s\n", error.c_str());
            return 1;
        }
        if (c.bed == Bed::None) clean = rec;
        if (!lengthsShown) {
            std::vector<double> seconds;
            for (const auto& sentence : rec.sentences) seconds.push_back(double(sentence.end - sentence.start) / rec.rate);
            std::sort(seconds.begin(), seconds.end());
            std::printf("  sentences last %.1f to %.1f s, median %.1f s\n", seconds.front(), seconds.back(),
                        seconds[seconds.size() / 2]);
            lengthsShown = true;
        }
        for (const Setting& setting : settings) {
            for (bool withScript : {false, true}) {
                const std::string out = stem + (withScript ? "-script" : "-plain");
                std::system(("rm -rf " + Quote(out)).c_str());
                const std::string cmd = Quote(maker) + " " + Quote(stem + ".mp3") + " --out " + Quote(out) +
                                        setting.options + (withScript ? " --script " + Quote(transcriptPath) : "") +
                                        " 2>/dev/null";
                if (!Measure(cmd).ok) {
                    std::fprintf(stderr, "lesson_bench: %s failed\n", cmd.c_str());
                    return 1;
                }
                const std::string mp3 = out + "/" + stem.substr(stem.rfind('/') + 1) + ".mp3";
                const std::string method = std::string(withScript ? "ours --script" : "ours") + setting.options;
                PrintRow(c.name, method.c_str(), Judge(rec, ReadLesson(mp3), withScript));
            }
        }
        PrintRow(c.name, "ffmpeg silencedetect -30dB d=0.3", Judge(rec, SilenceDetectMemos(stem + ".mp3", rec.rate, rec.total), false));
    }

    // Speed and memory: the clean recording repeated to one and to sixty minutes.
    std::printf("\nSpeed and memory (CPU time of all threads; machine load %s)\n", LoadAverages().c_str());
    std::printf("  %-8s %18s %18s %8s %18s %16s %8s %8s\n", "length", "mpg123 -s cpu (s)", "maker cpu (s)", "ratio",
                "mpg123 -s wall (s)", "maker wall (s)", "ratio", "peak MB");
    for (int minutes : {1, 60}) {
        const std::string mp3 = dir + "/lesson-bench-" + std::to_string(minutes) + "min.mp3";
        if (!Exists(mp3)) {
            const std::string raw = mp3 + ".raw";
            {
                std::ofstream f(raw, std::ios::binary);
                const int64_t want = int64_t(minutes) * 60 * clean.rate;
                for (int64_t written = 0; written < want;) {
                    const int64_t n = std::min<int64_t>(want - written, static_cast<int64_t>(clean.clean.size()));
                    f.write(reinterpret_cast<const char*>(clean.clean.data()), n * 2);
                    written += n;
                }
            }
            const std::string cmd = "lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian -m m -b 64 " +
                                    Quote(raw) + " " + Quote(mp3);
            const bool ok = std::system(cmd.c_str()) == 0;
            std::remove(raw.c_str());
            if (!ok) {
                std::fprintf(stderr, "lesson_bench: lame failed\n");
                return 1;
            }
        }
        const Child decode = Measure("mpg123 -q -s " + Quote(mp3) + " > /dev/null");
        const std::string out = mp3 + ".lesson";
        std::system(("rm -rf " + Quote(out)).c_str());
        const Child made = Measure(Quote(maker) + " " + Quote(mp3) + " --out " + Quote(out) + " 2>/dev/null");
        if (!decode.ok || !made.ok) {
            std::fprintf(stderr, "lesson_bench: a run failed\n");
            return 1;
        }
        std::printf("  %-8s %18.2f %18.2f %8.2f %18.2f %16.2f %8.2f %8.1f\n", (std::to_string(minutes) + " min").c_str(),
                    decode.cpu, made.cpu, made.cpu / decode.cpu, decode.wall, made.wall, made.wall / decode.wall,
                    made.maxRssKb / 1024.0);
        // The same lesson from another maker (an older build, say): the memo list and pictures
        // it makes beside ours.
        if (const char* reference = std::getenv("VARNEL_REFERENCE_MAKER")) {
            const std::string theirs = mp3 + ".reference";
            std::system(("rm -rf " + Quote(theirs)).c_str());
            if (Measure(Quote(reference) + " " + Quote(mp3) + " --out " + Quote(theirs) + " 2>/dev/null").ok) {
                const std::string name = mp3.substr(mp3.rfind('/') + 1, mp3.size() - mp3.rfind('/') - 5);
                const bool sameList = ReadAll(out + "/" + name + ".wmo") == ReadAll(theirs + "/" + name + ".wmo");
                int pictures = 0, samePictures = 0;
                for (int n = 0;; ++n) {
                    const std::string ours = PicturePath(out + "/" + name, n), other = PicturePath(theirs + "/" + name, n);
                    if (!Exists(ours) && !Exists(other)) break;
                    ++pictures;
                    samePictures += Exists(ours) && ReadAll(ours) == ReadAll(other);
                }
                std::printf("  %-8s beside %s: memo list %s, %d of %d pictures the same to the byte\n", "", reference,
                            sameList ? "the same to the byte" : "DIFFERS", samePictures, pictures);
            }
            std::system(("rm -rf " + Quote(theirs)).c_str());
        }
        std::system(("rm -rf " + Quote(out)).c_str());
    }
    std::printf("  goals: cpu ratio <= 1.8, wall ratio <= 1.0 (both cores), peak <= 64 MB and the same for 1 and 60 minutes\n");
    return 0;
}
