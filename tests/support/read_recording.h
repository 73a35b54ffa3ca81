#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A recording of human speech from the LibriVox utterances that Debian's pocketsphinx-testdata
// ships (a reader of Sense and Sensibility), joined with pauses and, where asked, a music jingle
// before them, encoded by lame at 44.1 kHz. Where each utterance's speech lies is known to the
// sample (found from the clip's own level before it was joined). Needs sox and lame on PATH.
struct ReadUtterance {
    std::string file;  // the clip
    std::string text;  // what is said, punctuated as a transcript would be
};
// The five utterances, in the book's order.
std::vector<ReadUtterance> ReadUtterances();

struct ReadRecording {
    long rate = 44100;
    struct Part {
        int utterance = -1;  // index into ReadUtterances(); -1 for the jingle
        int64_t start = 0;   // first and one-past-last sample of its sound
        int64_t end = 0;
    };
    std::vector<Part> parts;
    int64_t total = 0;
};

struct ReadPlan {
    std::vector<int> utterances = {0, 1, 2, 3, 4};
    double jingleSeconds = 0;  // a jingle of plucked notes before the speech; 0 for none
    double pauseSeconds = 0.6;
    bool pinkNoise = false;    // a pink noise bed about 10 dB under the speech
};

// False with `error` when the clips or a tool are missing.
bool MakeReadRecording(const ReadPlan& plan, const std::string& mp3Path, ReadRecording& out, std::string& error);
