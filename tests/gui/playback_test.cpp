#include <wx/config.h>
#include <wx/fileconf.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <functional>

#include "audio/mp3_sound_device.h"
#include "tests/gui/frame_fixture.h"
#include "tests/gui/virtual_clock.h"
#include "tests/support/fake_audio_sink.h"
#include "tests/support/sound_capture.h"
#include "tests/support/test_paths.h"

namespace {

using Ops = std::vector<std::string>;

// A reader with one memo on show: it starts 1 s into the recording (plus 100 ms of start offset)
// and spans 88200 samples at 44100 Hz, all of it selected. Its play timers run on the test's
// clock.
class PlaybackTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        auto param = std::make_unique<CArchMemo>();
        param->m_startBase = 44100;
        param->m_startOffset = 4410;
        param->SetText("[SampleFreq]=44100[ExcutionSize]=88200");
        frame->m_curParamMemo = param.get();
        frame->m_paramMemoList.push_back(std::move(param));
        frame->m_canvasPanelUp->SetMemoLength(88200);
        frame->m_soundPath = "/lessons/walk.mp3";
        frame->m_curScriptText = "the script";
        ClearLog();
        UseClock(nullptr);
    }

    // The window's play timers on the test's clock, and `sink`'s too when a real device plays.
    void UseClock(FakeAudioSink* sink) {
        clock = std::make_unique<VirtualClock>(
            std::vector<wxTimer*> {frame->m_refreshTimer, frame->m_refreshTimerStreamPlay, &frame->m_pace.DrillTimer()}, sink);
    }

    void Play() {
        wxCommandEvent none;
        frame->OnPlay(none);
        clock->Restart();
    }
    void Stop() {
        wxCommandEvent none;
        frame->OnStop(none);
        clock->Restart();
    }
    Ops Sent() const {
        Ops ops;
        for (const auto& c : sound->calls) ops.push_back(c.op);
        return ops;
    }
    bool Idle() const {
        return !frame->m_refreshTimer->IsRunning() && !frame->m_refreshTimerStreamPlay->IsRunning() &&
               frame->m_playCursor == 0 && frame->m_playRemainMs == 0 && frame->m_playCursorStep == 0 &&
               frame->m_canvasPanelUp->cursorX() == 0;
    }
    std::string ScriptArea() const { return std::string(frame->m_postext->GetValue().utf8_str()); }

    std::unique_ptr<VirtualClock> clock;
};

TEST_F(PlaybackTest, PlaysSelectionOfMemoAndClosesThePreviousPlayFirst) {
    frame->m_canvasPanelUp->m_selStart = 22050;
    frame->m_canvasPanelUp->m_selLength = 11025;
    frame->m_scriptKind = 2;
    frame->m_playOffsetMs = -50;
    Play();
    // (44100 + 4410 + 22050) samples = 1600 ms, lead 100, offset -50; 11025 samples = 250 ms.
    EXPECT_EQ(Sent(), (Ops {"stop", "open", "format", "play"}));
    EXPECT_EQ(sound->calls[1].path, "/lessons/walk.mp3");
    EXPECT_EQ(sound->calls[3].fromMs, 1650);
    EXPECT_EQ(sound->calls[3].toMs, 1900);
    EXPECT_TRUE(frame->m_refreshTimer->IsRunning());
    EXPECT_EQ(frame->m_refreshTimer->GetInterval(), 47);
    EXPECT_TRUE(frame->m_refreshTimerStreamPlay->IsRunning());
    EXPECT_EQ(frame->m_refreshTimerStreamPlay->GetInterval(), 350);
    EXPECT_EQ(frame->m_playCursor, 22050);
    EXPECT_EQ(frame->m_playRemainMs, 250);
    EXPECT_EQ(frame->m_playCursorStep, 11025 / 6);

    sound->calls.clear();
    Play();
    EXPECT_EQ(Sent(), (Ops {"stop", "close", "open", "format", "play"}));
    EXPECT_TRUE(Log().empty());
}

