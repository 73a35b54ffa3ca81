#include <filesystem>
#include <set>

#include "download/media_download.h"
#include "memo/parameter_list.h"
#include "tests/gui/frame_fixture.h"
#include "tests/support/sample_lesson.h"
#include "tests/support/test_paths.h"
#include "voiceprint/memo_sound.h"

namespace {

namespace fs = std::filesystem;

// The sample lesson with one memo's picture deleted.
class DrawnVoiceprintTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        base = CopySampleLesson(dir.path());
        frame->m_soundPath = base + ".wmo";
        frame->OpenLesson();
        ASSERT_GE(frame->m_memoNo, 0);
        memo = frame->m_memoNo == 3 ? 4 : 3;
        fs::remove(PicturePath(base, memo));
        // On a whole millisecond, so that the stretch the player plays starts on this very sample.
        frame->m_paramMemoList[memo]->m_startBase = 2 * 44100;
        frame->m_paramMemoList[memo]->m_startOffset = 0;
    }

    // What the core draws for the memo's stretch on a canvas of this size.
    VoiceprintPicture Expected(wxSize size) const {
        int32_t samples = 0;
        EXPECT_TRUE(LookupParameter(frame->m_paramMemoList[memo]->GetText(), "[ExcutionSize]=", samples));
        MonoSound sound;
        EXPECT_TRUE(DecodeMonoStretch(base + ".mp3", 2 * 44100, samples, 44100, sound, nullptr));
        VoiceprintPainter painter(size.x, size.y);
        return painter.Paint(sound.samples.data(), sound.samples.size(), sound.rate);
    }

    TempDir dir;
    std::string base;
    int memo = 0;
};

// A missing picture that will not come is drawn from the recording: exactly the core's picture of
// the memo's stretch, black outside the columns the canvas maps the memo to, and nothing written.
TEST_F(DrawnVoiceprintTest, MissingPictureThatCannotBeFetchedIsDrawnFromTheRecording) {
    struct Case {
        const char* name;
        bool removeAddress;
        bool downloadsOff;
    };
    const Case cases[] = {{"no picture address", true, false}, {"downloads switched off", false, true}};
    const std::set<std::string> files = FilesIn(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::copy_file(SourcePath("samples/morning-walk-ImgUrl.txt"), ImgUrlFilePath(base),
                      fs::copy_options::overwrite_existing);
        if (c.removeAddress) fs::remove(ImgUrlFilePath(base));
        frame->m_imgDownloadOff = c.downloadsOff;
        frame->m_drawnVoiceprints.Clear();
        const std::size_t plays = sound->plays().size();
        ClearLog();

        frame->GoToMemo(memo);
        EXPECT_EQ(frame->m_memoNo, memo);
        EXPECT_EQ(sound->plays().size(), plays + 1);
        EXPECT_TRUE(Logged("voiceprint drawn from the mp3."));
        EXPECT_EQ(frame->m_drawnVoiceprints.Size(), 1u);

        const wxImage shown = frame->m_canvasPanelUp->m_camvasBitmap->ConvertToImage();
        const VoiceprintPicture expected = Expected(shown.GetSize());
        ASSERT_EQ(expected.rgb.size(), static_cast<std::size_t>(shown.GetWidth()) * shown.GetHeight() * 3);
        EXPECT_TRUE(std::equal(expected.rgb.begin(), expected.rgb.end(), shown.GetData()));
        const int samples = frame->m_canvasPanelUp->m_memoSamples;
        const int first = SampleToColumn(0, samples, shown.GetWidth());
        const int end = SampleToColumn(samples, samples, shown.GetWidth());
        int inked = 0;
        for (int x = 0; x < shown.GetWidth(); ++x) {
            bool ink = false;
            for (int y = 0; y < shown.GetHeight() && !ink; ++y)
                ink = shown.GetRed(x, y) || shown.GetGreen(x, y) || shown.GetBlue(x, y);
            if (x < first || x >= end) {
                EXPECT_FALSE(ink) << "column " << x;
            }
            inked += ink;
        }
        EXPECT_GT(inked, (end - first) / 4);  // speech and its pauses, not the notice
    }
    // Kept in memory only: the lesson folder has gained nothing.
    EXPECT_EQ(FilesIn(dir.path()), files);

    // Another lesson (or the same one again) starts with nothing drawn.
    frame->OpenLesson();
    EXPECT_EQ(frame->m_drawnVoiceprints.Size(), 0u);
}

}  // namespace
