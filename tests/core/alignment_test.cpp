#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>

#include "alignment/aligner.h"
#include "alignment/pronouncing.h"
#include "alignment/recogniser.h"
#include "alignment/resample.h"
#include "tests/support/read_recording.h"
#include "tests/support/spoken_recording.h"
#include "tests/support/test_paths.h"

namespace {

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// An MP3 as the lesson maker hands it to the aligner: decoded, mono, at the recogniser's rate.
std::vector<int16_t> Samples16k(const TempDir& dir, const std::string& mp3, long rate) {
    const std::string raw = dir.file("decoded.raw");
    EXPECT_EQ(std::system(("mpg123 -q -m -e s16 -s " + mp3 + " > " + raw).c_str()), 0);
    const std::string bytes = ReadFileBytes(raw);
    std::vector<float> mono(bytes.size() / 2);
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = static_cast<int16_t>(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8) / 32768.0f;
    ResampleTo16k to16k(rate);
    std::vector<int16_t> samples;
    to16k.Add(mono.data(), mono.size(), samples);
    to16k.Finish(samples);
    return samples;
}

TEST(Alignment, SpokenFormsKeepWhatIsInsideAWord) {
    const struct {
        const char* written;
        const char* spoken;
    } cases[] = {
        {"Well,", "well"}, {"\"Dashwood's\"", "dashwood's"}, {"(7:30)", "7:30"}, {"U.S.", "u.s."},
        {"Mr.", "mr"},     {"ill-disposed.", "ill-disposed"}, {"--", ""},      {"caf\xC3\xA9!", "caf\xC3\xA9"},
    };
    for (const auto& c : cases) EXPECT_EQ(SpokenForm(c.written), c.spoken) << c.written;
}

// Every word gets phones of the model, from the dictionary, from espeak-ng or letter by letter.
TEST(Alignment, EveryWordGetsAPronunciationInTheModelsPhones) {
    const std::set<std::string> phones = {"AA", "AE", "AH", "AO", "AW", "AY", "B",  "CH", "D",  "DH", "EH", "ER", "EY",
                                          "F",  "G",  "HH", "IH", "IY", "JH", "K",  "L",  "M",  "N",  "NG", "OW", "OY",
                                          "P",  "R",  "S",  "SH", "T",  "TH", "UH", "UW", "V",  "W",  "Y",  "Z",  "ZH"};
    const struct {
        const char* word;
        const char* contains;  // phones that must be there, in order
    } cases[] = {
        {"dashwood", "D AE SH W UH D"},  // the dictionary
        {"7:30", "S EH V AH N"},         // espeak-ng says "seven thirty"
        {"2009", "TH AW Z AH N D"},
        {"zorblaxian", "Z"},
        {"well-known", "W EH L N OW N"},
        {"caf\xC3\xA9", "K"},
    };
    std::set<std::string> words;
    for (const auto& c : cases) words.insert(c.word);
    PronouncingDictionary dictionary;
    std::string error;
    ASSERT_TRUE(dictionary.Load(DefaultAlignerModel().dictionary, words, error)) << error;
    for (const auto& c : cases) {
        const auto& variants = dictionary.Pronunciations(c.word);
        ASSERT_FALSE(variants.empty()) << c.word;
        for (const std::string& v : variants) {
            for (const std::string& p : Words(v)) EXPECT_TRUE(phones.count(p)) << c.word << ": " << p;
        }
        EXPECT_NE((" " + variants.front() + " ").find(std::string(" ") + c.contains + " "), std::string::npos)
            << c.word << ": " << variants.front();
    }
    EXPECT_EQ(EspeakToModelPhones("d_'a_S_w_U_d"), "D AE SH W UH D");
    EXPECT_EQ(EspeakToModelPhones("tS_'aI@"), "CH AY ER");
}

// A sine keeps its pitch and level and the output its length, from the usual recording rates.
TEST(Alignment, ResamplingTo16kKeepsPitchLevelAndLength) {
    for (long rate : {44100L, 48000L, 22050L, 8000L, 11025L}) {
        SCOPED_TRACE(rate);
        const size_t n = static_cast<size_t>(rate) * 2;
        std::vector<float> in(n);
        for (size_t i = 0; i < n; ++i) in[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440.0 * i / rate));
        ResampleTo16k r(rate);
        std::vector<int16_t> out;
        for (size_t at = 0; at < n; at += 1000) r.Add(in.data() + at, std::min<size_t>(1000, n - at), out);
        r.Finish(out);
        EXPECT_EQ(out.size(), 32000u);
        int crossings = 0;
        double energy = 0;
        for (size_t i = 4000; i < 28000; ++i) {
            if ((out[i - 1] < 0) != (out[i] < 0)) ++crossings;
            energy += double(out[i]) * out[i];
        }
        EXPECT_NEAR(crossings, 2 * 440 * 24000 / 16000, 2);
        EXPECT_NEAR(std::sqrt(energy / 24000) / 32768, 0.5 / std::sqrt(2.0), 0.01);
    }
}