TEST_F(PlaybackTest, FailuresAreLoggedAndLeaveTimersStopped) {
    struct Case {
        const char* name;
        std::function<void(MyFrame&, RecordingSoundDevice&)> arrange;
        const char* message;
        Ops sent;
    };
    const Case cases[] = {
        {"no memo on show", [](MyFrame& f, RecordingSoundDevice&) { f.m_curParamMemo = nullptr; },
         "parameter not found, something wrong", {"stop"}},
        {"no sample rate", [](MyFrame& f, RecordingSoundDevice&) { f.m_curParamMemo->SetText("[ExcutionSize]=88200"); },
         "mp3 sample freq not found, parameter list something wrong", {"stop"}},
        {"sample rate not a number", [](MyFrame& f, RecordingSoundDevice&) { f.m_curParamMemo->SetText("[SampleFreq]=44.1k"); },
         "mp3 sample freq not found, parameter list something wrong", {"stop"}},
        {"sample rate 0", [](MyFrame& f, RecordingSoundDevice&) { f.m_curParamMemo->SetText("[SampleFreq]=0"); },
         "mp3 sample freq not found, parameter list something wrong", {"stop"}},
        {"open refused", [](MyFrame&, RecordingSoundDevice& s) { s.failOpen = true; },
         "mci open failed", {"stop", "open"}},
        {"time format refused", [](MyFrame&, RecordingSoundDevice& s) { s.failFormat = true; },
         "mci time format set, failed", {"stop", "open", "format"}},
        {"play refused", [](MyFrame&, RecordingSoundDevice& s) { s.failPlay = true; },
         "mci play failed", {"stop", "open", "format", "play"}},
        {"empty selection", [](MyFrame& f, RecordingSoundDevice&) { f.m_canvasPanelUp->m_selLength = 0; },
         "mci play failed", {"stop", "open", "format"}},
        {"offset beyond any recording", [](MyFrame& f, RecordingSoundDevice&) { f.m_playOffsetMs = 2147483647; },
         "mci play failed", {"stop", "open", "format"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(*frame, *sound);
        Play();
        EXPECT_EQ(Log(), (std::vector<std::string> {c.message}));
        EXPECT_EQ(Sent(), c.sent);
        EXPECT_TRUE(Idle());
        // Put the memo back as it was for the next case; a device left open is closed here.
        frame->StopSound();
        frame->m_curParamMemo = frame->m_paramMemoList.back().get();
        frame->m_curParamMemo->SetText("[SampleFreq]=44100[ExcutionSize]=88200");
        frame->m_canvasPanelUp->SetMemoLength(88200);
        frame->m_playOffsetMs = 0;
        *sound = RecordingSoundDevice();
        ClearLog();
    }
}

TEST_F(PlaybackTest, StopRemovesCursorAndReportsFailedClose) {
    // Nothing playing: only the stop is sent and nothing is logged.
    Stop();
    EXPECT_EQ(Sent(), (Ops {"stop"}));
    EXPECT_TRUE(Log().empty());

    Play();
    clock->Advance(47);
    ASSERT_NE(frame->m_canvasPanelUp->cursorX(), 0);
    sound->failClose = true;
    sound->calls.clear();
    Stop();
    EXPECT_EQ(Sent(), (Ops {"stop", "close"}));
    EXPECT_EQ(Log(), (std::vector<std::string> {"mci close failed"}));
    EXPECT_TRUE(Idle());
}

TEST_F(PlaybackTest, CursorWalksRangeAndEndTimerStops) {
    // 200 ms: the cursor is drawn at each tick, taken away when its time is used up (four ticks
    // of 50 ms), and the end-of-play timer closes the device 100 ms after the range.
    frame->m_canvasPanelUp->m_selStart = 44100;
    frame->m_canvasPanelUp->m_selLength = 8820;
    Play();
    EXPECT_EQ(frame->m_canvasPanelUp->cursorX(), 0);
    int x = 0;
    for (int tick = 1; tick <= 3; ++tick) {
        SCOPED_TRACE(tick);
        clock->Advance(47);
        EXPECT_GT(frame->m_canvasPanelUp->cursorX(), std::max(x, 2 + 596 / 2));
        EXPECT_LT(frame->m_canvasPanelUp->cursorX(), 2 + 596 * 52920 / 88200 + 1);
        x = frame->m_canvasPanelUp->cursorX();
    }
    clock->Advance(47);
    EXPECT_EQ(frame->m_canvasPanelUp->cursorX(), 0) << "the cursor's time is used up";
    EXPECT_FALSE(frame->m_refreshTimer->IsRunning());
    clock->Advance(299 - clock->Now());
    EXPECT_TRUE(sound->open) << "the sound runs on until the end-of-play timer";
    clock->Advance(1);
    EXPECT_FALSE(sound->open);
    EXPECT_EQ(Sent(), (Ops {"stop", "open", "format", "play", "stop", "close"}));
    EXPECT_TRUE(Idle());
    EXPECT_TRUE(Log().empty());
}

TEST_F(PlaybackTest, HearingModeHidesScriptWhilePlaying) {
    frame->m_hearingOrDictChoice->SetSelection(1);
    frame->ShowScript();
    frame->m_scriptShown = true;
    Play();
    EXPECT_FALSE(frame->m_scriptShown);
    EXPECT_EQ(ScriptArea(), " --- ");
    Stop();
    EXPECT_TRUE(frame->m_scriptShown);
    EXPECT_EQ(ScriptArea(), "the script");

    // The end of the range shows it again.
    frame->m_canvasPanelUp->m_selLength = 2205;
    Play();
    EXPECT_EQ(ScriptArea(), " --- ");
    clock->Advance(150);
    ASSERT_FALSE(sound->open);
    EXPECT_TRUE(frame->m_scriptShown);
    EXPECT_EQ(ScriptArea(), "the script");

    // Dictation mode leaves the script area alone.
    frame->m_hearingOrDictChoice->SetSelection(0);
    Play();
    EXPECT_TRUE(frame->m_scriptShown);
    EXPECT_EQ(ScriptArea(), "the script");
    frame->m_scriptShown = false;
    frame->HideScript();
    Stop();
    EXPECT_FALSE(frame->m_scriptShown);
    EXPECT_EQ(ScriptArea(), " --- ");
}

// The sample lesson played through the real device into SDL's disk driver: what sounds is exactly
// the memo's range of a full decode.
class SampleLessonPlaybackTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        for (const auto& entry : std::filesystem::directory_iterator(SourcePath("samples")))
            if (entry.is_regular_file())
                std::filesystem::copy_file(entry.path(), dir.file(entry.path().filename().string()));
        capture = std::make_unique<DiskAudioCapture>(dir.file("played.raw"));
        auto device = std::make_unique<Mp3SoundDevice>();
        real = device.get();
        frame->SetSoundDevice(std::move(device));
        sound = nullptr;
        reference = DecodeWholeMp3(dir.file("morning-walk.mp3"));
    }

    // What sounded, once the range has been handed over and the device closed.
    std::string Played() {
        EXPECT_TRUE(PumpUntil([&] { return !real->IsPlaying(); }, 5000));
        frame->StopSound();
        return capture->Played(reference.BytesPerPosition());
    }
    // The range as the memo, selection, lead and offset give it, in whole milliseconds.
    std::string Expected(int lead) const {
        const CArchMemo* memo = frame->m_curParamMemo;
        const long long first = static_cast<long long>(memo->m_startBase) + memo->m_startOffset +
                                frame->m_canvasPanelUp->m_selStart;
        const long start = std::max(0LL, first * 1000 / 44100 + frame->m_playOffsetMs + lead);
        const long end = start + static_cast<long long>(frame->m_canvasPanelUp->m_selLength) * 1000 / 44100;
        return Sounding(reference.Range(start, end), reference.BytesPerPosition());
    }

    TempDir dir;
    std::unique_ptr<DiskAudioCapture> capture;
    Mp3SoundDevice* real = nullptr;
    DecodedMp3 reference;
};

