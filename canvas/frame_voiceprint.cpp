#include <wx/dcmemory.h>
#include <wx/image.h>

#include "app/frame.h"
#include "canvas/myCanvasPanel.h"
#include "listening/play_range.h"
#include "audio/sound_device.h"
#include "memo/parameter_list.h"

bool MyFrame::ShowDrawnVoiceprint() {
    if (!m_canvasPanelUp || !m_canvasPanelUp->m_camvasBitmap || !m_curParamMemo || m_memoNo < 0) return false;
    const std::string text = m_curParamMemo->GetText();
    int32_t rate = 0, samples = 0;
    // Without these the memo cannot be played either, and that is reported when it is.
    if (!LookupParameter(text, "[SampleFreq]=", rate) || rate <= 0 ||
        !LookupParameter(text, "[ExcutionSize]=", samples) || samples <= 0)
        return false;

    // The stretch a play of the whole memo plays, so that the picture shows what is heard.
    PlayRequest request;
    request.memoStart = static_cast<int64_t>(m_curParamMemo->m_startBase) + m_curParamMemo->m_startOffset;
    request.selLength = samples;
    request.sampleRate = rate;
    request.scriptKind = m_scriptKind;
    request.offsetMs = m_playOffsetMs;
    PlayRange range;
    if (!ComputePlayRange(request, range)) return false;
    const MemoStretch stretch{static_cast<int64_t>(range.startMs) * rate / 1000, samples, rate};

    wxBitmap& bitmap = *m_canvasPanelUp->m_camvasBitmap;
    std::string error;
    const VoiceprintPicture* picture =
        m_drawnVoiceprints.Get(m_soundPath, m_memoNo, stretch, bitmap.GetWidth(), bitmap.GetHeight(),
                               m_sound ? m_sound->ReadyIndex(m_soundPath) : nullptr, &error);
    if (!picture) {
        LogSink()("voiceprint not drawn: " + error);
        return false;
    }
    // wxImage only borrows the pixels here; the bitmap takes its own copy.
    wxImage image(picture->width, picture->height, const_cast<unsigned char*>(picture->rgb.data()), true);
    {
        wxMemoryDC dc(bitmap);
        dc.DrawBitmap(wxBitmap(image), 0, 0, false);
        dc.SelectObject(wxNullBitmap);
    }
    LogSink()("voiceprint drawn from the mp3.");
    m_canvasPanelUp->Refresh(false);
    return true;
}