TEST(Alignment, AnchorsAreRunsOfWordTriplesFoundOnceInTheText) {
    const std::vector<std::string> text = Words("the cat sat on the mat and the cat sat on the hat");
    const struct {
        const char* heard;
        std::vector<std::pair<int, int>> pairs;
    } cases[] = {
        // "the cat sat on the" occurs twice: only triples with "mat" or "hat" are unique.
        {"the cat sat on the mat and", {{3, 3}, {4, 4}, {5, 5}, {6, 6}}},
        {"uh on the hat", {{1, 10}, {2, 11}, {3, 12}}},
        // A stray triple out of order is left out, the longer chain kept.
        {"on the hat the mat and the cat", {{3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}}},
        {"sat on", {}},
        // "mat and the" heard twice (once misheard in an aside) anchors nothing.
        {"mat and the cat uh mat and the", {{1, 6}, {2, 7}, {3, 8}}},
    };
    for (const auto& c : cases) EXPECT_EQ(AnchorPairs(Words(c.heard), text), c.pairs) << c.heard;
}

// Human speech behind a jingle, with a title that is not said, a sentence the transcript lacks
// and a closing line nobody reads.
// With pauses of 1.2 s the last word of the sentence before the unscripted one ("them") was placed
// on a like-sounding word at the end of that one, and the sentence ran across it.
TEST(Alignment, PlacesWhatIsSaidAndNamesWhatIsNot) {
    for (const double pause : {0.6, 1.2}) {
        SCOPED_TRACE("pauses of " + std::to_string(pause) + " s");
        TempDir dir;
        ReadPlan plan;
        plan.jingleSeconds = 2.5;
        plan.pauseSeconds = pause;
        ReadRecording rec;
        std::string error;
        ASSERT_TRUE(MakeReadRecording(plan, dir.file("read.mp3"), rec, error)) << error;
        const std::vector<int16_t> samples = Samples16k(dir, dir.file("read.mp3"), rec.rate);

        const auto utterances = ReadUtterances();
        AlignJob job;
        job.samples = samples.data();
        job.count = samples.size();
        // Title, chapter, utterances 0, 2, 3, 4 (1 is said but not written), a closing line.
        const std::vector<std::string> sentences = {
            "Sense and Sensibility", "Chapter 2", utterances[0].text, utterances[2].text, utterances[3].text,
            utterances[4].text, "Thank you for listening to this LibriVox recording, read by a volunteer in 2009."};
        for (const std::string& s : sentences) job.sentences.push_back(Words(s));
        Alignment a;
        ASSERT_TRUE(AlignTranscript(job, DefaultAlignerModel(), a, error)) << error;
        ASSERT_EQ(a.sentences.size(), sentences.size());
        const bool said[] = {false, false, true, true, true, true, false};
        const int part[] = {-1, -1, 1, 3, 4, 5, -1};  // rec.parts: 0 the jingle, then utterances 0..4
        const double scale = double(kAlignRate) / rec.rate;
        // A soft onset or a fading end below the voice: the parts are where the clip is within
        // 20 dB of its peak, and the last word of the first utterance, "them", fades for 200 ms.
        const int64_t slack = kAlignRate * 15 / 100, fading = kAlignRate / 5;
        for (size_t s = 0; s < sentences.size(); ++s) {
            SCOPED_TRACE(sentences[s]);
            EXPECT_EQ(a.sentences[s].found, said[s]);
            if (!said[s] || !a.sentences[s].found) continue;
            const auto& p = rec.parts[part[s]];
            EXPECT_GE(a.sentences[s].start, int64_t(p.start * scale) - slack);
            EXPECT_LE(a.sentences[s].end, int64_t(p.end * scale) + fading);
            // Words in order, inside the sentence, most of them heard.
            int heard = 0;
            int64_t last = 0;
            for (const WordTime& w : a.sentences[s].words) {
                if (!w.Found()) continue;
                ++heard;
                EXPECT_LE(w.start, w.end);
                EXPECT_GE(w.start, last);
                last = w.end;
            }
            // A word or two may go unheard ("And" said softly; "them" is not taken from the aside).
            EXPECT_GE(heard, static_cast<int>(a.sentences[s].words.size()) - 2);
        }
        // The sentence the transcript lacks is speech it does not hold; the jingle is not.
        const auto& missing = rec.parts[2];
        bool covered = false;
        for (const AudioStretch& u : a.unscripted) {
            EXPECT_GT(u.start, int64_t(rec.parts[0].end * scale)) << "the jingle is no speech";
            if (u.start < int64_t(missing.end * scale) && u.end > int64_t(missing.start * scale)) covered = true;
        }
        EXPECT_TRUE(covered);
    }
}