TEST_F(SampleLessonPlaybackTest, OpeningPlaysFirstMemoAndPlaysAreExact) {
    ASSERT_EQ(reference.rate, 44100);
    frame->m_soundPath = dir.file("morning-walk.mp3");
    frame->OpenLesson();
    ASSERT_NE(frame->m_curParamMemo, nullptr);
    ASSERT_EQ(frame->m_canvasPanelUp->m_selStart, 0);
    const std::string memo = Expected(0);
    ASSERT_GT(memo.size(), 44100u);
    EXPECT_TRUE(Played() == memo) << "the first memo as the lesson opened";

    struct Case {
        const char* name;
        int selStart, selLength, kind, offsetMs, lead;
    };
    const Case cases[] = {
        {"a marked part", 22100, 44200, 0, 0, 0},
        {"with an offset", 22100, 44200, 0, 333, 0},
        {"offset before the start of the file", 0, 30000, 0, -900000, 0},
        {"kind 1", 1000, 30000, 1, 0, 4400},
        {"kind 2", 1000, 30000, 2, 0, 100},
        {"kind 3", 1000, 30000, 3, -20, 290},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frame->m_canvasPanelUp->m_selStart = c.selStart;
        frame->m_canvasPanelUp->m_selLength = c.selLength;
        frame->m_scriptKind = c.kind;
        frame->m_playOffsetMs = c.offsetMs;
        wxCommandEvent none;
        frame->OnPlay(none);
        const std::string expected = Expected(c.lead);
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(Played() == expected);
    }

    // A memo that lies past the end of the recording is refused with the play failure, not
    // played as silence.
    ClearLog();
    frame->m_canvasPanelUp->m_selStart = 0;
    frame->m_canvasPanelUp->m_selLength = 30000;
    frame->m_scriptKind = 0;
    frame->m_playOffsetMs = 3600 * 1000;
    wxCommandEvent none;
    frame->OnPlay(none);
    EXPECT_EQ(Log(), (std::vector<std::string> {"mci play failed"}));
    EXPECT_FALSE(real->IsPlaying());
    EXPECT_TRUE(Played().empty());
}

