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
// for 1 and 60 minutes; mono at 64 kbit/s, and the hour in joint stereo at 128 kbit/s as well. With VARNEL_REFERENCE_MAKER naming another varnel-make-lesson (an older
// build), the lessons it makes are compared with ours byte for byte.
//
// Placement by what is said, on recordings as learners have them: a jingle before the speech, a
// title and a chapter line that are not read, a sentence said by another voice that the
// transcript lacks, and a closing paragraph that is not read; clean and under pink noise at
// 10 dB SNR. Spoken by espeak-ng at several voices and speeds (its word events give the true word
// times), and read by a person (the LibriVox utterances of pocketsphinx-testdata). The maker's
// placement by recognition is printed beside its placement by sentence length (--by-length):
//   - placed: share of said sentences on a memo that plays all of it and shows it (goal 100 %);
//   - unsaid shown: lines not said that some memo shows (goal 0);
//   - noise with text: memos over the jingle or the unscripted voice that show text (goal 0);
//   - outside: the most speech of a placed sentence left outside its memo, at its start and at
//     its end (goal 0 ms);
//   - word error: the aligner's word starts (and sentence ends) against espeak-ng's, median and
//     95th percentile (goal median <= 30 ms).
// Speed with a transcript: an hour of espeak-ng speech (licence texts, nothing repeated) with its
// text, wall and CPU time and peak memory (goals: wall <= 0.05 of the recording, peak <= 300 MB).
//
// Usage: lesson_bench [folder [--placement | --cutting]]. Recordings are made once into the folder (default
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
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <espeak-ng/speak_lib.h>

#include "bench/measure_child.h"
#include "download/media_download.h"
#include "memo/memo_file.h"
#include "memo/parameter_list.h"
#include "scripts/script_refs.h"
#include "tests/support/read_recording.h"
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

// ---- Placement by what is said ----

struct TimedWord {
    std::string text;  // lower case, letters only
    int64_t start = 0;
};

struct TruthSentence {
    std::string text;
    int64_t start = 0, end = 0;
    std::vector<TimedWord> words;  // empty when the word times are not known
};

// A recording with what it holds: the said sentences of the transcript, the stretches the
// transcript does not hold (jingle, another voice), and the lines that are not said.
struct PlacementCase {
    std::string name;
    std::string mp3, transcript;
    long rate = 22050;
    std::vector<TruthSentence> said;
    std::vector<std::pair<int64_t, int64_t>> unscripted;
    std::vector<std::string> unsaid;
};

std::string Letters(const std::string& word) {
    std::string out;
    for (char c : word)
        if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::vector<int16_t>* g_pcm = nullptr;
std::vector<int>* g_wordMs = nullptr;

int OnSynth(short* wav, int n, espeak_EVENT* events) {
    if (wav && n > 0) g_pcm->insert(g_pcm->end(), wav, wav + n);
    for (espeak_EVENT* e = events; e && e->type != espeakEVENT_LIST_TERMINATED; ++e)
        if (e->type == espeakEVENT_WORD) g_wordMs->push_back(e->audio_position);
    return 0;
}

// One sentence from espeak-ng at 22050 Hz, its silence trimmed, with each word's start.
bool Speak(const std::string& voice, int wpm, const std::string& text, std::vector<int16_t>& pcm, std::vector<int64_t>& starts) {
    static bool ready = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0) == 22050;
    if (!ready) return false;
    espeak_SetSynthCallback(OnSynth);
    if (espeak_SetVoiceByName(voice.c_str()) != EE_OK) return false;
    espeak_SetParameter(espeakRATE, wpm, 0);
    std::vector<int16_t> raw;
    std::vector<int> ms;
    g_pcm = &raw;
    g_wordMs = &ms;
    espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    espeak_Synchronize();
    size_t a = 0, b = raw.size();
    while (a < b && std::abs(raw[a]) < 64) ++a;
    while (b > a && std::abs(raw[b - 1]) < 64) --b;
    pcm.assign(raw.begin() + static_cast<long>(a), raw.begin() + static_cast<long>(b));
    starts.clear();
    for (int m : ms) starts.push_back(std::max<int64_t>(0, int64_t(m) * 22050 / 1000 - int64_t(a)));
    return !pcm.empty();
}

