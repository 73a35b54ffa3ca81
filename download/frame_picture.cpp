#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/log.h>

#include "app/cp932.h"
#include "app/frame.h"
#include "canvas/myCanvasPanel.h"
#include "download/media_download.h"
#include "download/picture_header.h"

namespace {
// Replaces the canvas picture by a cleared, framed one carrying a short notice.
void ShowNotice(myCanvasPanel& canvas, const wxString& text) {
    canvas.ClearPicture();
    wxMemoryDC dc(*canvas.m_camvasBitmap);
    dc.DrawText(text, 10, 10);
    dc.SelectObject(wxNullBitmap);
}
}  // namespace

bool MyFrame::ShowMemoPicture() {
    if (!m_canvasPanelUp) return true;
    // The saved pixels belong to the old picture; restoring them later would paint it back.
    m_canvasPanelUp->ForgetSelectionMark();
    m_canvasPanelUp->ForgetPlayCursor();
    wxBitmap* bitmap = m_canvasPanelUp->m_camvasBitmap;
    if (!bitmap) return true;

    const std::string path = PicturePath(m_baseName, m_memoNo);
    // A picture that announces more than the canvas holds is refused before it is decoded: a
    // 20000 x 20000 JPEG would cost more than a gigabyte first.
    std::optional<PictureSize> announced = ReadPictureHeaderSize(path);
    if (announced && (announced->width > bitmap->GetWidth() || announced->height > bitmap->GetHeight())) {
        ShowNotice(*m_canvasPanelUp, "Image size not reasnable, something wrong");
        return true;
    }

    wxImage image;
    bool loaded;
    {
        // A missing picture is expected (it may be downloaded next); the toolkit's own
        // "can't open file" error would only repeat what the canvas says.
        wxLogNull quiet;
        loaded = image.LoadFile(FromPath(path), wxBITMAP_TYPE_ANY) && image.IsOk();
    }

    if (loaded) {
        if (image.GetWidth() <= bitmap->GetWidth() && image.GetHeight() <= bitmap->GetHeight()) {
            wxMemoryDC dc(*bitmap);
            dc.Clear();
            dc.DrawBitmap(wxBitmap(image), 0, 0, false);
            dc.SelectObject(wxNullBitmap);
        } else {
            ShowNotice(*m_canvasPanelUp, "Image size not reasnable, something wrong");
        }
        return true;
    }

    ShowNotice(*m_canvasPanelUp, "Image not found");
    if (path == m_pictureJustFetched) return true;
    if (!m_imgDownloadOff) return DownloadPicture();
    wxLogMessage("non download mode : if you want to retry download, please restart");
    return true;
}