// The speed and the drill are kept in a config file of the test's own, so that nothing of a
// user's settings is read or written.
class SpeedAndDrillTest : public PlaybackTest {
protected:
    void SetUp() override {
        previous = wxConfigBase::Set(new wxFileConfig("", "", configDir.file("settings"), "", wxCONFIG_USE_LOCAL_FILE));
        PlaybackTest::SetUp();
    }
    void TearDown() override {
        PlaybackTest::TearDown();
        delete wxConfigBase::Set(previous);
    }
    void Command(int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        frame->ProcessWindowEvent(event);
        clock->Restart();
    }
    std::string Status() const { return std::string(frame->GetStatusBar()->GetStatusText(2).utf8_str()); }
    size_t Plays() const { return sound->plays().size(); }

    TempDir configDir;
    wxConfigBase* previous = nullptr;
};

TEST_F(SpeedAndDrillTest, KeysInTheTypingAreaStepTheSpeedAndEveryPlayUsesIt) {
    EXPECT_EQ(Status(), " Speed 100 %");
    frame->Raise();
    frame->m_decttext->SetFocus();
    Pump(100);
    wxUIActionSimulator sim;
    sim.Char(WXK_DOWN, wxMOD_CONTROL);
    sim.Char(WXK_DOWN, wxMOD_CONTROL);
    ASSERT_TRUE(PumpUntil([&] { return frame->m_pace.SpeedPercent() == 80; }, 2000));
    EXPECT_EQ(Status(), " Speed 80 %");
    EXPECT_TRUE(frame->GetMenuBar()->IsChecked(ID_SPEED_FIRST + 2));

    // 11025 samples (250 ms of the recording) sound for 312 ms; the cursor and the end timer
    // take that long, the range asked of the device stays.
    frame->m_canvasPanelUp->m_selStart = 22050;
    frame->m_canvasPanelUp->m_selLength = 11025;
    Play();
    EXPECT_EQ(sound->speed, 80);
    ASSERT_EQ(Plays(), 1u);
    EXPECT_EQ(sound->plays()[0].toMs - sound->plays()[0].fromMs, 250);
    EXPECT_EQ(frame->m_refreshTimerStreamPlay->GetInterval(), 312 + 100);
    EXPECT_EQ(frame->m_playRemainMs, 312);
    Stop();

    sim.Char(WXK_UP, wxMOD_CONTROL);
    ASSERT_TRUE(PumpUntil([&] { return frame->m_pace.SpeedPercent() == 90; }, 2000));
    Command(ID_SPEED_FIRST + 5);
    EXPECT_EQ(frame->m_pace.SpeedPercent(), 50);
    Command(ID_DRILL_FIRST + 2);
    EXPECT_EQ(Status(), " Speed 50 %, drill 3 x");
    // The next run starts where this one was left.
    auto* next = new MyFrame("again");
    EXPECT_EQ(next->m_pace.SpeedPercent(), 50);
    EXPECT_EQ(next->m_pace.DrillRepeats(), 3);
    next->Destroy();
    wxTheApp->ProcessIdle();
}

