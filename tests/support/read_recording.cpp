/*
 * Builds an MP3 from recorded clips and reports, in samples, where the sound of each one lies.
 * MakeReadRecording gathers everything in one mono float buffer: a short lead-in, an optional
 * jingle, the chosen clips with pauses between them, and a tail. Positions come from the buffer's
 * length just before a clip is appended, so the order of measuring and appending matters. The
 * shell, raw-sample and noise helpers come from spoken_recording.h; sox decodes the clips, lame
 * encodes the result, and scratch files lie beside the MP3.
 */
#include "read_recording.h"

#include "spoken_recording.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

const char kClips[] = "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-";

// First and one-past-last sample of the clip's own words. The clips are cut from a continuous
// reading, so their edges hold breaths and the fringes of the words around them, up to 20 dB
// under the voice's peak; the voice of the clip's own words rises above that.
std::pair<size_t, size_t> SoundExtent(const std::vector<int16_t>& s, long rate) {
    // One hop is 10 ms, 441 samples at 44100 Hz. A remainder shorter than a hop at the end of the
    // clip is not measured.
    const size_t hop = static_cast<size_t>(rate / 100);
    std::vector<double> level;
    for (size_t at = 0; at + hop <= s.size(); at += hop) {
        double e = 0;
        for (size_t i = at; i < at + hop; ++i) e += double(s[i]) * s[i];
        // The + 1 keeps the logarithm finite for a hop of pure zeros, which then measures 0 dB.
        level.push_back(10 * std::log10(e / hop + 1));
    }
    double peak = 0;
    for (double l : level) peak = std::max(peak, l);
    // With a peak of 70 dB, hops under 50 dB are dropped from both ends. Quiet hops between two
    // loud ones stay, because each scan stops at the first loud hop it meets.
    const double threshold = peak - 20;
    size_t first = 0, last = level.size();
    while (first < level.size() && level[first] < threshold) ++first;
    while (last > first && level[last - 1] < threshold) --last;
    // Hop numbers turn back into samples: at a hop of 441, first 12 and last 250 give 5292 and
    // 110250. A clip shorter than one hop gives {0, 0}.
    return {first * hop, std::min(s.size(), last * hop)};
}

}  // namespace

std::vector<ReadUtterance> ReadUtterances() {
    const std::string d = kClips;
    return {
        {d + "0870.wav",
         "And Mr. John Dashwood had then leisure to consider how much there might be prudently in his power to do for them."},
        {d + "0880.wav", "He was not an ill-disposed young man."},
        {d + "0890.wav", "Unless to be rather cold-hearted, and rather selfish, is to be ill-disposed."},
        {d + "0920.wav", "Had he married a more amiable woman, he might have been made still more respectable than he was."},
        {d + "0930.wav", "He might even have been made amiable himself."},
    };
}

// On failure `out` may already hold the parts joined so far, so use it only after a true result.
// The parts follow the order of the plan, with the jingle first.
bool MakeReadRecording(const ReadPlan& plan, const std::string& mp3Path, ReadRecording& out, std::string& error) {
    out = ReadRecording();
    const long rate = out.rate;
    const std::string scratch = mp3Path + ".parts";
    std::vector<float> pcm;
    const auto utterances = ReadUtterances();
    // `command` must end where sox expects its output file, since the format options and the
    // scratch name are appended to it. Resampling each clip to the buffer's rate makes sample
    // counts comparable. In a pipe the shell reports only the last command's status, so an empty
    // result counts as failure too.
    auto load = [&](const std::string& command, std::vector<int16_t>& clip) {
        const std::string raw = scratch + "-clip.raw";
        const bool ok = RunQuietly(command + " -t raw -e signed -b 16 -c 1 -r " + std::to_string(rate) + " " + ShellQuote(raw));
        clip = ReadRawSamples(raw);
        std::remove(raw.c_str());
        return ok && !clip.empty();
    };
    pcm.resize(static_cast<size_t>(0.3 * rate), 0.0f);
    if (plan.jingleSeconds > 0) {
        std::vector<int16_t> clip;
        const std::string seconds = std::to_string(plan.jingleSeconds);
        // -R: the same jingle every run (pluck is plucked noise, random otherwise); -D: no dither,
        // which is random too, so that every run aligns the same recording.
        if (!load("sox -R -n -r " + std::to_string(rate) + " -c 1 -b 16 -t wav - synth " + seconds +
                      " pluck C4 pluck E4 pluck G4 gain -8 fade 0 " + seconds + " 0.3 | sox -D -t wav -",
                  clip)) {
            error = "sox failed (is it installed?)";
            return false;
        }
        ReadRecording::Part part;
        part.start = static_cast<int64_t>(pcm.size());
        for (int16_t v : clip) pcm.push_back(v / 32768.0f);
        part.end = static_cast<int64_t>(pcm.size());
        out.parts.push_back(part);
        pcm.resize(pcm.size() + static_cast<size_t>(plan.pauseSeconds * rate), 0.0f);
    }
    for (size_t k = 0; k < plan.utterances.size(); ++k) {
        const int u = plan.utterances[k];
        std::vector<int16_t> clip;
        // at() throws std::out_of_range when the plan names an utterance that is not in the list.
        if (!load("sox -D " + ShellQuote(utterances.at(u).file), clip)) {
            error = "cannot read " + utterances.at(u).file + " (install pocketsphinx-testdata and sox)";
            return false;
        }
        const auto [a, b] = SoundExtent(clip, rate);
        ReadRecording::Part part;
        part.utterance = u;
        // The whole clip is appended, fringes included, and only the marks are narrowed. With
        // 13230 samples in the buffer and an extent of {441, 88200}, the part runs from 13671 to
        // 101430.
        part.start = static_cast<int64_t>(pcm.size() + a);
        part.end = static_cast<int64_t>(pcm.size() + b);
        for (int16_t v : clip) pcm.push_back(v / 32768.0f);
        out.parts.push_back(part);
        // Pauses go only between utterances: 0.6 s adds 26460 samples. The last one is followed by
        // the fixed tail instead.
        if (k + 1 < plan.utterances.size()) pcm.resize(pcm.size() + static_cast<size_t>(plan.pauseSeconds * rate), 0.0f);
    }
    pcm.resize(pcm.size() + static_cast<size_t>(0.5 * rate), 0.0f);
    out.total = static_cast<int64_t>(pcm.size());
    // The noise is added in place and leaves the length alone, so the parts and the total stay
    // valid. The fixed seed repeats the same noise on each run.
    if (plan.pinkNoise) MixPinkNoise(pcm, 10, 11);
    const std::string raw = scratch + "-all.raw";
    {
        // The stream's scope ends before lame runs, so that the file is flushed and closed by
        // then.
        std::ofstream f(raw, std::ios::binary);
        for (float v : pcm) {
            // Speech plus noise can pass full scale; without the clamp the value would not fit 16
            // bits.
            const int16_t s = static_cast<int16_t>(std::lround(std::max(-1.0f, std::min(1.0f, v)) * 32767));
            f.write(reinterpret_cast<const char*>(&s), 2);
        }
    }
    // Raw samples carry no header, so lame must be told the format. The 44.1 here has to agree
    // with out.rate.
    const bool ok = RunQuietly("lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian -m m -b 64 " + ShellQuote(raw) + " " +
                        ShellQuote(mp3Path));
    std::remove(raw.c_str());
    if (!ok) {
        error = "lame failed (is it installed?)";
        return false;
    }
    return true;
}
