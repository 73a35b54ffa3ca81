// Fetching a missing MP3 or picture on the real frame: the child program, its progress dialog,
// Cancel, and what the reader does when the child has ended.
#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/progdlg.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/cp932.h"
#include "app/end_signals.h"
#include "download/download_process.h"
#include "download/media_download.h"
#include "tests/gui/frame_fixture.h"
#include "tests/support/local_http_server.h"
#include "tests/support/sample_lesson.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {
// While set, a fork returns to the parent only once the child has ended: the child's end is
// then already there when the toolkit registers it, as on a machine too busy to run the reader
// between the fork and that registration.
bool g_forkReturnsAfterChildEnds = false;
}  // namespace

// Stands in for the C library's fork in this test program, so the toolkit's starts go through it.
extern "C" pid_t fork() {
    using Fork = pid_t (*)();
    static Fork realFork = reinterpret_cast<Fork>(::dlsym(RTLD_NEXT, "fork"));
    const pid_t pid = realFork();
    if (pid > 0 && g_forkReturnsAfterChildEnds) {
        siginfo_t info{};
        // WNOWAIT leaves the ended child for the toolkit to collect.
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
    }
    return pid;
}

namespace {

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class DownloadTest : public FrameTest {
protected:
    void TearDown() override {
        // A test that failed half way must not leave a child whose end reaches a dead frame.
        if (frame && (frame->m_mp3Pid || frame->m_imgPid)) {
            if (frame->m_mp3Pid) frame->KillMp3Download();
            if (frame->m_imgPid) frame->KillImgDownload();
            PumpUntil([&] { return Idle(); }, 5000);
        }
        FrameTest::TearDown();
    }

    // A stand-in for the download program: a small shell script in a folder of its own.
    void UseStandIn(const std::string& script) {
        const std::string path = DownloadProgramPath(programs.path());
        WriteFileBytes(path, "#!/bin/sh\n" + script + "\n");
        ::chmod(path.c_str(), 0755);
        frame->m_downloadProgramDir = programs.path();
    }
    void UseRealProgram() { frame->m_downloadProgramDir = fs::path(BinPath("harvexa")).parent_path().string(); }

    bool Idle() const {
        return frame->m_mp3Pid == 0 && frame->m_imgPid == 0 && !frame->m_mp3downloadCancelMsg &&
               !frame->m_imgdownloadCancelMsg && !frame->m_mp3downloadTimer->IsRunning() &&
               !frame->m_imgdownloadTimer->IsRunning();
    }
    bool WaitIdle(int ms = 20000) { return PumpUntil([&] { return Idle(); }, ms); }

    // No progress dialog is left on the screen once deferred destruction has run.
    static bool ProgressDialogShown() {
        wxTheApp->ProcessIdle();
        for (wxWindow* w : wxTopLevelWindows)
            if (wxDynamicCast(w, wxProgressDialog) && w->IsShown() && !w->IsBeingDeleted()) return true;
        return false;
    }

    // What the Cancel button does when the user presses it.
    static void PressCancel(wxProgressDialog* dialog) {
        wxWindow* button = dialog->FindWindow(wxID_CANCEL);
        ASSERT_NE(button, nullptr);
        wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
    }

    // A copy of the sample lesson whose URL files point at the local server.
    std::string ServedSampleLesson() {
        const std::string base = CopySampleLesson(lesson.path());
        WriteFileBytes(Mp3UrlFilePath(base), "sound [Mp3]=" + server.url("/audio/morning-walk.mp3") + "\r\n");
        WriteFileBytes(ImgUrlFilePath(base), "[Img]=" + server.url("/img/morning-walk") + "\r\n");
        server.serve("/audio/morning-walk.mp3", ReadFileBytes(Mp3Path(base)), 200, "audio/mpeg");
        for (int n = 0; n < 8; ++n)
            server.serve("/img/morning-walk" + PicturePath("", n), ReadFileBytes(PicturePath(base, n)),
                         200, "image/jpeg");
        return base;
    }

    TempDir programs;
    TempDir lesson;
    LocalHttpServer server;
};

TEST_F(DownloadTest, MissingProgramStopsBothFlowsAndStartsNothing) {
    frame->m_downloadProgramDir = programs.path();  // empty folder
    frame->m_baseName = lesson.file("story");
    WriteFileBytes(Mp3Path(frame->m_baseName), "an mp3 that is present");
    WriteFileBytes(Mp3UrlFilePath(frame->m_baseName), "[Mp3]=http://127.0.0.1:1/a.mp3\n");
    WriteFileBytes(ImgUrlFilePath(frame->m_baseName), "[Img]=http://127.0.0.1:1/a\n");
    frame->m_memoNo = 3;
    const std::string notExist = DownloadProgramPath(programs.path()) + ", not exist";

    ClearLog();
    EXPECT_FALSE(frame->EnsureMp3());
    EXPECT_EQ(Log(), (std::vector<std::string>{notExist, "Harvexa.exe, not exist\n"}));
    ClearLog();
    EXPECT_TRUE(frame->DownloadPicture());
    EXPECT_EQ(Log(), (std::vector<std::string>{notExist, "Harvexa.exe, not exist\n"}));
    EXPECT_TRUE(Idle());
    EXPECT_FALSE(ProgressDialogShown());
    EXPECT_TRUE(questions->asked.empty());
}

// A URL file that gives no URL: each flow says why and starts nothing. The open flow stops;
// the memo is shown without its picture.
TEST_F(DownloadTest, UnusableUrlFileIsReportedAndStartsNothing) {
    UseStandIn("exit 0");
    frame->m_baseName = lesson.file("story");
    frame->m_memoNo = 2;
    struct Case {
        const char* name;
        std::optional<std::string> content;  // nullopt: no URL file
        const char* mp3Message;
        const char* imgMessage;
    } cases[] = {
        {"no URL file", std::nullopt, "not exist, url file for script", "not exist, url file for image"},
        {"empty URL file", "", "internal error", "internal error"},
        {"tag missing", "http://127.0.0.1:1/a\n", "Mp3音源以外のダウンロードには対応していません",
         "image url tag not exist, something wrong"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(Mp3UrlFilePath(frame->m_baseName));
        fs::remove(ImgUrlFilePath(frame->m_baseName));
        if (c.content) {
            WriteFileBytes(Mp3UrlFilePath(frame->m_baseName), *c.content);
            WriteFileBytes(ImgUrlFilePath(frame->m_baseName), *c.content);
        }
        ClearLog();
        EXPECT_FALSE(frame->EnsureMp3());
        EXPECT_EQ(Log(), (std::vector<std::string>{"mp3 file, not exist", c.mp3Message}));
        ClearLog();
        EXPECT_TRUE(frame->DownloadPicture());
        EXPECT_EQ(Log(), std::vector<std::string>{c.imgMessage});
        EXPECT_TRUE(Idle());
    }
    EXPECT_TRUE(questions->asked.empty());
    EXPECT_FALSE(ProgressDialogShown());
}

TEST_F(DownloadTest, ChildThatCannotBeStartedLeavesNoDialogOrTimer) {
    UseStandIn("exit 0");
    frame->m_baseName = lesson.file("story");
    // With no file descriptor left the reader cannot make the child's pipes, so the start fails.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    ClearLog();
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    frame->m_mp3downloadTimer->Start(100);
    frame->m_mp3downloadCancelMsg = new wxProgressDialog("Progress dialog", "x", 0, frame,
                                                         wxPD_CAN_ABORT | wxPD_APP_MODAL);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    frame->ExecuteMp3Download({DownloadProgramPath(programs.path()), "http://127.0.0.1:1/a.mp3",
                               Mp3Path(frame->m_baseName)});
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

    EXPECT_TRUE(Logged("Execution failed.\n"));
    EXPECT_FALSE(Logged("Process launched.\n"));
    EXPECT_TRUE(Idle());
    EXPECT_FALSE(ProgressDialogShown());
}

// The child's exit code alone decides: whatever it left at the target goes when it failed.
TEST_F(DownloadTest, FailedChildLosesItsTarget) {
    frame->m_baseName = lesson.file("story");
    frame->m_memoNo = 7;
    struct Case {
        const char* name;
        DownloadKind kind;
        const char* script;
        bool removable;
    } cases[] = {
        {"exit 3 with a complete file", DownloadKind::Mp3, "printf 'complete' > \"$2\"; exit 3", true},
        {"exit 1 without a file", DownloadKind::Mp3, "exit 1", true},
        {"target that cannot be deleted", DownloadKind::Mp3,
         "mkdir \"$2\" && touch \"$2/inside\"; exit 2", false},
        {"picture, exit 3 with a complete file", DownloadKind::Img,
         "printf 'complete' > \"$2\"; exit 3", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UseStandIn(c.script);
        const bool mp3 = c.kind == DownloadKind::Mp3;
        const std::string target = mp3 ? Mp3Path(frame->m_baseName) : PicturePath(frame->m_baseName, 7);
        frame->m_imgDownloadOff = false;
        ClearLog();
        if (mp3)
            frame->StartMp3Download("http://127.0.0.1:1/a.mp3", FromPath(target));
        else
            frame->StartImgDownload("http://127.0.0.1:1/a-0007.jpg", FromPath(target));
        EXPECT_NE(mp3 ? frame->m_mp3downloadCancelMsg : frame->m_imgdownloadCancelMsg, nullptr);
        ASSERT_TRUE(WaitIdle());

        std::vector<std::string> expected{
            mp3 ? "download mp3 file, please wait" : "download image file, please wait",
            "Process launched.\n",
            target + (c.removable ? " removed.\n" : " remove failed.\n")};
        if (!mp3) expected.push_back("download failed, ignore not found image after this");
        expected.push_back(std::string(mp3 ? "mp3download" : "imgdownload") +
                           " terminated error code = download failed.\n");
        EXPECT_EQ(Log(), expected);
        EXPECT_EQ(fs::exists(target), !c.removable);
        EXPECT_EQ(frame->m_imgDownloadOff, !mp3);
        EXPECT_FALSE(ProgressDialogShown());
        fs::remove_all(target);
    }
    // Nothing went on after the failures: no lesson was opened, no memo shown.
    EXPECT_TRUE(frame->m_memoList.empty());
    EXPECT_TRUE(sound->plays().empty());
}

// A child that has ended before the start is complete: its end is handled once, after the start,
// and leaves the runner idle.
TEST_F(DownloadTest, ChildThatEndsBeforeItsStartCompletes) {
    frame->m_baseName = lesson.file("story");
    frame->m_memoNo = 7;
    for (DownloadKind kind : {DownloadKind::Mp3, DownloadKind::Img}) {
        SCOPED_TRACE(kind == DownloadKind::Mp3 ? "mp3" : "picture");
        UseStandIn("exit 3");
        const bool mp3 = kind == DownloadKind::Mp3;
        ClearLog();
        g_forkReturnsAfterChildEnds = true;
        if (mp3)
            frame->StartMp3Download("http://127.0.0.1:1/a.mp3", FromPath(Mp3Path(frame->m_baseName)));
        else
            frame->StartImgDownload("http://127.0.0.1:1/a-0007.jpg", FromPath(PicturePath(frame->m_baseName, 7)));
        g_forkReturnsAfterChildEnds = false;
        ASSERT_TRUE(WaitIdle(5000));
        const std::string end = std::string(mp3 ? "mp3download" : "imgdownload") +
                                " terminated error code = download failed.\n";
        const auto log = Log();
        ASSERT_EQ(std::count(log.begin(), log.end(), end), 1);
        EXPECT_LT(std::find(log.begin(), log.end(), "Process launched.\n"), std::find(log.begin(), log.end(), end));
        EXPECT_FALSE(ProgressDialogShown());
    }
}

// A failed download removes only what the program left: a picture that was there before stays
// unless the program wrote it, a hidden name the program used while the file arrived goes, and
// another download's hidden file stays.
TEST_F(DownloadTest, FailedDownloadRemovesOnlyWhatTheProgramLeft) {
    frame->m_baseName = lesson.file("story");
    frame->m_memoNo = 7;
    const std::string target = PicturePath(frame->m_baseName, 7);
    const std::string others = lesson.file(".story-0007.jpg.harvexa-other");
    const std::string leavePending = "printf part > \"$(dirname \"$2\")/.$(basename \"$2\").harvexa-Ab12Cd\"; ";
    const struct {
        const char* name;
        bool there;  // a picture was there before
        std::string script;
        bool stays;
    } cases[] = {
        {"nothing written", true, "exit 1", true},
        {"hidden pending file left", true, leavePending + "exit 1", true},
        {"picture written in place", true, "printf partial > \"$2\"; exit 1", false},
        {"no picture before, pending file left", false, leavePending + "exit 1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UseStandIn(c.script);
        fs::remove(target);
        if (c.there) WriteFileBytes(target, "the picture that was there");
        WriteFileBytes(others, "another download's");
        ClearLog();
        frame->m_imgDownloadOff = false;
        frame->StartImgDownload("http://127.0.0.1:1/a-0007.jpg", FromPath(target));
        ASSERT_TRUE(WaitIdle());
        EXPECT_TRUE(Logged("imgdownload terminated error code = download failed.\n"));
        EXPECT_EQ(fs::exists(target), c.stays);
        if (c.stays) {
            EXPECT_EQ(ReadFileBytes(target), "the picture that was there");
        }
        EXPECT_EQ(Logged(target + " removed.\n"), !c.stays);
        EXPECT_FALSE(fs::exists(lesson.file(".story-0007.jpg.harvexa-Ab12Cd")));
        EXPECT_EQ(ReadFileBytes(others), "another download's");
    }
}

// Far more output than a pipe holds: the child must still get to its end.
TEST_F(DownloadTest, ChattyChildIsNotStalledByItsOutput) {
    UseStandIn("head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2; exit 3");
    frame->m_baseName = lesson.file("story");
    frame->StartMp3Download("http://127.0.0.1:1/a.mp3", FromPath(Mp3Path(frame->m_baseName)));
    ASSERT_TRUE(WaitIdle(20000)) << "the child blocked on a full pipe";
    EXPECT_TRUE(Logged("mp3download terminated error code = download failed.\n"));
}

// A frame that goes away while its download runs: the child is killed and reaped, and its end
// reaches nothing that died with the frame.
TEST_F(DownloadTest, FrameDestroyedDuringADownload) {
    UseStandIn("exec sleep 30");
    frame->m_baseName = lesson.file("story");
    frame->StartImgDownload("http://127.0.0.1:1/a-0000.jpg", FromPath(PicturePath(frame->m_baseName, 0)));
    const pid_t pid = static_cast<pid_t>(frame->m_imgPid);
    ASSERT_GT(pid, 0);
    Pump(100);
    frame->Destroy();
    wxTheApp->ProcessIdle();
    frame = nullptr;
    // kill(pid, 0) still succeeds on a zombie: only a reaped child makes it fail.
    EXPECT_TRUE(PumpUntil([&] { return ::kill(pid, 0) != 0; }, 5000)) << "child left running or a zombie";
    EXPECT_FALSE(ProgressDialogShown());
}

// SIGTERM or SIGINT to the reader ends its download programs, as closing the window does.
TEST_F(DownloadTest, TerminationSignalEndsRunningDownloads) {
    UseStandIn("exec sleep 30");
    frame->m_baseName = lesson.file("story");
    EndOnTerminationSignals();
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        ClearLog();
        frame->StartImgDownload("http://127.0.0.1:1/a-0000.jpg", FromPath(PicturePath(frame->m_baseName, 0)));
        const pid_t pid = static_cast<pid_t>(frame->m_imgPid);
        ASSERT_GT(pid, 0);
        Pump(50);
        ::raise(signal);
        EXPECT_TRUE(PumpUntil([&] { return ::kill(pid, 0) != 0; }, 5000)) << "child left running or a zombie";
        EXPECT_TRUE(WaitIdle(5000));
        EXPECT_TRUE(Logged("imgdownload terminated error code = download failed.\n"));
    }
    EXPECT_TRUE(TerminationRequested());
    for (int signal : {SIGTERM, SIGINT}) {
        wxTheApp->SetSignalHandler(signal, reinterpret_cast<wxApp::SignalHandler>(SIG_DFL));
        ::signal(signal, SIG_DFL);
    }
}

TEST_F(DownloadTest, ArgumentsReachTheChildUnchangedWithoutAShell) {
    const std::string argsFile = programs.file("args.txt");
    UseStandIn("printf '%s\\n' \"$#\" \"$@\" > '" + argsFile + "'; exit 3");
    const std::string folder = lesson.file("my 'lesson' $(touch pwned) & \"co\"");
    fs::create_directory(folder);
    frame->m_baseName = folder + "/a b;`id`|*";
    const std::string url = "http://127.0.0.1:1/a b'c\"d$(touch pwned);`id`|&>*.mp3";
    frame->StartMp3Download(FromPath(url), FromPath(Mp3Path(frame->m_baseName)));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(ReadLines(argsFile), (std::vector<std::string>{"2", url, Mp3Path(frame->m_baseName)}));
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(lesson.file("pwned")));
}

TEST_F(DownloadTest, CancelKillsASlowDownloadAndLeavesNothing) {
    UseRealProgram();
    frame->m_baseName = lesson.file("story");
    // Long enough that Cancel comes first even on a slow machine (or under valgrind).
    server.serveSlowly("/slow.mp3", "ID3" + std::string(4000 * 1024, 'm'), 1024, std::chrono::milliseconds(50));

    ClearLog();
    frame->KillMp3Download();
    EXPECT_EQ(Log(), std::vector<std::string>{"proc is not running\n"});

    frame->StartMp3Download(server.url("/slow.mp3"), FromPath(Mp3Path(frame->m_baseName)));
    const long pid = frame->m_mp3Pid;
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(PumpUntil([&] { return !server.requests().empty(); }));
    Pump(400);  // part of the body has arrived
    ASSERT_NE(frame->m_mp3downloadCancelMsg, nullptr);
    ASSERT_TRUE(frame->m_mp3downloadTimer->IsRunning());
    PressCancel(frame->m_mp3downloadCancelMsg);
    ASSERT_TRUE(WaitIdle(5000));

    EXPECT_TRUE(Logged("Process killed with wxSIGKILL.\n"));
    EXPECT_TRUE(Logged(Mp3Path(frame->m_baseName) + " removed.\n"));
    EXPECT_TRUE(Logged("mp3download terminated error code = download failed.\n"));
    EXPECT_TRUE(fs::is_empty(lesson.path())) << "a partial file was left";
    EXPECT_FALSE(ProgressDialogShown());
    // The child has been reaped: it is neither running nor a zombie of ours.
    errno = 0;
    EXPECT_EQ(::waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0);
}

TEST_F(DownloadTest, Mp3QuestionDeclinedLeavesTheLessonUnopened) {
    UseRealProgram();
    const std::string base = ServedSampleLesson();
    fs::remove(Mp3Path(base));
    for (auto answer : {UserQuestions::Answer::No, UserQuestions::Answer::Cancel}) {
        questions->yesNoCancel = {answer};
        questions->asked.clear();
        ClearLog();
        frame->m_soundPath = base + ".wmo";
        frame->OpenLesson();
        EXPECT_EQ(questions->asked, std::vector<wxString>{"download mp3 file | Would you download mp3 file?"});
        EXPECT_EQ(Log(), (std::vector<std::string>{"mp3 file, not exist", "not download"}));
        EXPECT_TRUE(Idle());
        EXPECT_TRUE(frame->m_memoList.empty());
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(fs::exists(Mp3Path(base)));
}

// A lesson without its MP3 and pictures opens after Yes: the MP3 arrives, the lesson opens
// again, and the first memo's picture arrives before the memo plays.
TEST_F(DownloadTest, Mp3AndPictureArriveAndTheLessonOpensAndPlays) {
    UseRealProgram();
    const std::string base = ServedSampleLesson();
    const std::string mp3 = ReadFileBytes(Mp3Path(base));
    std::vector<std::string> pictures;
    for (int n = 0; n < 8; ++n) {
        pictures.push_back(ReadFileBytes(PicturePath(base, n)));
        fs::remove(PicturePath(base, n));
    }
    fs::remove(Mp3Path(base));

    questions->yesNoCancel = {UserQuestions::Answer::Yes};
    frame->m_soundPath = base + ".wmo";
    frame->OpenLesson();
    ASSERT_TRUE(frame->m_mp3downloadCancelMsg != nullptr);
    ASSERT_TRUE(PumpUntil([&] { return frame->m_mp3Pid == 0; }, 20000));
    EXPECT_TRUE(Logged("mp3download terminated error code = downloaded.\n"));
    EXPECT_TRUE(ReadFileBytes(Mp3Path(base)) == mp3);

    // The second opening shows the first memo, whose picture is then fetched; the memo plays once,
    // after its picture has arrived.
    EXPECT_FALSE(frame->m_memoList.empty());
    const int memo = frame->m_memoNo;
    ASSERT_GE(memo, 0);
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(Logged("imgdownload terminated error code = downloaded.\n"));
    ASSERT_LT(memo, 8);
    EXPECT_TRUE(ReadFileBytes(PicturePath(base, memo)) == pictures[static_cast<std::size_t>(memo)]);
    EXPECT_EQ(frame->m_memoNo, memo);
    EXPECT_EQ(sound->plays().size(), 1u);
    const auto requests = server.requests();
    EXPECT_EQ(requests.back(), "/img/morning-walk" + PicturePath("", memo));
    EXPECT_FALSE(frame->m_imgDownloadOff);
    EXPECT_EQ(questions->asked.size(), 1u) << "the picture is fetched without asking";
}

// A server that answers 200 with an error page or with nothing: that is not the media, so the
// download failed like any other and nothing takes the MP3's or the picture's name.
TEST_F(DownloadTest, PageOrEmptyBodyInsteadOfTheMediaIsAFailedDownload) {
    UseRealProgram();
    const std::string base = ServedSampleLesson();
    const std::string mp3 = ReadFileBytes(Mp3Path(base));
    fs::remove(Mp3Path(base));
    server.serve("/audio/morning-walk.mp3", "<html><body>File not found</body></html>", 200, "text/html");
    frame->m_soundPath = base + ".wmo";
    for (int attempt = 0; attempt < 2; ++attempt) {
        questions->yesNoCancel = {UserQuestions::Answer::Yes};
        ClearLog();
        frame->OpenLesson();
        ASSERT_TRUE(WaitIdle());
        EXPECT_TRUE(Logged("mp3download terminated error code = download failed.\n"));
        EXPECT_FALSE(fs::exists(Mp3Path(base)));
        EXPECT_TRUE(frame->m_memoList.empty());
    }
    EXPECT_EQ(questions->asked.size(), 2u) << "the MP3 is offered again";

    WriteFileBytes(Mp3Path(base), mp3);
    for (int n = 0; n < 8; ++n) {
        fs::remove(PicturePath(base, n));
        server.serve("/img/morning-walk" + PicturePath("", n), "", 200, "image/jpeg");
    }
    ClearLog();
    frame->OpenLesson();
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(Logged("download failed, ignore not found image after this"));
    EXPECT_TRUE(Logged("imgdownload terminated error code = download failed.\n"));
    EXPECT_TRUE(frame->m_imgDownloadOff);
    EXPECT_FALSE(fs::exists(PicturePath(base, frame->m_memoNo)));
    EXPECT_TRUE(sound->plays().empty());
}

// A picture that starts like a JPEG but cannot be read: fetching it again would only bring the
// same; the memo is shown without its picture and plays.
TEST_F(DownloadTest, PictureThatArrivesUnreadableIsNotFetchedAgain) {
    UseRealProgram();
    const std::string base = ServedSampleLesson();
    for (int n = 0; n < 8; ++n) {
        fs::remove(PicturePath(base, n));
        server.serve("/img/morning-walk" + PicturePath("", n), "\xFF\xD8\xFF\xE0 not a picture after all",
                     200, "image/jpeg");
    }
    frame->m_soundPath = base + ".wmo";
    frame->OpenLesson();
    const int memo = frame->m_memoNo;
    ASSERT_TRUE(WaitIdle(5000)) << "the picture is fetched again and again";
    EXPECT_EQ(server.requests(), std::vector<std::string>{"/img/morning-walk" + PicturePath("", memo)});
    EXPECT_EQ(frame->m_memoNo, memo);
    EXPECT_EQ(sound->plays().size(), 1u);
}

TEST_F(DownloadTest, FailedPictureDownloadStopsLaterOnes) {
    UseRealProgram();
    const std::string base = ServedSampleLesson();
    for (int n = 0; n < 8; ++n) fs::remove(PicturePath(base, n));
    WriteFileBytes(ImgUrlFilePath(base), "[Img]=" + server.url("/gone/morning-walk") + "\n");

    frame->m_soundPath = base + ".wmo";
    frame->OpenLesson();
    const int first = frame->m_memoNo;
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(frame->m_imgDownloadOff);
    EXPECT_TRUE(Logged("download failed, ignore not found image after this"));
    EXPECT_TRUE(Logged("imgdownload terminated error code = download failed.\n"));
    // The memo on show gets a voiceprint drawn from the recording instead.
    EXPECT_TRUE(Logged("voiceprint drawn from the mp3."));
    EXPECT_EQ(frame->m_drawnVoiceprints.Size(), 1u);
    EXPECT_TRUE(sound->plays().empty());
    const std::size_t requests = server.requests().size();

    ClearLog();
    frame->GoToMemo(first == 1 ? 2 : 1);
    EXPECT_TRUE(Idle());
    EXPECT_EQ(Log(), (std::vector<std::string>{"non download mode : if you want to retry download, please restart",
                                               "voiceprint drawn from the mp3."}));
    EXPECT_EQ(server.requests().size(), requests);
    EXPECT_EQ(sound->plays().size(), 1u);
}

}  // namespace