std::vector<float> Jingle(long rate, double seconds) {
    std::vector<float> out(static_cast<size_t>(seconds * rate));
    const double notes[] = {261.6, 329.6, 392.0, 523.3};
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / rate;
        const int k = std::min(3, static_cast<int>(t / (seconds / 4)));
        const double since = t - k * seconds / 4;
        double v = 0;
        for (int h = 1; h <= 3; ++h) v += std::sin(2 * M_PI * notes[k] * h * t) / h;
        out[i] = static_cast<float>(0.25 * v * std::exp(-3 * since));
    }
    return out;
}

bool EncodeMp3(const std::vector<float>& pcm, long rate, const std::string& mp3) {
    const std::string raw = mp3 + ".raw";
    {
        std::ofstream f(raw, std::ios::binary);
        for (float v : pcm) {
            const int16_t s = static_cast<int16_t>(std::lround(std::max(-1.0f, std::min(1.0f, v)) * 32767));
            f.write(reinterpret_cast<const char*>(&s), 2);
        }
    }
    const bool ok = std::system(("lame --quiet -r -s " + std::string(rate == 22050 ? "22.05" : "44.1") +
                                 " --bitwidth 16 --signed --little-endian -m m -b 64 " + Quote(raw) + " " + Quote(mp3) +
                                 " 2>/dev/null")
                                    .c_str()) == 0;
    std::remove(raw.c_str());
    return ok;
}

const char kTitle[] = "A Morning by the River";
const char kChapter[] = "Chapter 2";
const char kAside[] = "Sorry, could you pass me the other page before we go on?";
const char kClosing[] = "This story was written for our listening lessons. Thank you for reading it with us today.";

bool MakeSpokenCase(const std::string& dir, const std::string& voice, int wpm, bool noisy, PlacementCase& c) {
    const long rate = 22050;
    std::vector<std::string> story = StorySentences();
    story.resize(14);
    std::vector<float> pcm(static_cast<size_t>(0.4 * rate), 0.0f);
    const std::vector<float> jingle = Jingle(rate, 2.5);
    c.unscripted.emplace_back(static_cast<int64_t>(pcm.size()), static_cast<int64_t>(pcm.size() + jingle.size()));
    pcm.insert(pcm.end(), jingle.begin(), jingle.end());
    std::string transcript = std::string(kTitle) + "\n\n" + kChapter + "\n\n";
    for (size_t i = 0; i < story.size(); ++i) {
        pcm.resize(pcm.size() + static_cast<size_t>((i == 0 ? 0.8 : 0.35 + 0.1 * (i % 4)) * rate), 0.0f);
        if (i == 7) {  // another voice, not in the transcript
            std::vector<int16_t> clip;
            std::vector<int64_t> starts;
            if (!Speak("en+f3", 170, kAside, clip, starts)) return false;
            c.unscripted.emplace_back(static_cast<int64_t>(pcm.size()), static_cast<int64_t>(pcm.size() + clip.size()));
            for (int16_t v : clip) pcm.push_back(v / 32768.0f);
            pcm.resize(pcm.size() + static_cast<size_t>(0.5 * rate), 0.0f);
        }
        std::vector<int16_t> clip;
        std::vector<int64_t> starts;
        if (!Speak(voice, wpm, story[i], clip, starts)) return false;
        TruthSentence t;
        t.text = story[i];
        t.start = static_cast<int64_t>(pcm.size());
        t.end = t.start + static_cast<int64_t>(clip.size());
        std::istringstream words(story[i]);
        std::string w;
        for (size_t k = 0; words >> w; ++k)
            if (k < starts.size()) t.words.push_back(TimedWord{Letters(w), t.start + starts[k]});
        c.said.push_back(t);
        for (int16_t v : clip) pcm.push_back(v / 32768.0f);
        transcript += story[i] + (i % 5 == 4 ? "\n" : " ");
    }
    pcm.resize(pcm.size() + static_cast<size_t>(0.6 * rate), 0.0f);
    transcript += std::string("\n\n") + kClosing + "\n";
    if (noisy) MixPinkNoise(pcm, 10, 5);
    c.unsaid = {kTitle, kChapter, "This story was written for our listening lessons.", "Thank you for reading it with us today."};
    c.rate = rate;
    c.name = voice + " " + std::to_string(wpm) + (noisy ? " pink" : " clean");
    c.mp3 = dir + "/place-" + voice + "-" + std::to_string(wpm) + (noisy ? "-pink" : "") + ".mp3";
    c.transcript = c.mp3.substr(0, c.mp3.size() - 4) + ".txt";
    std::ofstream(c.transcript, std::ios::binary) << transcript;
    return EncodeMp3(pcm, rate, c.mp3);
}

