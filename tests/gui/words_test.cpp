#include <wx/uiaction.h>

#include "app/cp932.h"
#include "audio/mp3_sound_device.h"
#include "tests/gui/frame_fixture.h"
#include "tests/gui/virtual_clock.h"
#include "tests/support/fake_audio_sink.h"
#include "tests/support/sample_lesson.h"
#include "tests/support/sound_capture.h"
#include "tests/support/test_paths.h"

namespace {

// The bundled lesson with word times: memo 0 ("Every Sunday, Emma wakes up at seven.") has its
// seven words said one after another inside it. The play timers run on the test's clock.
class WordsTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        CopySampleLesson(dir.path());
        Open();
        frame->StopSound();
        ASSERT_EQ(frame->m_memoNo, 0);
        const CArchMemo* memo = frame->m_curParamMemo;
        memoStart = static_cast<int64_t>(memo->m_startBase) + memo->m_startOffset;
        memoSamples = frame->m_canvasPanelUp->m_memoSamples;
        ASSERT_GT(memoSamples, 44100);

        // Without word times the reader is as it always was: no Words menu, nothing in the status
        // bar after a check, no marks on the canvas.
        EXPECT_EQ(frame->GetMenuBar()->FindMenu("Words"), wxNOT_FOUND);
        Type("every");
        Menu(ID_CHECK_DICT);
        EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "");
        EXPECT_TRUE(frame->m_canvasPanelUp->WordBands().empty());

        const char* said[] = {"Every", "Sunday,", "Emma", "wakes", "up", "at", "seven."};
        const int64_t step = memoSamples * 8 / 10 / 7;
        std::string file;
        for (int k = 0; k < 7; ++k) {
            const int64_t start = memoStart + memoSamples / 10 + k * step;
            spans.push_back({start, start + step * 7 / 10});
            file += std::to_string(spans[k].start) + " " + std::to_string(spans[k].end) + " " + said[k] + "\r\n";
        }
        WriteFileBytes(dir.file("morning-walk-Words.txt"), file + "garbage line\r\n");
        Open();
        frame->StopSound();
        ASSERT_NE(frame->GetMenuBar()->FindMenu("Words"), wxNOT_FOUND);
        ClearLog();
        sound->calls.clear();
        clock = std::make_unique<VirtualClock>(std::vector<wxTimer*> {
            frame->m_refreshTimer, frame->m_refreshTimerStreamPlay, &frame->m_pace.DrillTimer()});
    }
    void TearDown() override {
        if (frame) frame->StopSound();
        FrameTest::TearDown();
    }

    void Open() {
        questions->paths.push_back(FromPath(dir.file("morning-walk.wmo")));
        wxCommandEvent none;
        frame->OnOpen(none);
    }
    // A key pressed in the typing area; true once it has made one more play.
    bool Key(int key, int modifiers) {
        const size_t before = sound->plays().size();
        frame->Raise();
        frame->m_decttext->SetFocus();
        Pump(50);
        wxUIActionSimulator sim;
        sim.Char(key, modifiers);
        const bool played = PumpUntil([&] { return sound->plays().size() > before; }, 3000);
        clock->Restart();
        return played;
    }
    // The range a play of `span` with its 120 ms on either side asks of the device.
    static std::pair<long, long> Expected(const SampleSpan& span) {
        const int64_t context = 120 * 44100 / 1000;
        const long from = static_cast<long>((span.start - context) * 1000 / 44100);
        return {from, from + static_cast<long>((span.end - span.start + 2 * context) * 1000 / 44100)};
    }
    std::pair<long, long> LastPlay() const {
        const auto plays = sound->plays();
        return plays.empty() ? std::pair<long, long> {-1, -1} : std::pair<long, long> {plays.back().fromMs, plays.back().toMs};
    }
    std::pair<int, int> Band(int word) const {
        return {static_cast<int>(spans[word].start - memoStart), static_cast<int>(spans[word].end - spans[word].start)};
    }

    TempDir dir;
    int64_t memoStart = 0;
    int memoSamples = 0;
    std::vector<SampleSpan> spans;
    std::unique_ptr<VirtualClock> clock;
};

