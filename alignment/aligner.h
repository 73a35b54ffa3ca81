#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Places a transcript on a recording by what is said: each word's start and end, each sentence's
// span, the sentences that are not said, and the speech that the transcript does not hold.
//
// A first pass recognises the recording in stretches of about twenty seconds with a language model
// made from the transcript. Runs of recognised words that match the transcript's own wording
// exactly (word triples that occur once in it) become anchors; between two anchors a grammar of
// the transcript's words (each may be passed over, silence and noise between any two) is aligned
// with the audio between them. Each stretch and each window is short, so the work grows with the
// length of the recording, and both run on several threads.

constexpr long kAlignRate = 16000;  // the recogniser's sample rate

struct AlignerModel {
    std::string acousticModel;  // pocketsphinx model folder
    std::string dictionary;     // its pronouncing dictionary
};
// The US English model from Debian's pocketsphinx-en-us.
AlignerModel DefaultAlignerModel();
// False (with the reason) when the model's files are not there.
bool AlignerModelPresent(const AlignerModel& model, std::string& why);

struct WordTime {
    int64_t start = -1;  // samples at kAlignRate; -1 when the word was not heard
    int64_t end = -1;
    bool Found() const { return start >= 0; }
};

struct SentenceTime {
    bool found = false;  // said in the recording
    int64_t start = 0;   // from its first heard word's start to its last one's end
    int64_t end = 0;
    std::vector<WordTime> words;  // one per word given
};

struct AudioStretch {
    int64_t start = 0;
    int64_t end = 0;
};

struct Alignment {
    std::vector<SentenceTime> sentences;
    // Speech heard outside every said sentence (an aside, another speaker), in order.
    std::vector<AudioStretch> unscripted;
};

struct AlignJob {
    const int16_t* samples = nullptr;  // mono at kAlignRate
    size_t count = 0;
    std::vector<std::vector<std::string>> sentences;  // each sentence's words as written (UTF-8)
    int threads = 2;
    std::function<void(double fractionDone)> progress;  // from any of the threads, one at a time
    const std::atomic<bool>* cancel = nullptr;
};

// False with a one-line reason when the recogniser cannot run or the work was cancelled
// ("cancelled").
bool AlignTranscript(const AlignJob& job, const AlignerModel& model, Alignment& out, std::string& error);

// The word matching behind the anchors, open to tests: pairs (heard index, transcript index),
// both increasing, of heard words that are part of a run of three matching a word triple that
// occurs once in the transcript.
std::vector<std::pair<int, int>> AnchorPairs(const std::vector<std::string>& heard,
                                             const std::vector<std::string>& transcript);