bool MakeReadCase(const std::string& dir, bool noisy, PlacementCase& c) {
    ReadPlan plan;
    plan.jingleSeconds = 2.5;
    plan.pinkNoise = noisy;
    ReadRecording rec;
    std::string error;
    c.mp3 = dir + "/place-librivox" + (noisy ? "-pink" : "") + ".mp3";
    if (!MakeReadRecording(plan, c.mp3, rec, error)) {
        std::fprintf(stderr, "lesson_bench: %s\n", error.c_str());
        return false;
    }
    const auto u = ReadUtterances();
    c.name = std::string("LibriVox") + (noisy ? " pink" : " clean");
    c.rate = rec.rate;
    c.unscripted.emplace_back(rec.parts[0].start, rec.parts[0].end);
    c.unscripted.emplace_back(rec.parts[2].start, rec.parts[2].end);
    for (int p : {1, 3, 4, 5}) c.said.push_back(TruthSentence{u[rec.parts[p].utterance].text, rec.parts[p].start, rec.parts[p].end, {}});
    c.unsaid = {"Sense and Sensibility", "Chapter 2", "Thank you for listening to this LibriVox recording.",
                "It was read by a volunteer."};
    c.transcript = c.mp3.substr(0, c.mp3.size() - 4) + ".txt";
    std::ofstream(c.transcript, std::ios::binary)
        << "Sense and Sensibility\n\nChapter 2\n\n" + u[0].text + "\n" + u[2].text + " " + u[3].text + "\n" + u[4].text +
               "\n\nThank you for listening to this LibriVox recording. It was read by a volunteer.\n";
    return true;
}

struct Placement {
    int placed = 0, said = 0, unsaidShown = 0, noiseWithText = 0;
    double outsideStartMs = 0, outsideEndMs = 0;
    std::vector<double> wordErrorsMs;
};