TEST_F(WordsTest, ACheckMarksTheMissedWordsAndTheKeysPlayThemInTurn) {
    const wxImage picture = frame->m_canvasPanelUp->m_camvasBitmap->ConvertToImage();
    Type("every emma wakes at seven");  // "Sunday," and "up" left out
    Menu(ID_CHECK_DICT);
    EXPECT_EQ(frame->m_postext->GetValue(), " every ------- emma wakes -- at seven. ");
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "2 words missed");
    EXPECT_EQ(frame->m_canvasPanelUp->WordBands(), (std::vector<std::pair<int, int>> {Band(1), Band(4)}));

    // Ctrl+R from the typing area plays the first, then the second, then the first again.
    for (int word : {1, 4, 1}) {
        ASSERT_TRUE(Key('r', wxMOD_CONTROL)) << word;
        EXPECT_EQ(LastPlay(), Expected(spans[word])) << word;
    }
    // The play runs as any other: the cursor walks it and the end-of-play timer stops it.
    EXPECT_TRUE(frame->m_refreshTimer->IsRunning());
    clock->Advance(1000);
    EXPECT_FALSE(frame->m_refreshTimerStreamPlay->IsRunning());
    EXPECT_EQ(sound->calls.back().op, "close");

    // Ctrl+Shift+R: from the first missed word to the end of its run, here that word alone; with
    // "up" typed too, the run of "Sunday," alone still; with nothing typed, every word.
    ASSERT_TRUE(Key('r', wxMOD_CONTROL | wxMOD_SHIFT));
    EXPECT_EQ(LastPlay(), Expected(spans[1]));
    frame->StopSound();
    Type("");
    Menu(ID_CHECK_DICT);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "7 words missed");
    Menu(ID_PLAY_MISSED_RUN);
    EXPECT_EQ(LastPlay(), Expected({spans[0].start, spans[6].end}));
    frame->StopSound();
    Type("every sunday emma wakes up at");
    Menu(ID_CHECK_DICT);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "1 word missed");

    // Neither the picture nor the mouse's selection changed.
    EXPECT_EQ(frame->m_canvasPanelUp->m_selStart, 0);
    EXPECT_EQ(frame->m_canvasPanelUp->m_selLength, memoSamples);
    const wxImage after = frame->m_canvasPanelUp->m_camvasBitmap->ConvertToImage();
    ASSERT_EQ(after.GetWidth() * after.GetHeight(), picture.GetWidth() * picture.GetHeight());
    EXPECT_TRUE(std::equal(picture.GetData(), picture.GetData() + picture.GetWidth() * picture.GetHeight() * 3,
                           after.GetData()));

    // F8 plays the selection again, not the word.
    Menu(ID_PLAY);
    EXPECT_EQ(sound->plays().back().toMs - sound->plays().back().fromMs,
              static_cast<long>(static_cast<int64_t>(memoSamples) * 1000 / 44100));
    // Another memo has no marks until it is checked.
    frame->GoToMemo(1);
    EXPECT_TRUE(frame->m_canvasPanelUp->WordBands().empty());
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "");

    // Nor has a lesson opened after, without word times: the marks of the last check go.
    frame->GoToMemo(0);
    frame->StopSound();
    Type("");
    Menu(ID_CHECK_DICT);
    ASSERT_FALSE(frame->m_canvasPanelUp->WordBands().empty());
    std::remove(dir.file("morning-walk-Words.txt").c_str());
    Open();
    frame->StopSound();
    EXPECT_EQ(frame->GetMenuBar()->FindMenu("Words"), wxNOT_FOUND);
    EXPECT_TRUE(frame->m_canvasPanelUp->WordBands().empty());
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "");
}

TEST_F(WordsTest, AClickOnAWordOfTheShownScriptPlaysItAndTheWordSaidIsLit) {
    Menu(ID_FLIP_SCRIPT);
    const wxString shown = frame->m_postext->GetValue();
    const long wakes = shown.Find("wakes");
    ASSERT_NE(wakes, wxNOT_FOUND);

    // A real click, where the word is drawn.
    frame->Raise();
    Pump(50);
    const wxPoint at = frame->m_postext->PositionToCoords(wakes + 2);
    ASSERT_NE(at, wxDefaultPosition);
    wxUIActionSimulator sim;
    sim.MouseMove(frame->m_postext->ClientToScreen(at + wxPoint(0, 4)));
    Pump(30);
    sim.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return !sound->plays().empty(); }, 3000));
    clock->Restart();
    EXPECT_EQ(LastPlay(), Expected(spans[3]));
    EXPECT_FALSE(frame->PlayScriptWordAt(shown.Find(" wakes"))) << "a blank plays nothing";

    // While "Emma" plays, it is lit once the 120 ms before it have sounded, and put out when the
    // sound ends.
    ASSERT_TRUE(frame->PlayScriptWordAt(shown.Find("Emma") + 1));
    clock->Restart();
    EXPECT_EQ(frame->m_words.Highlighted(), -1);
    clock->Advance(47 * 4);
    EXPECT_EQ(frame->m_words.Highlighted(), 2);
    wxTextAttr style;
    ASSERT_TRUE(frame->m_postext->GetStyle(shown.Find("Emma") + 1, style));
    EXPECT_EQ(style.GetBackgroundColour(), wxColour(255, 220, 120));
    clock->Advance(2000);
    EXPECT_EQ(frame->m_words.Highlighted(), -1);
    ASSERT_TRUE(frame->m_postext->GetStyle(shown.Find("Emma") + 1, style));
    EXPECT_NE(style.GetBackgroundColour(), wxColour(255, 220, 120));

    // The placeholder of a hidden script plays nothing.
    Menu(ID_FLIP_SCRIPT);
    EXPECT_FALSE(frame->PlayScriptWordAt(2));
}

// Through the real device into an output on the test's clock: what sounds is exactly the word
// with its context, as a full decode of the recording has it.
TEST_F(WordsTest, TheSoundPlayedIsTheWordWithItsContext) {
    auto output = std::make_unique<FakeAudioSink>();
    FakeAudioSink* sink = output.get();
    frame->SetSoundDevice(std::make_unique<Mp3SoundDevice>(std::move(output)));
    sound = nullptr;
    clock = std::make_unique<VirtualClock>(
        std::vector<wxTimer*> {frame->m_refreshTimer, frame->m_refreshTimerStreamPlay, &frame->m_pace.DrillTimer()},
        sink);
    const DecodedMp3 reference = DecodeWholeMp3(dir.file("morning-walk.mp3"));
    Type("every emma wakes up at seven");
    Menu(ID_CHECK_DICT);
    Menu(ID_PLAY_MISSED_WORD);
    clock->Restart();
    clock->Advance(1500);
    EXPECT_FALSE(frame->m_refreshTimerStreamPlay->IsRunning());
    const auto [from, to] = Expected(spans[1]);
    const std::string expected = Sounding(reference.Range(from, to), reference.BytesPerPosition());
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(Sounding(sink->played, reference.BytesPerPosition()) == expected);
}

}  // namespace
