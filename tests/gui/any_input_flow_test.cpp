/*
 * Runs the real frame on recordings that are not yet lessons: an M4A, a video, and a WAV under an
 * MP3 name. One spoken MP3 is made on first use and shared, and ffmpeg turns it into the format a
 * test needs in that test's own folder. Answers are queued in `questions` before the frame is
 * driven, and then the questions asked, the files and the opened lesson are checked.
 */
#include <cstdlib>
#include <filesystem>

#include "tests/gui/frame_fixture.h"
#include "tests/support/spoken_recording.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

// Five spoken sentences as an MP3 and their transcript, made once; each test makes the format it
// needs from them.
struct Speech {
    TempDir dir;
    std::string mp3;
    std::string text;
    std::string error;
    Speech() {
        SpeechPlan plan;
        plan.sentences = StorySentences();
        plan.sentences.resize(5);
        plan.pauses = {0.5, 0.7, 0.4, 0.8};
        SpokenRecording made;
        mp3 = dir.file("speech.mp3");
        // An empty path marks the failure; SetUp then reports the error kept beside it.
        if (!MakeSpokenRecording(plan, mp3, made, error)) mp3.clear();
        for (const std::string& s : plan.sentences) text += s + " ";
        text += "\n";
    }
};

const Speech& Source() {
    // Built at the first call and kept until the program ends, so its folder outlasts the single
    // tests.
    static const Speech speech;
    return speech;
}

class AnyInputFlowTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running without its input.
        ASSERT_FALSE(Source().mp3.empty()) << Source().error;
    }
    // The speech converted by ffmpeg into `name` in the test's folder.
    std::string Make(const std::string& name, const std::string& args) {
        const std::string path = dir.file(name);
        // ffmpeg picks the format from the extension of `name`. When `args` is given it brings the
        // first input, so the picture comes from input 0 and the speech from input 1, and
        // -shortest ends the file with the shorter of the two.
        const std::string command = "ffmpeg -nostdin -loglevel error -y " + args + " -i '" + Source().mp3 + "' " +
                                    (args.empty() ? "" : "-map 0:v -map 1:a -c:v mpeg4 -shortest ") + "'" + path + "'";
        // An ASSERT cannot stand in a function that returns a value, so a failed conversion is
        // reported and the test goes on.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }
    void Open(const std::string& path) {
        frame->m_soundPath = path;
        frame->OpenLesson();
    }
    TempDir dir;
};

TEST_F(AnyInputFlowTest, OpeningAnM4aOffersALessonWithItsTranscriptThenOpensThatLesson) {
    const std::string m4a = Make("talk.m4a", "");
    WriteFileBytes(dir.file("talk.txt"), Source().text);
    const wxString offer = "Make lesson | This recording has no memo list. Make a lesson from it now?";

    questions->yesNo = {UserQuestions::Answer::No};
    Open(m4a);
    EXPECT_EQ(questions->asked, std::vector<wxString>{offer});
    EXPECT_TRUE(Logged("no lesson opened: " + m4a + " is a recording without a lesson (File > Make lesson from recording)"));
    // Declining leaves the folder as it was.
    EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"talk.m4a", "talk.txt"}));
    EXPECT_TRUE(frame->m_groupList.empty());

    questions->asked.clear();
    questions->yesNo = {UserQuestions::Answer::Yes, UserQuestions::Answer::Yes};
    // Open sets the path again each time, because making a lesson moves m_soundPath on to the new
    // MP3.
    Open(m4a);
    EXPECT_EQ(questions->asked, (std::vector<wxString>{offer, "Make lesson | Use talk.txt as its transcript?"}));
    EXPECT_EQ(frame->m_soundPath, dir.file("talk.mp3"));
    EXPECT_EQ(frame->m_memoNo, 0);
    ASSERT_GE(frame->m_groupList.size(), 2u);
    EXPECT_FALSE(frame->m_curScriptText.empty());
    EXPECT_TRUE(fs::exists(dir.file("talk-EditedScript.txt")));

    // The recording opens its lesson from now on, without a question.
    questions->asked.clear();
    Open(m4a);
    EXPECT_TRUE(questions->asked.empty());
    EXPECT_EQ(frame->m_soundPath, dir.file("talk.mp3"));
    EXPECT_EQ(frame->m_memoNo, 0);
}

TEST_F(AnyInputFlowTest, CtrlMTakesAVideoAndAWavNamedMp3) {
    const std::string mp4 = Make("clip.mp4", "-f lavfi -i testsrc=size=64x48:rate=5:duration=60");
    const std::string wav = Make("voice.wav", "");
    const std::string named = dir.file("voice.mp3");
    // The content stays WAV under an MP3 name. The lesson's own MP3 cannot take that name without
    // replacing the recording, hence "voice-lesson.mp3" below.
    fs::rename(wav, named);
    struct Case {
        std::string recording, lesson;
    } cases[] = {{mp4, dir.file("clip.mp3")}, {named, dir.file("voice-lesson.mp3")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recording);
        // The first request for a file gets the recording, a second one gets no file.
        questions->files = {wxString::FromUTF8(c.recording.c_str()), std::nullopt};
        wxCommandEvent event;
        frame->OnMakeLesson(event);
        EXPECT_EQ(frame->m_soundPath, c.lesson);
        EXPECT_EQ(frame->m_memoNo, 0);
        EXPECT_GE(frame->m_groupList.size(), 2u);
    }
    EXPECT_TRUE(fs::exists(mp4));
    EXPECT_TRUE(fs::exists(named));
}

}  // namespace