// A story spoken by espeak-ng after a jingle, with an unsaid title in the transcript; clean and
// under pink noise at 10 dB, which covers the jingle too.
// - Clean, the synthesiser's pauses are digital silence, which the recogniser's front end has no
//   power to take the logarithm of: sentences after such pauses were misheard in the first pass
//   and lost in the second ("It did not move for a long time." was not found).
// - Under noise, the title's words were put on the jingle: the odds against leaving a sentence
//   out were so long that words fitting the jingle a little better than the noise models won.
TEST(Alignment, AStorysSentencesAreFoundAndItsUnsaidTitleIsNot) {
    for (const Bed bed : {Bed::None, Bed::PinkNoise}) {
        SCOPED_TRACE(bed == Bed::None ? "clean" : "pink noise");
        TempDir dir;
        SpeechPlan plan;
        const std::vector<std::string> story = StorySentences();
        plan.sentences.assign(story.begin(), story.begin() + 12);
        plan.jingleSeconds = 2.5;
        plan.bed = bed;
        plan.bedDb = -10;
        for (size_t i = 0; i + 1 < plan.sentences.size(); ++i) plan.pauses.push_back(0.15 + 0.07 * double((i * 5) % 11));
        SpokenRecording rec;
        std::string error;
        ASSERT_TRUE(MakeSpokenRecording(plan, dir.file("spoken.mp3"), rec, error)) << error;
        const std::vector<int16_t> samples = Samples16k(dir, dir.file("spoken.mp3"), rec.rate);

        AlignJob job;
        job.samples = samples.data();
        job.count = samples.size();
        job.sentences.push_back(Words("A Morning by the River"));
        for (const std::string& s : plan.sentences) job.sentences.push_back(Words(s));
        Alignment a;
        ASSERT_TRUE(AlignTranscript(job, DefaultAlignerModel(), a, error)) << error;
        ASSERT_EQ(a.sentences.size(), plan.sentences.size() + 1);
        EXPECT_FALSE(a.sentences[0].found);
        const double scale = double(kAlignRate) / rec.rate;
        // The memo's edge follows the sound past a fading last word ("time" fades for 200 ms).
        const int64_t slack = kAlignRate * 15 / 100, fading = kAlignRate / 5;
        for (size_t s = 0; s < plan.sentences.size(); ++s) {
            SCOPED_TRACE(plan.sentences[s]);
            const SentenceTime& t = a.sentences[s + 1];
            ASSERT_TRUE(t.found);
            EXPECT_NEAR(double(t.start), double(rec.sentences[s].start) * scale, double(slack));
            EXPECT_GE(t.end, int64_t(double(rec.sentences[s].end) * scale) - fading);
            EXPECT_LE(t.end, int64_t(double(rec.sentences[s].end) * scale) + slack);
            int heard = 0;
            for (const WordTime& w : t.words) heard += w.Found();
            EXPECT_GE(heard, static_cast<int>(t.words.size()) - 1);
        }
    }
}

