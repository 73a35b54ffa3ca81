/*
 * Draws the current memo's voiceprint from its sound into the canvas bitmap. The memo's text and
 * start give a stretch, the picture store returns pixels in the bitmap's size for it, and these
 * are copied in before a repaint is queued. It returns false, leaving the bitmap as it was, when a
 * step cannot be done.
 */
#include <wx/dcmemory.h>
#include <wx/image.h>

#include "app/frame.h"
#include "canvas/myCanvasPanel.h"
#include "audio/sound_device.h"

bool MyFrame::ShowDrawnVoiceprint() {
    if (!m_canvasPanelUp || !m_canvasPanelUp->m_camvasBitmap || !m_curParamMemo || m_memoNo < 0) return false;
    MemoStretch stretch;
    if (!WholeMemoStretch(m_curParamMemo->GetText(),
                          static_cast<int64_t>(m_curParamMemo->m_startBase) + m_curParamMemo->m_startOffset,
                          m_scriptKind, m_playOffsetMs, stretch))
        return false;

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
        // The block ends the memory DC's hold on the bitmap before the repaint, because OnPaint
        // selects the same bitmap into its own DC.
        wxMemoryDC dc(bitmap);
        dc.DrawBitmap(wxBitmap(image), 0, 0, false);
        dc.SelectObject(wxNullBitmap);
    }
    LogSink()("voiceprint drawn from the mp3.");
    m_canvasPanelUp->Refresh(false);
    return true;
}
