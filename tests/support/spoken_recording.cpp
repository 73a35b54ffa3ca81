/*
 * Synthesises a spoken recording whose sentence positions are known exactly, and holds the shell,
 * raw-sample and noise helpers that read_recording.cpp shares. MakeSpokenRecording has espeak-ng
 * speak each sentence and sox trim and resample it, then joins the clips in one float buffer. It
 * stores a 16-bit copy in `clean` before any noise or music is mixed in, and InsideSpeech later
 * judges by that copy. The mixed buffer goes to lame through a raw scratch file.
 */
#include "spoken_recording.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace {

// Zero samples are left out, so the digital silence of pauses does not pull the level down: {0,
// 0.5, -0.5, 0} gives 0.5 rather than 0.35. An empty or all-zero buffer gives 0.
double Rms(const std::vector<float>& v) {
    double sum = 0;
    size_t n = 0;
    for (float x : v)
        if (x != 0) {
            sum += double(x) * x;
            ++n;
        }
    return n ? std::sqrt(sum / n) : 0;
}

// Pink noise by Paul Kellet's filter of white noise.
std::vector<float> PinkNoise(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> white(0, 1);
    std::vector<float> out(n);
    float b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    for (size_t i = 0; i < n; ++i) {
        const float w = white(rng);
        // Each of these terms is a decaying sum of the same white noise. Factors near 1 decay
        // slowly and carry the low frequencies, and adding the terms approximates the pink slope.
        // The result has no set level, so callers scale it by its Rms.
        b0 = 0.99886f * b0 + w * 0.0555179f;
        b1 = 0.99332f * b1 + w * 0.0750759f;
        b2 = 0.96900f * b2 + w * 0.1538520f;
        b3 = 0.86650f * b3 + w * 0.3104856f;
        b4 = 0.55000f * b4 + w * 0.5329522f;
        b5 = -0.7616f * b5 - w * 0.0168980f;
        out[i] = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362f;
        // Set after the output is formed, so this term reaches the next sample: it is a delay of
        // one.
        b6 = w * 0.115926f;
    }
    return out;
}

// A soft pad: a slow chord progression of a few harmonics each, every chord swelling in and out.
std::vector<float> MusicBed(size_t n, long rate) {
    const double chords[][3] = {{220.0, 277.2, 329.6}, {196.0, 246.9, 293.7}, {174.6, 220.0, 261.6}, {196.0, 246.9, 329.6}};
    std::vector<float> out(n);
    const double chordSeconds = 2.0;
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        // At t = 5 s this picks chord 2 with a phase of 0.5, where the swell peaks at 1.0. At the
        // edges of a chord it falls to 0.6 and never to silence.
        const int c = static_cast<int>(t / chordSeconds) % 4;
        const double phase = std::fmod(t, chordSeconds) / chordSeconds;
        const double swell = 0.6 + 0.4 * std::sin(M_PI * phase);
        double v = 0;
        for (double f : chords[c])
            for (int h = 1; h <= 4; ++h) v += std::sin(2 * M_PI * f * h * t) / (h * h);
        // Half the frequency of the chord's first note, an octave below it.
        v += 0.5 * std::sin(2 * M_PI * chords[c][0] / 2 * t);  // bass
        out[i] = static_cast<float>(v * swell);
    }
    return out;
}

}  // namespace

// Inside single quotes the shell expands nothing. A quote in the text closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'. Text and paths need this before they
// are put into a command.
std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The redirection is appended to the text, so in a pipe it applies to the last command only.
bool RunQuietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A file that cannot be opened reads as no bytes and gives an empty vector, so callers can't tell
// it from an empty file. An odd last byte is dropped, and samples are taken in the host's byte
// order.
std::vector<int16_t> ReadRawSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> s(bytes.size() / 2);
    std::copy(bytes.data(), bytes.data() + s.size() * 2, reinterpret_cast<char*>(s.data()));
    return s;
}

void MixPinkNoise(std::vector<float>& pcm, double snrDb, unsigned seed) {
    const std::vector<float> noise = PinkNoise(pcm.size(), seed);
    // An snrDb of 10 scales the noise to about 0.316 of the signal's level. The lower bound avoids
    // dividing by zero when there is no noise to measure, as with an empty buffer.
    const double gain = Rms(pcm) * std::pow(10.0, -snrDb / 20) / std::max(Rms(noise), 1e-9);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] += static_cast<float>(noise[i] * gain);
}

std::vector<std::string> StorySentences() {
    return {
        "The morning was cold and bright.",
        "We walked down to the river before breakfast.",
        "A small boat was waiting at the old wooden pier.",
        "Nobody said a word.",
        "The water looked deep and very still.",
        "Then the sun rose over the hills, and everything turned gold.",
        "It was time to go home.",
        "My brother asked if we could stay a little longer.",
        "Of course, said my father.",
        "We sat on the grass and watched the birds.",
        "A heron stood in the shallow water, waiting for a fish.",
        "It did not move for a long time.",
        "Suddenly it struck, and came up with a silver fish in its beak.",
        "We all cheered.",
        "On the way back we stopped at the bakery.",
        "The baker gave us warm bread and a jar of honey.",
        "My mother was still asleep when we got home.",
        "We made tea and set the table quietly.",
        "When she came down, she could not believe her eyes.",
        "What a lovely surprise, she said.",
        "After breakfast, the rain began.",
        "It rained all afternoon, so we played cards by the window.",
        "My sister won every game.",
        "In the evening the sky cleared again.",
        "We went out to look at the stars, which were brighter than I had ever seen them.",
        "Father pointed out the constellations one by one.",
        "I tried to remember their names.",
        "Then we went to bed, tired and happy.",
    };
}

