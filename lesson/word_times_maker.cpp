/*
 * Times the words of a lesson that exists already and writes them to a new text file beside it.
 * The cheap refusals come first: a bad recording, transcript or aligner model, or an output that
 * is there already. Then the recording is decoded block by block into one 16 kHz copy, that copy
 * is aligned with the transcript, and the resulting text is committed under its final name. Each
 * failing step returns through Failed(), so `ok` becomes true only after the commit.
 */
#include "lesson/word_times_maker.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "alignment/aligner.h"
#include "alignment/resample.h"
#include "audio/recording_reader.h"
#include "lesson/spoken_placement.h"
#include "lesson/subtitles.h"
#include "lesson/transcript.h"
#include "memo/lesson_paths.h"
#include "platform/regular_file.h"
#include "platform/safe_file.h"
#include "platform/text_file.h"

namespace {

WordTimesResult Failed(std::string error, std::string existing = {}) {
    WordTimesResult r;
    r.error = std::move(error);
    r.existingFile = std::move(existing);
    return r;
}

}  // namespace

WordTimesResult AddWordTimes(const std::string& lesson, const std::string& transcriptPath,
                             const std::function<void(double)>& progress, const std::atomic<bool>& cancel) {
    const LessonPaths paths = DeriveLessonPaths(lesson);
    const std::string& recording = paths.soundPath;
    {
        FileRefusal refusal = FileRefusal::None;
        std::string why;
        // Opened only to tell the refusals apart and word each one; the descriptor is closed
        // again, and the reader below opens the path itself.
        const int fd = OpenRegularFile(recording, refusal, why);
        if (refusal == FileRefusal::Folder) return Failed(recording + " is a folder, not an MP3 file");
        if (refusal == FileRefusal::NotRegular) return Failed(recording + " is not a regular file");
        if (fd < 0) return Failed("cannot read the lesson's recording " + recording + ": " + why);
        close(fd);
    }
    Transcript transcript;
    std::string error;
    if (!LoadScriptFile(transcriptPath, transcript, error)) return Failed(error);
    if (!RecognisableTranscript(transcript)) return Failed("the transcript is not English text: its words cannot be timed");
    std::string noAligner;
    if (!AlignerModelPresent(DefaultAlignerModel(), noAligner)) return Failed(noAligner);
    const std::string wordsPath = paths.baseName + "-Words.txt";
    struct stat st {};
    // lstat also sees a symbolic link whose target is gone, which still takes up the name. Asking
    // now saves a whole decoding and alignment; the commit below catches a file that appears in
    // the meantime.
    if (lstat(wordsPath.c_str(), &st) == 0) return Failed(wordsPath + " already exists", wordsPath);

    // The lesson's recording is decoded as the maker decodes it, so the times are the same.
    RecordingReader reader;
    if (!reader.Open(recording, -1, error) || !reader.IsMp3())
        return Failed(recording + " is not an MP3 file libmpg123 can decode");
    const long rate = reader.Rate();
    // Only the recogniser's copy is kept: two bytes a sample at 16 kHz.
    ResampleTo16k to16k(rate);
    std::vector<int16_t> samples16k;
    std::vector<float> mono(65536);
    // Counted at the recording's own rate, not at 16 kHz, because it is passed on together with
    // `rate`: 441000 samples at 44100 Hz are 10 seconds.
    int64_t decoded = 0;
    for (;;) {
        // Tested once per block, so a cancel waits for at most 65536 samples to be decoded.
        if (cancel) return Failed("cancelled");
        const size_t got = reader.Read(mono.data(), mono.size());
        if (got == 0) break;
        to16k.Add(mono.data(), got, samples16k);
        decoded += static_cast<int64_t>(got);
    }
    to16k.Finish(samples16k);
    // The loop ends on a read of 0 whatever the cause, so a decoding error is asked for here,
    // before the test for a recording without sound.
    if (!reader.Finish(error)) return Failed(error);
    if (decoded == 0) return Failed(recording + " holds no sound libmpg123 can decode");
    if (progress) progress(0.2);

    SpokenPlacement placement;
    // Alignment covers the stretch from 0.2 to 0.95: half done reports 0.2 + 0.75 * 0.5 = 0.575.
    // The value 1.0 is kept for a committed file.
    auto aligning = [&](double done) {
        if (progress) progress(0.2 + 0.75 * done);
    };
    if (!PlaceTranscript(transcript, samples16k, rate, decoded, aligning, cancel, placement, error))
        return Failed(cancel ? "cancelled" : error);
    // The last look at `cancel`: once the writing has begun it is carried through.
    if (cancel) return Failed("cancelled");

    WordTimesResult result;
    result.transcriptEncoding = transcript.encoding;
    for (const SaidSentence& s : placement.said) result.words += static_cast<int>(s.words.size());
    for (int s : placement.unspoken) {
        const ScriptPiece& piece = transcript.sentences[static_cast<size_t>(s)];
        result.unspoken.push_back(ScriptTextUtf8(transcript, piece.first, piece.last));
    }
    RemoveStaleTemporaries(FolderOf(wordsPath));
    SafeFileOptions options;
    options.replace = false;
    SafeFile file(wordsPath, options);
    {
        // LF from the maker of the text, CR LF in the file, as in every companion file.
        TextFileWriter writer(file);
        // EIO is used when the write failed without leaving an error number, since strerror(0)
        // would describe no error at all.
        if (!writer.write(WordTimesText(transcript, placement)) || !writer.closeAndSync()) {
            return Failed("cannot write " + wordsPath + ": " + std::strerror(file.error() ? file.error() : EIO));
        }
    }
    // With `replace` off, a file created under this name during the alignment makes the commit
    // fail with EEXIST, and is reported just as the early test reports it.
    if (!file.commit()) {
        if (file.error() == EEXIST) return Failed(wordsPath + " already exists", wordsPath);
        return Failed("cannot write " + wordsPath + ": " + std::strerror(file.error()));
    }
    result.ok = true;
    result.wordsPath = wordsPath;
    if (progress) progress(1.0);
    return result;
}
