#pragma once
#include <wx/wx.h>

#include <utility>
#include <vector>

#include "canvas/canvas_pixels.h"

class IProcMemoListener;

// The 600 x 300 window that shows the voiceprint of the memo on show, the selection mark and the
// play cursor. Everything visible lives in one bitmap; marks change its pixels and keep what they
// covered so that removing them restores the picture exactly. The mouse marks the part to play.
class myCanvasPanel : public wxPanel {
public:
    myCanvasPanel(wxWindow* parent, IProcMemoListener* listener);
    ~myCanvasPanel() override;

    void ClearPicture();
    void ForgetSelectionMark();
    void ForgetPlayCursor();
    void MarkSelection(int x, int width);
    void UnmarkSelection();
    void DrawPlayCursor(int samplePosition);
    void RemovePlayCursor();
    void SetMemoLength(int samples);
    // Stretches of the memo (first sample counted from the memo's start, and length) shown by a
    // band along the bottom edge: drawn over the picture when it is painted, so that neither the
    // picture nor the marks in its pixels change. Empty: none.
    void SetWordBands(std::vector<std::pair<int, int>> bands);
    const std::vector<std::pair<int, int>>& WordBands() const { return m_wordBands; }
    static constexpr int kWordBandHeight = 6;
    bool IsSizeChanged() const;

    void OnPaint(wxPaintEvent& event);
    void OnMouse(wxMouseEvent& event);

    wxBitmap* m_camvasBitmap = nullptr;
    int m_memoSamples = 0;
    int m_lengthUnset = 1;
    bool m_markEnabled = false;
    int m_gesture = 0;
    wxPoint m_pressPos{0, 0};
    wxPoint m_releasePos{0, 0};
    int m_selStart = 0;
    int m_selLength = 0;
    // m_markX / m_markWidth and m_cursorX with the pixels they covered (x 0: none).
    SavedColumns m_archImage;
    SavedColumns m_lineArchImage;
    int markX() const { return m_archImage.x; }
    int markWidth() const { return m_archImage.width; }
    int cursorX() const { return m_lineArchImage.x; }
    IProcMemoListener* m_memoListener;

private:
    std::vector<std::pair<int, int>> m_wordBands;

    // Runs `change` on the picture's pixels and makes the new bitmap when it reports a change.
    template <class Change>
    void ChangePixels(Change change);

    wxDECLARE_EVENT_TABLE();
};
