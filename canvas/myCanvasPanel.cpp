/*
 * Keeps the canvas picture in one owned bitmap and turns mouse drags into a selection of samples.
 * Marks and the play cursor are written into the bitmap through ChangePixels, while word bands are
 * drawn on the window at paint time. SetMemoLength must run before the mouse has an effect, and
 * code that replaces the picture must forget the saved columns first, or they would be painted
 * back into the new one.
 */
#include "canvas/myCanvasPanel.h"

#include "app/alloc_check.h"
#include "listening/memo_listener.h"

wxBEGIN_EVENT_TABLE(myCanvasPanel, wxPanel)
    EVT_PAINT(myCanvasPanel::OnPaint)
    EVT_MOUSE_EVENTS(myCanvasPanel::OnMouse)
wxEND_EVENT_TABLE()

myCanvasPanel::myCanvasPanel(wxWindow* parent, IProcMemoListener* listener)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "panel"), m_memoListener(listener) {
    SetCursor(wxCursor(wxCURSOR_ARROW));
    // The bitmap is copied whole on every paint; letting the toolkit erase first only flickers.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
}

myCanvasPanel::~myCanvasPanel() { delete m_camvasBitmap; }

// Converts the bitmap to an image, lets the change edit it in place and builds a new bitmap from
// the result. The old bitmap is deleted, so a pointer to it taken before the call is no longer
// valid afterwards. When the change returns false, the old bitmap stays.
template <class Change>
void myCanvasPanel::ChangePixels(Change change) {
    if (!m_camvasBitmap || !m_camvasBitmap->IsOk()) return;
    wxImage image = m_camvasBitmap->ConvertToImage();
    RgbView view{image.GetData(), image.GetWidth(), image.GetHeight()};
    if (!change(view)) return;
    delete m_camvasBitmap;
    m_camvasBitmap = CheckAlloc(new (std::nothrow) wxBitmap(image, -1), "m_camvasBitmap", "myCanvasPanel");
}

void myCanvasPanel::ClearPicture() {
    wxSize size = GetClientSize();
    delete m_camvasBitmap;
    // A bitmap needs at least one pixel each way, even while the window has no size yet.
    m_camvasBitmap = CheckAlloc(new (std::nothrow) wxBitmap(std::max(size.x, 1), std::max(size.y, 1)),
                                "m_camvasBitmap", "myCanvasPanel");
    wxMemoryDC dc(*m_camvasBitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxWHITE_BRUSH);
    // The frame is inset by two pixels, the same margin that SampleToColumn leaves at each side.
    dc.DrawRectangle(2, 2, size.x - 4, size.y - 4);
    dc.SelectObject(wxNullBitmap);
}

// Drops the saved pixels without writing them back, unlike UnmarkSelection, which restores them.
void myCanvasPanel::ForgetSelectionMark() { m_archImage = SavedColumns{}; }

void myCanvasPanel::ForgetPlayCursor() { m_lineArchImage = SavedColumns{}; }

void myCanvasPanel::MarkSelection(int x, int width) {
    // Tests the window's width; MarkColumns tests the bitmap's, which can differ after a resize.
    if (x + width > GetClientSize().x) return;
    ChangePixels([&](RgbView view) { return MarkColumns(view, x, width, m_archImage); });
}

void myCanvasPanel::UnmarkSelection() {
    if (m_archImage.empty()) return;
    ChangePixels([&](RgbView view) {
        RestoreColumns(view, m_archImage);
        return true;
    });
}

void myCanvasPanel::DrawPlayCursor(int samplePosition) {
    int column = SampleToColumn(samplePosition, m_memoSamples, GetClientSize().x);
    // A position beyond the memo can fall outside the canvas: with 596000 samples on 600 columns,
    // sample 598000 gives column 600, so nothing is drawn and the previous cursor stays.
    if (column + 1 <= GetClientSize().x)
        ChangePixels([&](RgbView view) { return DrawCursorColumn(view, column, m_lineArchImage); });
    Refresh(true);
}

// Changes the bitmap only; the caller has to ask for the repaint.
void myCanvasPanel::RemovePlayCursor() {
    if (m_lineArchImage.empty()) return;
    ChangePixels([&](RgbView view) {
        RestoreColumns(view, m_lineArchImage);
        return true;
    });
}