TEST_F(SpeedAndDrillTest, DrillPlaysTheRangeAgainAfterAPauseToWrite) {
    Command(ID_DRILL_FIRST + 2);  // three plays
    frame->m_canvasPanelUp->m_selLength = 2205;  // 50 ms: the pause is the shortest, 1 s
    Play();
    // Each play's end-of-play timer fires 150 ms after it starts; the pause follows.
    clock->Advance(149);
    EXPECT_FALSE(frame->m_pace.DrillTimer().IsRunning());
    clock->Advance(1);
    ASSERT_TRUE(frame->m_pace.DrillTimer().IsRunning());
    EXPECT_EQ(frame->m_pace.DrillTimer().GetInterval(), 1000);
    EXPECT_EQ(Sent(), (Ops {"stop", "open", "format", "play", "stop"})) << "silence while the user writes";
    clock->Advance(999);
    EXPECT_EQ(Plays(), 1u);
    clock->Advance(1);
    EXPECT_EQ(Plays(), 2u);
    clock->Advance(1150);
    EXPECT_EQ(Plays(), 3u);
    clock->Advance(150);
    EXPECT_TRUE(Idle());
    EXPECT_FALSE(frame->m_pace.DrillTimer().IsRunning());
    EXPECT_FALSE(sound->open);
    clock->Advance(5000);
    EXPECT_EQ(Plays(), 3u);
    for (const auto& play : sound->plays()) EXPECT_EQ(play.fromMs, sound->plays()[0].fromMs);
    EXPECT_EQ(Sent(), (Ops {"stop", "open", "format", "play", "stop", "play", "stop", "play", "stop", "close"}));
    EXPECT_TRUE(Log().empty());
}

TEST_F(SpeedAndDrillTest, StopOrACheckEndsTheDrillAtOnce) {
    const struct {
        const char* name;
        int command;
        bool inPause;  // or while the first play sounds
    } cases[] = {
        {"stop in the pause", ID_STOP, true},
        {"stop while it plays", ID_STOP, false},
        {"check in the pause", ID_CHECK_DICT, true},
        {"check while it plays", ID_CHECK_DICT, false},
    };
    Command(ID_DRILL_FIRST + 3);  // five plays
    frame->m_canvasPanelUp->m_selLength = 2205;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sound->calls.clear();
        Play();
        clock->Advance(c.inPause ? 150 : 20);
        ASSERT_EQ(frame->m_pace.DrillTimer().IsRunning(), c.inPause);
        Command(c.command);
        EXPECT_FALSE(frame->m_pace.DrillTimer().IsRunning());
        EXPECT_FALSE(frame->m_pace.DrillRunning());
        clock->Advance(5000);
        EXPECT_EQ(Plays(), 1u);
        Stop();
    }
}

// Through the real device into an output on the test's clock: each play sounds the whole range
// and the pauses are silence of at least a second.
TEST_F(SpeedAndDrillTest, DrillLeavesSilenceBetweenWholePlays) {
    auto output = std::make_unique<FakeAudioSink>();
    FakeAudioSink* sink = output.get();
    auto device = std::make_unique<Mp3SoundDevice>(std::move(output));
    Mp3SoundDevice* real = device.get();
    frame->SetSoundDevice(std::move(device));
    sound = nullptr;
    UseClock(sink);
    // joined.mp3 holds a steady tone from 1 s on; the memo starts at 1.1 s, 0.3 s are selected.
    frame->m_soundPath = TestDataPath("sound/joined.mp3");
    frame->m_canvasPanelUp->m_selLength = 13230;
    Command(ID_DRILL_FIRST + 1);  // two plays
    Play();
    clock->Advance(400);
    ASSERT_TRUE(frame->m_pace.DrillTimer().IsRunning());
    EXPECT_FALSE(real->IsPlaying());
    clock->Advance(1400);
    EXPECT_FALSE(frame->m_pace.DrillRunning());
    EXPECT_FALSE(real->IsPlaying());
    EXPECT_FALSE(frame->m_refreshTimerStreamPlay->IsRunning());
    EXPECT_FALSE(sink->IsOpen()) << "the end of the last play closes the device";
    const auto runs = SoundingRuns(sink->played, 4, 4410);
    ASSERT_EQ(runs.size(), 2u);
    for (const auto& run : runs) EXPECT_NEAR(static_cast<double>(run.second), 13230, 20);
    EXPECT_GE(runs[1].first - (runs[0].first + runs[0].second), 44100 - FakeAudioSink::kBufferPositions)
        << "the pause to write";
    EXPECT_TRUE(Log().empty());
}

}  // namespace
