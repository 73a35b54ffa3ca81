#pragma once
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "voiceprint/voiceprint.h"

struct MpegIndex;

// Where a memo's sound lies in its recording, counted at the memo list's sample rate.
struct MemoStretch {
    int64_t first = 0;
    int64_t count = 0;
    long listRate = 0;
    bool operator==(const MemoStretch& o) const {
        return first == o.first && count == o.count && listRate == o.listRate;
    }
};

// The stretch that a play of the whole memo plays, so that its picture shows what is heard:
// `paramText` is the memo's parameter text (its rate and length), `memoStart` its start base plus
// start offset, `scriptKind` and `offsetMs` lead the range as a play does. False when the text
// lacks the rate or the length, or the range cannot be played (a play reports that itself).
bool WholeMemoStretch(const std::string& paramText, int64_t memoStart, int32_t scriptKind, int32_t offsetMs,
                      MemoStretch& stretch);

// Voiceprints drawn from the recording for memos whose picture file is missing, kept in memory
// (never written) while one lesson is open, so that going back to a memo does not decode it
// again. Only the most recently used pictures are kept: a picture is half a megabyte, and a long
// lesson browsed end to end would otherwise hold hundreds of them; one dropped is drawn again.
class MemoVoiceprints {
public:
    static constexpr size_t kKept = 64;
    static constexpr int64_t kLongestSeconds = 180;

    // The picture of memo `number` of the recording at `soundPath`, `width` x `height`, drawn now
    // unless the same memo was drawn before at the same size from the same stretch. Null, with the
    // reason in `error`, when the stretch cannot be decoded. A picture of another recording than
    // the last one asked for empties the store first. `index`, built from the recording, makes
    // the seek into a long recording cheap.
    const VoiceprintPicture* Get(const std::string& soundPath, int number, const MemoStretch& stretch, int width,
                                 int height, const std::shared_ptr<const MpegIndex>& index, std::string* error);

    // Forgets every picture (a lesson opens).
    void Clear();
    size_t Size() const { return m_kept.size(); }

private:
    struct Kept {
        int number;
        MemoStretch stretch;
        VoiceprintPicture picture;
    };
    std::string m_soundPath;
    std::list<Kept> m_kept;  // most recently used first
    std::unique_ptr<VoiceprintPainter> m_painter;
    int m_painterWidth = 0;
    int m_painterHeight = 0;
};
