#include "app/frame.h"
#include "canvas/myCanvasPanel.h"
#include "listening/play_range.h"
#include "listening/sound_device.h"
#include "memo/parameter_list.h"

// Plays the canvas selection of the memo on show. The device plays on its own; the cursor timer
// walks the play cursor over the picture and the end-of-play timer, armed for the range plus a
// little, stops the sound. Every play begins by stopping and closing the one before.

namespace {
constexpr int kCursorTickMs = 47;
constexpr int kEndMarginMs = 100;

bool HearingMode(const wxChoice* modes) { return modes && modes->GetSelection() == 1; }

void RemoveCursor(myCanvasPanel* canvas, int& remainMs, int& cursor, int& step) {
    canvas->RemovePlayCursor();
    canvas->Refresh(true);
    canvas->Update();
    remainMs = 0;
    cursor = 0;
    step = 0;
}
}  // namespace

void MyFrame::OnPlay(wxCommandEvent& /*event*/) {
    StopSound();
    const MessageSink log = LogSink();
    if (!m_curParamMemo) {
        log("parameter not found, something wrong");
        return;
    }
    PlayRequest request;
    if (!LookupParameter(m_curParamMemo->GetText(), "[SampleFreq]=", request.sampleRate)) {
        log("mp3 sample freq not found, parameter list something wrong");
        return;
    }
    request.memoStart = static_cast<int64_t>(m_curParamMemo->m_startBase) + m_curParamMemo->m_startOffset;
    request.selStart = m_canvasPanelUp->m_selStart;
    request.selLength = m_canvasPanelUp->m_selLength;
    request.scriptKind = m_scriptKind;
    request.offsetMs = m_playOffsetMs;
    PlayRange range;
    if (!ComputePlayRange(request, range)) {
        // A rate of 0 would put the whole range at 0 ms.
        log("mp3 sample freq not found, parameter list something wrong");
        return;
    }

    if (!m_sound || !m_sound->Open(m_soundPath)) {
        log("mci open failed");
        return;
    }
    if (!m_sound->SetTimeFormatMilliseconds()) {
        log("mci time format set, failed");
        return;
    }
    if (HearingMode(m_hearingOrDictChoice) && m_scriptShown) {
        m_scriptShown = false;
        HideScript();
    }
    // An empty range, or one past the end of the recording, would only play silence.
    if (range.Empty() || !m_sound->Play(range.startMs, range.endMs)) {
        log("mci play failed");
        return;
    }

    m_refreshTimer->Stop();
    m_playRemainMs = range.remainMs;
    m_playCursor = range.cursorStart;
    m_playCursorStep = range.cursorStep;
    m_refreshTimer->Start(kCursorTickMs, wxTIMER_CONTINUOUS);
    m_refreshTimerStreamPlay->Start(static_cast<int>(range.lengthMs) + kEndMarginMs, wxTIMER_CONTINUOUS);
}

void MyFrame::OnStop(wxCommandEvent& /*event*/) {
    if (HearingMode(m_hearingOrDictChoice) && !m_scriptShown) {
        m_scriptShown = true;
        ShowScript();
    }
    StopSound();
}

void MyFrame::StopSound() {
    m_refreshTimerStreamPlay->Stop();
    m_refreshTimer->Stop();
    RemoveCursor(m_canvasPanelUp, m_playRemainMs, m_playCursor, m_playCursorStep);
    // A failed stop means nothing was open, which is no fault.
    if (m_sound && m_sound->Stop() && !m_sound->Close()) LogSink()("mci close failed");
}

void MyFrame::OnRefreshTimer(wxTimerEvent& /*event*/) {
    const CursorTick tick = AdvancePlayCursor(m_playCursor, m_playRemainMs, m_playCursorStep,
                                              m_canvasPanelUp->m_selStart, m_canvasPanelUp->m_selLength);
    if (tick.draw) m_canvasPanelUp->DrawPlayCursor(m_playCursor);
    if (!tick.finished) return;
    // The cursor has covered the range; the sound runs on until the end-of-play timer.
    m_refreshTimer->Stop();
    RemoveCursor(m_canvasPanelUp, m_playRemainMs, m_playCursor, m_playCursorStep);
}

void MyFrame::OnStreamPlayTimer(wxTimerEvent& /*event*/) {
    wxCommandEvent none;
    OnStop(none);
    if (HearingMode(m_hearingOrDictChoice)) {
        m_scriptShown = true;
        ShowScript();
    }
}