void JudgePlacement(const PlacementCase& c, const std::vector<Memo>& memos, const std::string& wordsFile, Placement& p) {
    const int64_t tol = c.rate / 100;
    for (const TruthSentence& s : c.said) {
        ++p.said;
        for (const Memo& m : memos) {
            if (m.script.find(s.text) == std::string::npos) continue;
            p.outsideStartMs = std::max(p.outsideStartMs, 1000.0 * double(m.start - s.start) / c.rate);
            p.outsideEndMs = std::max(p.outsideEndMs, 1000.0 * double(s.end - m.end) / c.rate);
            if (m.start <= s.start + tol && s.end - tol <= m.end) ++p.placed;
            break;
        }
    }
    for (const std::string& line : c.unsaid)
        for (const Memo& m : memos)
            if (m.script.find(line) != std::string::npos) {
                ++p.unsaidShown;
                break;
            }
    for (const Memo& m : memos) {
        bool text = false;
        for (char ch : m.script) text = text || !std::isspace(static_cast<unsigned char>(ch));
        if (!text) continue;
        for (const auto& [a, b] : c.unscripted)
            if (std::min(m.end, b) - std::max(m.start, a) >= c.rate * 3 / 10) {
                ++p.noiseWithText;
                break;
            }
    }
    // Word times: the file's words in order against the true ones, matched by their letters.
    std::vector<const TimedWord*> truth;
    std::vector<int64_t> sentenceEnd;
    for (const TruthSentence& s : c.said)
        for (size_t k = 0; k < s.words.size(); ++k) {
            truth.push_back(&s.words[k]);
            sentenceEnd.push_back(k + 1 == s.words.size() ? s.end : -1);
        }
    if (truth.empty()) return;
    struct FileWord {
        int64_t start, end;
        std::string letters;
    };
    std::vector<FileWord> found;
    std::istringstream in(ReadAll(wordsFile));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        FileWord w{0, 0, {}};
        std::string word;
        if (f >> w.start >> w.end >> word) found.push_back({w.start, w.end, Letters(word)});
    }
    // The longest common run of letters forms in order pairs the file's words with the true ones:
    // words of a title placed by mistake or of the aside are left over, as are true words that
    // were not heard, and neither shifts the pairs after it.
    const size_t F = found.size(), T = truth.size();
    std::vector<std::vector<int>> longest(F + 1, std::vector<int>(T + 1, 0));
    for (size_t i = F; i-- > 0;)
        for (size_t k = T; k-- > 0;)
            longest[i][k] = found[i].letters == truth[k]->text ? longest[i + 1][k + 1] + 1
                                                                : std::max(longest[i + 1][k], longest[i][k + 1]);
    for (size_t i = 0, k = 0; i < F && k < T;) {
        if (found[i].letters == truth[k]->text && longest[i][k] == longest[i + 1][k + 1] + 1) {
            p.wordErrorsMs.push_back(1000.0 * std::abs(double(found[i].start - truth[k]->start)) / c.rate);
            if (sentenceEnd[k] >= 0)
                p.wordErrorsMs.push_back(1000.0 * std::abs(double(found[i].end - sentenceEnd[k])) / c.rate);
            ++i;
            ++k;
        } else if (longest[i + 1][k] >= longest[i][k + 1]) {
            ++i;
        } else {
            ++k;
        }
    }
}

double Percentile(std::vector<double> v, double q) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * (v.size() - 1) + 0.5))];
}

