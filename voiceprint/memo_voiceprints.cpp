#include "voiceprint/memo_voiceprints.h"

#include "listening/play_range.h"
#include "memo/parameter_list.h"
#include "voiceprint/memo_sound.h"

bool WholeMemoStretch(const std::string& paramText, int64_t memoStart, int32_t scriptKind, int32_t offsetMs,
                      MemoStretch& stretch) {
    int32_t rate = 0, samples = 0;
    if (!LookupParameter(paramText, "[SampleFreq]=", rate) || rate <= 0 ||
        !LookupParameter(paramText, "[ExcutionSize]=", samples) || samples <= 0)
        return false;
    PlayRequest request;
    request.memoStart = memoStart;
    request.selLength = samples;
    request.sampleRate = rate;
    request.scriptKind = scriptKind;
    request.offsetMs = offsetMs;
    PlayRange range;
    if (!ComputePlayRange(request, range)) return false;
    stretch = MemoStretch{static_cast<int64_t>(range.startMs) * rate / 1000, samples, rate};
    return true;
}

void MemoVoiceprints::Clear() {
    m_kept.clear();
    m_soundPath.clear();
}

const VoiceprintPicture* MemoVoiceprints::Get(const std::string& soundPath, int number, const MemoStretch& stretch,
                                              int width, int height, const std::shared_ptr<const MpegIndex>& index,
                                              std::string* error) {
    if (soundPath != m_soundPath) {
        Clear();
        m_soundPath = soundPath;
    }
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
        if (it->number != number) continue;
        if (it->stretch == stretch && it->picture.width == width && it->picture.height == height) {
            m_kept.splice(m_kept.begin(), m_kept, it);
            return &m_kept.front().picture;
        }
        m_kept.erase(it);  // the memo list or the canvas changed since
        break;
    }

    // A damaged memo list can give any length; the whole stretch is held while it is drawn.
    if (stretch.listRate > 0 && stretch.count > kLongestSeconds * stretch.listRate) {
        if (error) *error = "memo too long to draw its voiceprint";
        return nullptr;
    }
    MonoSound sound;
    if (!DecodeMonoStretch(soundPath, stretch.first, stretch.count, stretch.listRate, sound, error, index))
        return nullptr;
    // A memo reaching past the end of the file still spans the canvas as the player maps it:
    // the part with no sound stays dark instead of the rest being stretched.
    sound.samples.resize(static_cast<size_t>(stretch.count * sound.rate / stretch.listRate), 0.0f);
    if (!m_painter || m_painterWidth != width || m_painterHeight != height) {
        m_painter = std::make_unique<VoiceprintPainter>(width, height);
        m_painterWidth = width;
        m_painterHeight = height;
    }
    m_kept.push_front(Kept{number, stretch, m_painter->Paint(sound.samples.data(), sound.samples.size(), sound.rate)});
    if (m_kept.size() > kKept) m_kept.pop_back();
    return &m_kept.front().picture;
}
