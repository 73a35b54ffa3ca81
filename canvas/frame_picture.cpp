#include <wx/dcmemory.h>
#include <wx/filefn.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <cerrno>
#include <cstring>

#include "app/cp932.h"
#include "app/frame.h"
#include "canvas/myCanvasPanel.h"
#include "download/media_download.h"
#include "canvas/picture_header.h"
#include "platform/regular_file.h"

namespace {
// Replaces the canvas picture by a cleared, framed one carrying a short notice.
void ShowNotice(myCanvasPanel& canvas, const wxString& text) {
    canvas.ClearPicture();
    wxMemoryDC dc(*canvas.m_camvasBitmap);
    dc.DrawText(text, 10, 10);
    dc.SelectObject(wxNullBitmap);
}
// While it lives, what the toolkit says about a picture it cannot load is gathered here instead
// of going to the log as several lines (a warning, an error, a second error).
class ToolkitMessages : public wxLog {
public:
    ToolkitMessages() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~ToolkitMessages() override { wxLog::SetActiveTarget(m_previous); }
    ToolkitMessages(const ToolkitMessages&) = delete;
    ToolkitMessages& operator=(const ToolkitMessages&) = delete;

    // All of it on one line, or nothing when the toolkit said nothing.
    wxString OneLine() const { return m_text; }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override {
        if (level > wxLOG_Info) return;
        wxString text = msg;
        text.Replace("\n", " ");
        text.Trim();
        if (text.empty()) return;
        if (!m_text.empty()) m_text += " ";
        m_text += text;
    }

private:
    wxLog* m_previous;
    wxString m_text;
};

}  // namespace

bool MyFrame::ShowMemoPicture() {
    if (!m_canvasPanelUp) return true;
    // The saved pixels belong to the old picture; restoring them later would paint it back.
    m_canvasPanelUp->ForgetSelectionMark();
    m_canvasPanelUp->ForgetPlayCursor();
    wxBitmap* bitmap = m_canvasPanelUp->m_camvasBitmap;
    if (!bitmap) return true;

    const std::string path = PicturePath(m_baseName, m_memoNo);
    // Read here, without blocking and only from a regular file, and decoded from memory: handed
    // a FIFO's name, the toolkit would wait in its open for good.
    std::string bytes;
    int why = 0;
    const FileReadResult read = ReadRegularFile(path, kMaxPictureFileBytes, bytes, &why);
    // A picture that announces more than the canvas holds is refused before it is decoded: a
    // 20000 x 20000 JPEG would cost more than a gigabyte first.
    std::optional<PictureSize> announced = PictureHeaderSize(bytes);
    if (read == FileReadResult::TooLarge ||
        (announced && (announced->width > bitmap->GetWidth() || announced->height > bitmap->GetHeight()))) {
        ShowNotice(*m_canvasPanelUp, "Image size not reasnable, something wrong");
        return true;
    }

    wxImage image;
    bool loaded = false;
    // A missing picture is expected (it may be downloaded next) and the canvas says so; a picture
    // that is there but cannot be read gets the reason in the log.
    if (read == FileReadResult::Ok) {
        wxString reason;
        {
            ToolkitMessages toolkit;
            wxMemoryInputStream stream(bytes.data(), bytes.size());
            loaded = image.LoadFile(stream, wxBITMAP_TYPE_ANY) && image.IsOk();
            reason = toolkit.OneLine();
        }
        if (!loaded) wxLogMessage("%s: %s", FromPath(path), reason.empty() ? wxString("not a picture") : reason);
    } else if (read == FileReadResult::NotRegular) {
        wxLogMessage("%s: not a regular file", FromPath(path));
    } else if (why != ENOENT) {
        wxLogMessage("%s: %s", FromPath(path), std::strerror(why));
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
    if (path != m_pictureJustFetched) {
        if (!m_imgDownloadOff) {
            if (!DownloadPicture()) return false;  // on its way; the memo is shown again when it is here
        } else {
            wxLogMessage("non download mode : if you want to retry download, please restart");
        }
    }
    ShowDrawnVoiceprint();
    return true;
}