bool PlacementBench(const std::string& dir, const std::string& maker) {
    std::vector<PlacementCase> cases;
    const struct {
        const char* voice;
        int wpm;
    } voices[] = {{"en-us", 140}, {"en-us", 190}, {"en", 165}};
    for (bool noisy : {false, true}) {
        for (const auto& v : voices) {
            PlacementCase c;
            if (!MakeSpokenCase(dir, v.voice, v.wpm, noisy, c)) {
                std::fprintf(stderr, "lesson_bench: espeak-ng or lame failed\n");
                return false;
            }
            cases.push_back(c);
        }
        PlacementCase c;
        if (!MakeReadCase(dir, noisy, c)) return false;
        cases.push_back(c);
    }
    std::printf("Placement by what is said (jingle, unsaid title, chapter and closing lines, an unscripted voice;\n"
                "goals: placed 100 %%, unsaid shown 0, noise with text 0, outside 0 ms, word error median <= 30 ms)\n");
    std::printf("  %-18s %-12s %8s %13s %16s %18s %22s %8s\n", "recording", "method", "placed", "unsaid shown",
                "noise with text", "outside start/end", "word error med/p95 ms", "time s");
    Placement total[2];
    for (const PlacementCase& c : cases) {
        for (int byLength = 0; byLength < 2; ++byLength) {
            const std::string out = c.mp3.substr(0, c.mp3.size() - 4) + (byLength ? "-length" : "-said");
            std::system(("rm -rf " + Quote(out)).c_str());
            const std::string cmd = Quote(maker) + " " + Quote(c.mp3) + " --script " + Quote(c.transcript) + " --out " +
                                    Quote(out) + (byLength ? " --by-length" : "") + " 2>/dev/null";
            const Child run = Measure(cmd);
            if (!run.ok) {
                std::fprintf(stderr, "lesson_bench: %s failed\n", cmd.c_str());
                return false;
            }
            const std::string stem = out + "/" + c.mp3.substr(c.mp3.rfind('/') + 1, c.mp3.size() - c.mp3.rfind('/') - 5);
            Placement p;
            JudgePlacement(c, ReadLesson(stem + ".mp3"), byLength ? std::string() : stem + "-Words.txt", p);
            Placement& t = total[byLength];
            t.placed += p.placed;
            t.said += p.said;
            t.unsaidShown += p.unsaidShown;
            t.noiseWithText += p.noiseWithText;
            t.outsideStartMs = std::max(t.outsideStartMs, p.outsideStartMs);
            t.outsideEndMs = std::max(t.outsideEndMs, p.outsideEndMs);
            t.wordErrorsMs.insert(t.wordErrorsMs.end(), p.wordErrorsMs.begin(), p.wordErrorsMs.end());
            char words[32] = "-";
            if (!p.wordErrorsMs.empty())
                std::snprintf(words, sizeof words, "%.0f / %.0f", Percentile(p.wordErrorsMs, 0.5), Percentile(p.wordErrorsMs, 0.95));
            std::printf("  %-18s %-12s %7.0f%% %13d %16d %9.0f / %-6.0f %22s %8.1f\n", c.name.c_str(),
                        byLength ? "by length" : "by speech", 100.0 * p.placed / std::max(1, p.said), p.unsaidShown,
                        p.noiseWithText, p.outsideStartMs, p.outsideEndMs, words, run.wall);
        }
    }
    for (int byLength = 0; byLength < 2; ++byLength) {
        const Placement& t = total[byLength];
        char words[32] = "-";
        if (!t.wordErrorsMs.empty())
            std::snprintf(words, sizeof words, "%.0f / %.0f", Percentile(t.wordErrorsMs, 0.5), Percentile(t.wordErrorsMs, 0.95));
        std::printf("  %-18s %-12s %7.0f%% %13d %16d %9.0f / %-6.0f %22s\n", "all", byLength ? "by length" : "by speech",
                    100.0 * t.placed / std::max(1, t.said), t.unsaidShown, t.noiseWithText, t.outsideStartMs,
                    t.outsideEndMs, words);
    }
    return true;
}