// Selects the whole memo and clears m_lengthUnset, without which OnMouse ignores every event.
void myCanvasPanel::SetMemoLength(int samples) {
    m_selStart = 0;
    m_selLength = samples;
    m_memoSamples = samples;
    m_lengthUnset = 0;
}

bool myCanvasPanel::IsSizeChanged() const {
    wxSize size = GetClientSize();
    if (!m_camvasBitmap) return true;
    return m_camvasBitmap->GetWidth() != size.x || m_camvasBitmap->GetHeight() != size.y;
}

void myCanvasPanel::OnPaint(wxPaintEvent&) {
    // A paint handler must create its wxPaintDC even when there is little to draw.
    wxPaintDC dc(this);
    if (!m_camvasBitmap) {
        wxSize size = GetClientSize();
        m_camvasBitmap = CheckAlloc(new (std::nothrow) wxBitmap(std::max(size.x, 1), std::max(size.y, 1)),
                                    "m_camvasBitmap", "myCanvasPanel");
    }
    wxMemoryDC memory(*m_camvasBitmap);
    dc.Blit(0, 0, m_camvasBitmap->GetWidth(), m_camvasBitmap->GetHeight(), &memory, 0, 0, wxCOPY, true);
    if (m_wordBands.empty() || m_memoSamples <= 0) return;
    const wxSize size = GetClientSize();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxColour(230, 120, 0)));
    for (const auto& [start, length] : m_wordBands) {
        const int left = std::clamp(SampleToColumn(start, m_memoSamples, size.x), 0, size.x);
        const int right = std::clamp(SampleToColumn(static_cast<long>(start) + length, m_memoSamples, size.x), 0, size.x);
        // A short word can start and end in one column, so the band is at least two pixels wide:
        // with 596000 samples on 600 columns, 500 samples from 100000 give left and right both
        // 102.
        dc.DrawRectangle(left, size.y - 2 - kWordBandHeight, std::max(right - left, 2), kWordBandHeight);
    }
}

void myCanvasPanel::SetWordBands(std::vector<std::pair<int, int>> bands) {
    // Setting the same bands again costs no repaint.
    if (bands == m_wordBands) return;
    m_wordBands = std::move(bands);
    Refresh(false);
}

// A selection takes two events: the press stores its position and sets m_gesture, and the release
// turns both positions into samples. Moving in between draws nothing. Both ends stop playback
// through the listener, if there is one.
void myCanvasPanel::OnMouse(wxMouseEvent& event) {
    if (!m_markEnabled || m_lengthUnset != 0) return;

    if (event.LeftDown()) {
        // Mouse columns are window columns, so they match the picture only while the bitmap has
        // the window's size.
        if (IsSizeChanged()) {
            wxLogMessage("size changed, please, redraw.");
            return;
        }
        m_pressPos = event.GetPosition();
        wxLogMessage("start to set position.");
        m_gesture = 1;
        if (m_memoListener) m_memoListener->StopPlayback();
        return;
    }

    if (event.LeftUp() && m_gesture != 0) {
        if (IsSizeChanged()) {
            wxLogMessage("size changed, please, redraw.");
            return;
        }
        m_releasePos = event.GetPosition();
        wxLogMessage("finish to set position.");
        // A move of at most one pixel counts as a click and selects the whole memo again.
        if (std::abs(m_pressPos.x - m_releasePos.x) <= 1) {
            m_selStart = 0;
            m_selLength = m_memoSamples;
            UnmarkSelection();
            Refresh(true);
            // Update paints at once instead of waiting for the event loop to handle the Refresh.
            Update();
            wxLogMessage("init position.");
        } else {
            DragSelection s = SelectionFromDrag(m_pressPos.x, m_releasePos.x, m_memoSamples, GetClientSize().x);
            m_selStart = static_cast<int>(s.start);
            m_selLength = static_cast<int>(s.length);
            // firstColumn counts from the memo's first column, so the two margin columns are added
            // back to reach the canvas column.
            MarkSelection(s.firstColumn + 2, s.columns);
            Refresh(true);
            Update();
            wxLogMessage("set position.");
        }
        if (m_memoListener) m_memoListener->StopPlayback();
        m_gesture = 0;
        return;
    }

    if (event.Dragging() && m_gesture != 0) {
        if (IsSizeChanged()) wxLogMessage("size changed, please, redraw.");
    }
}