// Looks at samples from at - tolerance up to but not including at + tolerance, cut to the
// recording; a tolerance of 0 therefore looks at nothing and gives false. A single sample above
// 64, about 0.2% of full scale, is enough. The jingle is part of `clean` too, so it counts as
// sound here.
bool SpokenRecording::InsideSpeech(int64_t at, int tolerance) const {
    const int64_t lo = std::max<int64_t>(0, at - tolerance), hi = std::min<int64_t>(total, at + tolerance);
    for (int64_t i = lo; i < hi; ++i)
        if (std::abs(clean[i]) > 64) return true;
    return false;
}

bool MakeSpokenRecording(const SpeechPlan& plan, const std::string& mp3Path, SpokenRecording& out,
                         std::string& error) {
    out = SpokenRecording();
    const long rate = out.rate;
    const std::string scratch = mp3Path + ".parts";
    std::vector<float> pcm(static_cast<size_t>(0.5 * rate), 0.0f);
    if (plan.jingleSeconds > 0) {
        // -R and -D: the same notes, undithered, every run.
        const std::string seconds = std::to_string(plan.jingleSeconds), raw = scratch + "-jingle.raw";
        if (!RunQuietly("sox -R -D -n -r " + std::to_string(rate) + " -c 1 -b 16 -e signed -t raw " + ShellQuote(raw) +
                        " synth " + seconds + " pluck C4 pluck E4 pluck G4 gain -8 fade 0 " + seconds + " 0.3")) {
            error = "sox failed (is it installed?)";
            return false;
        }
        // The jingle gets no entry in out.sentences; it only shifts the sentences that follow.
        for (int16_t v : ReadRawSamples(raw)) pcm.push_back(v / 32768.0f);
        std::remove(raw.c_str());
        pcm.resize(pcm.size() + static_cast<size_t>(0.8 * rate), 0.0f);
    }
    for (size_t n = 0; n < plan.sentences.size(); ++n) {
        const std::string wav = scratch + "-say.wav", raw = scratch + "-clip.raw";
        // The silence effect trims only the start of its input, so the clip is reversed, trimmed
        // again and turned back. That way the start and end recorded below lie close to the
        // speech. The norm effect then brings each clip to the same peak.
        if (!RunQuietly("espeak-ng -v " + ShellQuote(plan.voice) + " -s " + std::to_string(plan.wordsPerMinute) + " -w " +
                 ShellQuote(wav) + " " + ShellQuote(plan.sentences[n])) ||
            !RunQuietly("sox -D " + ShellQuote(wav) + " -t raw -e signed -b 16 -c 1 " + ShellQuote(raw) +
                 " silence 1 0.01 0.2% reverse silence 1 0.01 0.2% reverse rate -v " + std::to_string(rate) +
                 " norm -3")) {
            error = "espeak-ng or sox failed (are they installed?)";
            return false;
        }
        const std::vector<int16_t> clip = ReadRawSamples(raw);
        std::remove(wav.c_str());
        std::remove(raw.c_str());
        // pauses[n - 1] comes before sentence n, so the plan needs at least one pause fewer than
        // sentences; at() throws when there are too few.
        if (n > 0) pcm.resize(pcm.size() + static_cast<size_t>(plan.pauses.at(n - 1) * rate), 0.0f);
        SpokenRecording::Sentence s;
        s.text = plan.sentences[n];
        // Taken after the pause is added and before the clip is, so that the range covers the clip
        // alone.
        s.start = static_cast<int64_t>(pcm.size());
        for (int16_t v : clip) pcm.push_back(v / 32768.0f);
        s.end = static_cast<int64_t>(pcm.size());
        out.sentences.push_back(s);
    }
    pcm.resize(pcm.size() + static_cast<size_t>(0.6 * rate), 0.0f);
    out.total = static_cast<int64_t>(pcm.size());
    out.clean.resize(pcm.size());
    // The copy must be made before the bed is mixed in, or InsideSpeech would hear the bed in the
    // pauses. No clamp is needed, as the samples came from 16-bit values divided by 32768.
    for (size_t i = 0; i < pcm.size(); ++i) out.clean[i] = static_cast<int16_t>(std::lround(pcm[i] * 32767));

    if (plan.bed != Bed::None) {
        std::vector<float> bed = plan.bed == Bed::PinkNoise ? PinkNoise(pcm.size(), 7) : MusicBed(pcm.size(), rate);
        // bedDb is relative to the level of the clean sound: -20 puts the bed at a tenth of it.
        // The sign is the reverse of snrDb in MixPinkNoise.
        const double gain = Rms(pcm) * std::pow(10.0, plan.bedDb / 20) / std::max(Rms(bed), 1e-9);
        for (size_t i = 0; i < pcm.size(); ++i) pcm[i] += static_cast<float>(bed[i] * gain);
    }
    const std::string raw = scratch + "-all.raw";
    {
        // The scope closes the file so that lame finds all of it on disk.
        std::ofstream f(raw, std::ios::binary);
        for (float v : pcm) {
            // The bed can push peaks past full scale, so values are limited before they are
            // narrowed to 16 bits.
            const int16_t s = static_cast<int16_t>(std::lround(std::max(-1.0f, std::min(1.0f, v)) * 32767));
            f.write(reinterpret_cast<const char*>(&s), 2);
        }
    }
    // The rate is fixed at 44.1 here and has to agree with out.rate, or the sentence positions
    // would not fit the encoded sound.
    const bool ok = RunQuietly("lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian -m m -b " +
                        std::to_string(plan.bitrate) + " " + ShellQuote(raw) + " " + ShellQuote(mp3Path));
    std::remove(raw.c_str());
    if (!ok) {
        error = "lame failed (is it installed?)";
        return false;
    }
    return true;
}
