#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A recording of sentences spoken by espeak-ng, joined with pauses of known length, encoded by
// lame. Where every sentence lies is known to the sample, and so is where its words are silent,
// which is what cutting is judged against. Needs espeak-ng, sox and lame on PATH.
struct SpokenRecording {
    long rate = 44100;
    std::vector<int16_t> clean;  // the speech alone, before any bed was mixed in
    struct Sentence {
        std::string text;
        int64_t start = 0;  // first and one-past-last sample of its speech
        int64_t end = 0;
    };
    std::vector<Sentence> sentences;
    int64_t total = 0;

    // True when sample `at` lies within a few milliseconds of sound (not inside a silence).
    bool InsideSpeech(int64_t at, int tolerance = 220) const;
};

enum class Bed { None, PinkNoise, Music };

struct SpeechPlan {
    std::vector<std::string> sentences;
    std::vector<double> pauses;  // seconds after each sentence but the last
    Bed bed = Bed::None;
    double bedDb = -20;          // bed level against the speech's, in dB
    std::string voice = "en-us";
    int wordsPerMinute = 160;
    int bitrate = 64;
    // Plucked notes of this length (as a podcast's jingle) before the speech, and 0.8 s of pause
    // after them; 0 for none. The jingle is part of `clean`.
    double jingleSeconds = 0;
};

// Shell helpers for the recording makers: a single-quoted argument, a command run with its output
// dropped (true on exit status 0), and a file of raw 16-bit samples.
std::string ShellQuote(const std::string& s);
bool RunQuietly(const std::string& command);
std::vector<int16_t> ReadRawSamples(const std::string& path);
// Pink noise added at `snrDb` under the level of the non-silent samples.
void MixPinkNoise(std::vector<float>& pcm, double snrDb, unsigned seed);

// Twenty-eight sentences of a short story, from four to eighteen words, some with commas.
std::vector<std::string> StorySentences();

// Makes the MP3 at `mp3Path` (its scratch files beside it). False, with `error`, when a tool
// is missing or fails.
bool MakeSpokenRecording(const SpeechPlan& plan, const std::string& mp3Path, SpokenRecording& out,
                         std::string& error);