// An hour of speech with its transcript: licence texts Debian ships, read by espeak-ng.
bool HourWithTranscript(const std::string& dir, const std::string& maker) {
    const std::string text = dir + "/hour.txt", mp3 = dir + "/hour.mp3";
    if (!Exists(mp3)) {
        const std::string make =
            "cat /usr/share/common-licenses/GPL-3 /usr/share/common-licenses/GPL-2 /usr/share/common-licenses/Apache-2.0 > " +
            Quote(text) + " && espeak-ng -v en-us -s 175 -f " + Quote(text) + " --stdout | lame --quiet -m m -b 64 - " +
            Quote(mp3);
        if (std::system(make.c_str()) != 0) {
            std::fprintf(stderr, "lesson_bench: could not make the hour of speech\n");
            return false;
        }
    }
    const std::string out = dir + "/hour-lesson";
    std::system(("rm -rf " + Quote(out)).c_str());
    const std::string log = dir + "/hour-lesson.log";
    const Child made = Measure(Quote(maker) + " " + Quote(mp3) + " --script " + Quote(text) + " --out " + Quote(out) +
                               " 2> " + Quote(log));
    if (!made.ok) {
        std::fprintf(stderr, "lesson_bench: the hour with its transcript failed (see %s)\n", log.c_str());
        return false;
    }
    int unsaid = 0;
    std::istringstream in(ReadAll(log));
    for (std::string line; std::getline(in, line);) unsaid += line.rfind("not found in the recording", 0) == 0;
    std::printf("\nAn hour of speech with its transcript (%d lines reported unsaid, none is)\n", unsaid);
    std::printf("  %16s %14s %8s %12s   (machine load %s)\n", "wall (s)", "CPU (s)", "peak MB", "wall / hour", [] {
        double l[3] = {0, 0, 0};
        static char buf[64];
        if (getloadavg(l, 3) < 0) return "unknown";
        std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f", l[0], l[1], l[2]);
        return static_cast<const char*>(buf);
    }());
    std::printf("  %16.1f %14.1f %8.1f %12.3f\n", made.wall, made.cpu, made.maxRssKb / 1024.0, made.wall / 3600);
    std::printf("  goals: wall <= 180 s (0.05 of the recording), peak <= 300 MB\n");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // rows show as they are measured, also into a file
    const char* env = std::getenv("VARNEL_BENCH_DIR");
    const std::string dir = argc > 1 ? argv[1] : env ? env : "/tmp/varnel-bench";
    std::system(("mkdir -p " + Quote(dir)).c_str());
    const std::string maker = OwnFolder() + "/varnel-make-lesson";
    if (!Exists(maker)) {
        std::fprintf(stderr, "lesson_bench: %s is missing; build it first\n", maker.c_str());
        return 1;
    }

    // --placement: only the placement table; --cutting: only the cutting tables and the speed
    // without a transcript (the hour with a transcript takes a while).
    const std::string part = argc > 2 ? argv[2] : "";
    if (part != "--cutting" && !PlacementBench(dir, maker)) return 1;
    if (part == "--placement") return 0;
    if (part != "--cutting" && !HourWithTranscript(dir, maker)) return 1;
    std::printf("\n");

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
    std::printf("\nSpeed and memory (medians of five alternating runs after two uncounted rounds, CPU time of all threads, peak of the five; machine load %s)\n", LoadAverages().c_str());
    std::printf("  %-14s %18s %18s %8s %18s %16s %8s %8s\n", "length", "mpg123 -s cpu (s)", "maker cpu (s)", "ratio",
                "mpg123 -s wall (s)", "maker wall (s)", "ratio", "peak MB");
    // Mono at 64 kbit/s, and as most learners' recordings are: stereo, joint at 128 kbit/s, one
    // channel a little softer than the other.
    struct SpeedCase {
        int minutes;
        bool stereo;
    };
    for (const SpeedCase speed : {SpeedCase{1, false}, SpeedCase{60, false}, SpeedCase{60, true}}) {
        const int minutes = speed.minutes;
        const std::string mp3 = dir + "/lesson-bench-" + std::to_string(minutes) + "min" + (speed.stereo ? "-stereo" : "") + ".mp3";
        if (!Exists(mp3)) {
            const std::string raw = mp3 + ".raw";
            {
                std::ofstream f(raw, std::ios::binary);
                const int64_t want = int64_t(minutes) * 60 * clean.rate;
                std::vector<int16_t> pairs;
                for (size_t i = 0; speed.stereo && i < clean.clean.size(); ++i) {
                    pairs.push_back(clean.clean[i]);
                    pairs.push_back(static_cast<int16_t>(clean.clean[i] * 9 / 10));
                }
                const std::vector<int16_t>& samples = speed.stereo ? pairs : clean.clean;
                const int channels = speed.stereo ? 2 : 1;
                for (int64_t written = 0; written < want;) {
                    const int64_t n = std::min<int64_t>(want - written, static_cast<int64_t>(clean.clean.size()));
                    f.write(reinterpret_cast<const char*>(samples.data()), n * 2 * channels);
                    written += n;
                }
            }
            const std::string cmd = "lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian " +
                                    std::string(speed.stereo ? "-m j -b 128 " : "-m m -b 64 ") + Quote(raw) + " " + Quote(mp3);
            const bool ok = std::system(cmd.c_str()) == 0;
            std::remove(raw.c_str());
            if (!ok) {
                std::fprintf(stderr, "lesson_bench: lame failed\n");
                return 1;
            }
        }
        // The two take turns, five times, and the medians are shown: a single run of either is at
        // the mercy of whatever else the machine does just then.
        // Each run makes its lesson in a folder of its own. The run before's files are emptied, so
        // that their memory serves the next run, and removed only after the last run: on ext4
        // without a journal (as some machines' /tmp), a new file's inode is sought past every inode
        // deleted in the last minute, and a run right after removing the last one's 760 pictures
        // spent a tenth of its time there; kept whole, every run took fresh memory for its files,
        // and each ran slower than the one before. A learner's maker meets neither.
        const std::string runs = mp3 + ".runs";
        std::system(("rm -rf " + Quote(runs) + " && mkdir " + Quote(runs)).c_str());
        std::string out;
        std::vector<double> decodeCpu, decodeWall, madeCpu, madeWall, madeRss;
        // Two first rounds of both are not counted: on this machine the first runs after a pause
        // took up to a third longer than the rest, the maker's more than the decoder's.
        for (int run = -2; run < 5; ++run) {
            const Child decode = Measure("mpg123 -q -s " + Quote(mp3) + " > /dev/null");
            if (!out.empty())
                for (const auto& file : std::filesystem::recursive_directory_iterator(out))
                    if (file.is_regular_file()) std::filesystem::resize_file(file.path(), 0);
            out = runs + "/" + std::to_string(run + 2);
            const Child made = Measure(Quote(maker) + " " + Quote(mp3) + " --out " + Quote(out) + " 2>/dev/null");
            if (!decode.ok || !made.ok) {
                std::fprintf(stderr, "lesson_bench: a run failed\n");
                return 1;
            }
            if (run < 0) continue;
            decodeCpu.push_back(decode.cpu);
            decodeWall.push_back(decode.wall);
            madeCpu.push_back(made.cpu);
            madeWall.push_back(made.wall);
            madeRss.push_back(made.maxRssKb / 1024.0);
        }
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        std::printf("  %-14s %18.2f %18.2f %8.2f %18.2f %16.2f %8.2f %8.1f\n",
                    (std::to_string(minutes) + " min" + (speed.stereo ? " stereo" : "")).c_str(),
                    median(decodeCpu), median(madeCpu), median(madeCpu) / median(decodeCpu), median(decodeWall),
                    median(madeWall), median(madeWall) / median(decodeWall), *std::max_element(madeRss.begin(), madeRss.end()));
        std::printf("  %-14s maker wall of the five runs %.2f to %.2f s, mpg123 -s %.2f to %.2f s\n", "",
                    *std::min_element(madeWall.begin(), madeWall.end()), *std::max_element(madeWall.begin(), madeWall.end()),
                    *std::min_element(decodeWall.begin(), decodeWall.end()), *std::max_element(decodeWall.begin(), decodeWall.end()));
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
                std::printf("  %-14s beside %s: memo list %s, %d of %d pictures the same to the byte\n", "", reference,
                            sameList ? "the same to the byte" : "DIFFERS", samePictures, pictures);
            }
            std::system(("rm -rf " + Quote(theirs)).c_str());
        }
        std::system(("rm -rf " + Quote(runs)).c_str());
        std::system(("rm -rf " + Quote(out)).c_str());
    }
    std::printf("  goals: cpu ratio <= 1.8, wall ratio <= 1.0 (both cores), peak <= 64 MB and the same for 1 and 60 minutes\n");
    return 0;
}
