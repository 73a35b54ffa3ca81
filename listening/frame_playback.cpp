#include "app/frame.h"
#include "canvas/myCanvasPanel.h"
#include "listening/play_range.h"
#include "audio/sound_device.h"
#include "memo/parameter_list.h"

// Plays the canvas selection of the memo on show. The device plays on its own; the cursor timer
// walks the play cursor over the picture and the end-of-play timer, armed for the range plus a
// little, stops the sound. Every play begins by stopping and closing the one before. With the
// dictation drill on, the end of a play starts a pause, after which the range plays again.

namespace {
constexpr int kCursorTickMs = 47;

bool HearingMode(const wxChoice* modes) { return modes && modes->GetSelection() == 1; }

void RemoveCursor(myCanvasPanel* canvas, int& remainMs, int& cursor, int& step) {
    canvas->RemovePlayCursor();
    canvas->Refresh(true);
    canvas->Update();
    remainMs = 0;
    cursor = 0;
    step = 0;
}
// A word plays in place of the selection, which stays as the mouse made it.
WordStudy::Selection PlayedStretch(const WordStudy& words, const myCanvasPanel* canvas) {
    return words.Playing().value_or(WordStudy::Selection {canvas->m_selStart, canvas->m_selLength});
}
}  // namespace

void MyFrame::OnPlay(wxCommandEvent& /*event*/) { StartPlay(); }

void MyFrame::StartPlay(std::optional<WordStudy::Selection> word) {
    StopSound();
    m_words.SetPlaying(word);
    m_pace.BeginDrill();
    if (!PlaySelection()) m_pace.EndDrill();
}

bool MyFrame::PlaySelection(bool again) {
    const MessageSink log = LogSink();
    if (!m_curParamMemo) {
        log("parameter not found, something wrong");
        return false;
    }
    PlayRequest request;
    if (!LookupParameter(m_curParamMemo->GetText(), "[SampleFreq]=", request.sampleRate)) {
        log("mp3 sample freq not found, parameter list something wrong");
        return false;
    }
    request.memoStart = static_cast<int64_t>(m_curParamMemo->m_startBase) + m_curParamMemo->m_startOffset;
    const WordStudy::Selection played = PlayedStretch(m_words, m_canvasPanelUp);
    request.selStart = played.start;
    request.selLength = played.length;
    request.scriptKind = m_scriptKind;
    request.offsetMs = m_playOffsetMs;
    request.speedPercent = m_pace.SpeedPercent();
    PlayRange range;
    if (!ComputePlayRange(request, range)) {
        // A rate of 0 would put the whole range at 0 ms.
        log("mp3 sample freq not found, parameter list something wrong");
        return false;
    }

    // A drill's repeat finds the device still open from the play before.
    if (!again) {
        if (!m_sound || !m_sound->Open(m_soundPath)) {
            log("mci open failed");
            return false;
        }
        if (!m_sound->SetTimeFormatMilliseconds()) {
            log("mci time format set, failed");
            return false;
        }
    }
    if (HearingMode(m_hearingOrDictChoice) && m_scriptShown) {
        m_scriptShown = false;
        HideScript();
    }
    m_sound->SetSpeed(m_pace.SpeedPercent());
    // An empty range, or one past the end of the recording, would only play silence.
    if (range.Empty() || !m_sound->Play(range.startMs, range.endMs)) {
        log("mci play failed");
        return false;
    }

    m_refreshTimer->Stop();
    m_playRemainMs = range.remainMs;
    m_playCursor = range.cursorStart;
    m_playCursorStep = range.cursorStep;
    m_refreshTimer->Start(kCursorTickMs, wxTIMER_CONTINUOUS);
    m_pace.Played(range.soundMs);
    m_refreshTimerStreamPlay->Start(static_cast<int>(range.endTimerMs), wxTIMER_CONTINUOUS);
    return true;
}

void MyFrame::OnStop(wxCommandEvent& /*event*/) {
    if (HearingMode(m_hearingOrDictChoice) && !m_scriptShown) {
        m_scriptShown = true;
        ShowScript();
    }
    StopSound();
}

void MyFrame::StopSound() {
    EndDrill();
    // A failed stop means nothing was open, which is no fault.
    if (SilenceSound() && !m_sound->Close()) LogSink()("mci close failed");
}

void MyFrame::EndDrill() {
    m_pace.EndDrill();
}

bool MyFrame::SilenceSound() {
    m_refreshTimerStreamPlay->Stop();
    m_refreshTimer->Stop();
    RemoveCursor(m_canvasPanelUp, m_playRemainMs, m_playCursor, m_playCursorStep);
    HighlightSpokenWord();
    return m_sound && m_sound->Stop();
}

void MyFrame::OnRefreshTimer(wxTimerEvent& /*event*/) {
    const WordStudy::Selection played = PlayedStretch(m_words, m_canvasPanelUp);
    const CursorTick tick =
        AdvancePlayCursor(m_playCursor, m_playRemainMs, m_playCursorStep, played.start, played.length);
    if (tick.draw) m_canvasPanelUp->DrawPlayCursor(m_playCursor);
    HighlightSpokenWord();
    if (!tick.finished) return;
    // The cursor has covered the range; the sound runs on until the end-of-play timer.
    m_refreshTimer->Stop();
    RemoveCursor(m_canvasPanelUp, m_playRemainMs, m_playCursor, m_playCursorStep);
}

void MyFrame::OnStreamPlayTimer(wxTimerEvent& /*event*/) {
    if (m_pace.PlayEnded()) {
        // The pause to write: silence, the script left as it is, then the same range again.
        // The device stays open, so the repeat starts as fast as a play can.
        SilenceSound();
        return;
    }
    wxCommandEvent none;
    OnStop(none);
    if (HearingMode(m_hearingOrDictChoice)) {
        m_scriptShown = true;
        ShowScript();
    }
}

void MyFrame::OnDrillTimer(wxTimerEvent& /*event*/) {
    if (!PlaySelection(true)) StopSound();
}