// A word that is in the grammar twice (the "and" of a title, and the first word of the sentence
// after it) is the one the path went through, not the first of that spelling: the sentence keeps
// its first word, and the title does not get one it was never said with.
TEST(Alignment, AWordInTheGrammarTwiceIsTheOneThePathTook) {
    TempDir dir;
    SpeechPlan plan;
    plan.sentences = {"And then we walked home."};
    SpokenRecording rec;
    std::string error;
    ASSERT_TRUE(MakeSpokenRecording(plan, dir.file("said.mp3"), rec, error)) << error;
    const std::vector<int16_t> samples = Samples16k(dir, dir.file("said.mp3"), rec.rate);

    PronouncingDictionary dictionary;
    const std::vector<std::string> words = {"sense", "and", "sensibility", "and", "then", "we", "walked", "home"};
    ASSERT_TRUE(dictionary.Load(DefaultAlignerModel().dictionary, {words.begin(), words.end()}, error)) << error;
    TempDir scratch;
    WriteFileBytes(scratch.file("words.dict"), dictionary.DictionaryText());
    Recogniser recogniser;
    ASSERT_TRUE(recogniser.Open({DefaultAlignerModel().acousticModel, scratch.file("words.dict"), {}}, error)) << error;
    const auto placed = recogniser.Align(samples.data(), samples.size(), words, std::vector<bool>(words.size(), false),
                                         {{0, 2}, {3, 7}});
    std::vector<int> indices;
    for (const auto& p : placed) indices.push_back(p.index);
    EXPECT_EQ(indices, (std::vector<int>{3, 4, 5, 6, 7}));
}

// A skip in the grammar is a step without sound, which the library prunes with its word-exit beam.
// At the default beams the synthesiser's reading of this sentence, every word optional, has no
// way through at all, and the aligner lost every word of a window like it (an hour of licence
// texts lost 23 windows so). The wide search that such a window falls back to finds the path.
TEST(Alignment, AWindowWithoutAPathAtTheDefaultBeamsGetsOneFromTheWideSearch) {
    TempDir dir;
    const std::string sentence =
        "Libraries and dynamically linked subprograms that the work is specifically designed to require, such as by "
        "intimate data communication or control.";
    // Straight from the synthesiser to the recogniser's rate (no dither, so that every run hears the
    // same), as a window cut from a longer reading.
    ASSERT_TRUE(RunQuietly("espeak-ng -v en-us -s 175 --stdout " + ShellQuote(sentence) +
                           " | sox -D -t wav - -r 16000 -c 1 -b 16 -e signed -t raw " + ShellQuote(dir.file("said.raw"))));
    const std::vector<int16_t> samples = ReadRawSamples(dir.file("said.raw"));
    std::string error;

    std::vector<std::string> words;
    for (const std::string& w : Words(sentence)) words.push_back(SpokenForm(w));
    PronouncingDictionary dictionary;
    ASSERT_TRUE(dictionary.Load(DefaultAlignerModel().dictionary, {words.begin(), words.end()}, error)) << error;
    TempDir scratch;
    WriteFileBytes(scratch.file("words.dict"), dictionary.DictionaryText());
    Recogniser recogniser;
    ASSERT_TRUE(recogniser.Open({DefaultAlignerModel().acousticModel, scratch.file("words.dict"), {}}, error)) << error;
    const std::vector<bool> optional(words.size(), false);
    EXPECT_TRUE(recogniser.Align(samples.data(), samples.size(), words, optional, {}).empty())
        << "the default search found a path: this reading no longer shows what the wide search is for";
    const auto placed = recogniser.Align(samples.data(), samples.size(), words, optional, {}, true);
    EXPECT_GE(placed.size() + 2, words.size());
    for (size_t i = 1; i < placed.size(); ++i) {
        EXPECT_GT(placed[i].index, placed[i - 1].index);
        EXPECT_GE(placed[i].start, placed[i - 1].end);
    }
    if (!placed.empty()) {
        EXPECT_LE(placed.back().end, static_cast<int64_t>(samples.size()));
    }
}

}  // namespace
