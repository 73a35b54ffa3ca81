// The download program run as the reader runs it: a separate process with the URL and the
// target as its two arguments, judged by its exit code and by what is left at the target.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/local_http_server.h"
#include "tests/support/test_paths.h"

// Serves chosen answers from a local HTTP server and compares what the download leaves in a
// temporary folder with the bytes served. Most tests go through RunHarvexa, which joins Spawn and
// WaitExit; the kill test calls Spawn itself because it needs the process id while the download is
// still going on. Failure is tested as an exit code above 0, since -1 stands for a program that
// did not start or died by a signal. FolderEntries then shows whether anything besides the target
// was left behind.
extern char** environ;

namespace {

// The argv pointers refer to the strings in `args`, which therefore must live until posix_spawn
// returns. It returns without waiting for the child to end, so the caller has to reap the process
// id it gets. argv[0] is used as a path, with no search through PATH.
pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Exit code of a normal end, or -1 for a start failure or a death by signal.
int WaitExit(pid_t pid) {
    int status = 0;
    // The test for pid <= 0 must come first: waitpid(-1) would wait for whichever child ends next,
    // not report the failed start.
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunHarvexa(const std::vector<std::string>& args) {
    std::vector<std::string> all{BinPath("harvexa")};
    all.insert(all.end(), args.begin(), args.end());
    return WaitExit(Spawn(all));
}

// The iterator leaves out "." and ".." and gives names in no fixed order, so compare the result
// with an empty list or a single name, or sort it first.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    return names;
}

// An MP3-shaped body: it starts with an ID3 tag, as the program checks for an .mp3 target.
std::string BinaryBody(std::size_t size) {
    std::string body(size, '\0');
    // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte 256
    // is (1792 + 1) & 0xff = 1. A block lost or written twice therefore changes the comparison.
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    // The length stays `size` only from 3 bytes up; a smaller body would grow to the three letters
    // of the tag.
    return body.replace(0, 3, "ID3");
}

const std::string kJpegStart = "\xFF\xD8\xFF\xE0";
// Eleven set sync bits followed by usable version and layer fields, unlike the FF FF FF FF case
// below, which has the sync bits alone.
const std::string kMpegFrameStart = "\xFF\xFB\x90\x64";

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last look, so that a condition met during the final sleep still counts and a limit of
    // zero still checks once.
    return condition();
}

// GoogleTest builds a new fixture object for each test, so served paths, recorded requests and
// files do not carry over from one test to the next.
class HarvexaTest : public ::testing::Test {
protected:
    LocalHttpServer server;
    TempDir dir;
};

TEST_F(HarvexaTest, ExitCodeAndTargetFollowTheServersAnswer) {
    const std::string body = BinaryBody(300 * 1024 + 17);
    server.serve("/lesson.mp3", body, 200, "audio/mpeg");
    server.redirect("/moved.mp3", "/lesson.mp3");
    server.redirect("/moved-away.mp3", "http://127.0.0.1:" + std::to_string(server.port()) + "/lesson.mp3",
                    301);
    server.serve("/forbidden.mp3", "no", 403, "text/plain");
    server.serve("/broken.mp3", "oops", 500, "text/plain");
    // The body breaks off at 153608 of 307217 bytes. It still starts with the ID3 tag, so a look
    // at the first bytes alone would accept it.
    server.serveCutOff("/cut.mp3", body, body.size() / 2);
    const std::string refused = "http://127.0.0.1:" + std::to_string(RefusedLocalPort()) + "/a.mp3";

    struct Case {
        const char* name;
        std::string url;
        bool ok;
    } cases[] = {
        {"200", server.url("/lesson.mp3"), true},
        {"relative redirect", server.url("/moved.mp3"), true},
        {"absolute redirect", server.url("/moved-away.mp3"), true},
        {"404", server.url("/missing.mp3"), false},
        {"403", server.url("/forbidden.mp3"), false},
        {"500", server.url("/broken.mp3"), false},
        {"server stops mid-body", server.url("/cut.mp3"), false},
        {"refused port", refused, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own for each case, as a file left by an earlier one would spoil the
        // check of the entries.
        TempDir folder;
        const std::string target = folder.file("lesson.mp3");
        int code = RunHarvexa({c.url, target});
        if (c.ok) {
            EXPECT_EQ(code, 0);
            // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 300 KB binary strings
            // on a mismatch.
            EXPECT_TRUE(ReadFileBytes(target) == body) << "file differs from what was served";
            EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{"lesson.mp3"});
        } else {
            EXPECT_GT(code, 0);
            // Nothing at the target and no stray temporary file beside it.
            EXPECT_TRUE(FolderEntries(folder.path()).empty());
        }
    }
}

TEST_F(HarvexaTest, FailureLeavesAnExistingTargetAsItWas) {
    server.serveCutOff("/cut.jpg", BinaryBody(5000), 1000);
    const std::string target = dir.file("memo-0003.jpg");
    WriteFileBytes(target, "old picture");
    EXPECT_GT(RunHarvexa({server.url("/cut.jpg"), target}), 0);
    EXPECT_EQ(ReadFileBytes(target), "old picture");

    // A good download to the same path must replace the old file: it is kept on failure, not
    // protected from every change.
    server.serve("/new.jpg", kJpegStart + "new picture");
    EXPECT_EQ(RunHarvexa({server.url("/new.jpg"), target}), 0);
    EXPECT_EQ(ReadFileBytes(target), kJpegStart + "new picture");
}

TEST_F(HarvexaTest, TargetPathWithBlanksQuotesAndShellCharactersIsTakenLiterally) {
    server.serve("/a.mp3", kMpegFrameStart + "sound");
    // Spawn uses no shell, so if these characters were interpreted, it would be the program's own
    // doing. The name has no slash and so stays one folder entry.
    const std::string name = "my lesson 'one' \"two\" $(touch pwned); `id` & | > * ?.mp3";
    ASSERT_EQ(RunHarvexa({server.url("/a.mp3"), dir.file(name)}), 0);
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{name});
    EXPECT_EQ(ReadFileBytes(dir.file(name)), kMpegFrameStart + "sound");
}

// A server that lost the file may still answer 200 with an error page or nothing. Such a body
// must not take the name of the lesson's MP3 or picture: the reader would use it from then on.
TEST_F(HarvexaTest, BodyMustBeWhatTheTargetsNameAsksFor) {
    const std::string html = "<!DOCTYPE html>\n<html><body>Moved</body></html>\n";
    // The ending of the target's name picks the check, in either case of letters. The short bodies
    // mark the limit: "ID" and FF D8 are two bytes of a three-byte start and fail, while FF D8 FF
    // alone passes as a JPEG.
    struct Case {
        const char* target;
        std::string body;
        bool ok;
    } cases[] = {
        {"a.mp3", "ID3\x04" + std::string(2000, '\0'), true},
        {"a.mp3", kMpegFrameStart + std::string(2000, 'x'), true},
        {"A.MP3", "ID3\x03", true},
        {"a.mp3", html, false},
        {"a.mp3", "", false},
        {"a.mp3", "ID", false},
        {"a.mp3", "\xFF\xFF\xFF\xFF junk", false},         // frame sync with reserved fields
        {"a.mp3", kJpegStart + std::string(100, 'j'), false},  // a picture is no sound
        {"a-0007.jpg", kJpegStart + std::string(2000, 'j'), true},
        {"a.jpeg", "\xFF\xD8\xFF", true},
        {"a-0007.jpg", html, false},
        {"a-0007.jpg", "", false},
        {"a-0007.jpg", "\xFF\xD8", false},
        {"a-0007.jpg", "\x89PNG\r\n\x1a\n", false},
        // Names the reader never asks for are not judged.
        {"page.txt", html, true},
        {"page.txt", "", true},
    };
    const std::string earlier = "earlier file";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " <- " + c.body.substr(0, 12));
        server.serve("/body", c.body);
        TempDir folder;
        const std::string target = folder.file(c.target);
        // With a file already there, a refusal must leave these bytes, and the accepted empty
        // page.txt must really become empty, which a run that wrote nothing could not pass.
        WriteFileBytes(target, earlier);
        const int code = RunHarvexa({server.url("/body"), target});
        if (c.ok) {
            EXPECT_EQ(code, 0);
            EXPECT_TRUE(ReadFileBytes(target) == c.body);
        } else {
            EXPECT_GT(code, 0);
            EXPECT_EQ(ReadFileBytes(target), earlier);
        }
        // Holds for both outcomes: the target is there, new or old, with no temporary file beside
        // it.
        EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{c.target});
    }
}

TEST_F(HarvexaTest, WrongArgumentsGetUsageAndExitCode) {
    server.serve("/a.mp3", "sound");
    const std::string target = dir.file("a.mp3");
    EXPECT_EQ(RunHarvexa({}), 2);
    EXPECT_EQ(RunHarvexa({server.url("/a.mp3")}), 2);
    EXPECT_EQ(RunHarvexa({server.url("/a.mp3"), target, "extra"}), 2);
    EXPECT_EQ(RunHarvexa({"", target}), 2);
    EXPECT_TRUE(FolderEntries(dir.path()).empty());
    // Wrong arguments must be found before the network is used, so the server has seen no request
    // from the four runs.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HarvexaTest, RefusesNonWebAddressesAndUnwritableFolders) {
    const std::string secret = dir.file("secret.txt");
    WriteFileBytes(secret, "local data");
    EXPECT_GT(RunHarvexa({"file://" + secret, dir.file("copy.mp3")}), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("copy.mp3")));

    // A redirect must not lead to a local file either.
    server.redirect("/to-file", "file://" + secret);
    EXPECT_GT(RunHarvexa({server.url("/to-file"), dir.file("copy.mp3")}), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("copy.mp3")));

    // The body is a valid MP3 start, which leaves the missing folder as the reason for the
    // failure.
    server.serve("/a.mp3", kMpegFrameStart + "sound");
    EXPECT_GT(RunHarvexa({server.url("/a.mp3"), dir.file("no-such-folder/a.mp3")}), 0);
}

// The reader's Cancel kills the program with SIGKILL; no half file may survive that.
TEST_F(HarvexaTest, KilledMidDownloadLeavesNoPartialFile) {
    // 64 pieces of 1024 bytes, 50 ms apart, take about 3.2 seconds, so a signal some 300 ms after
    // the request lands well inside the download.
    server.serveSlowly("/slow.mp3", BinaryBody(64 * 1024), 1024, std::chrono::milliseconds(50));
    for (int sig : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(sig);
        TempDir folder;
        // Requests add up over both rounds. Without the count taken before the start, the second
        // round would see the first one's request and send its signal too early.
        std::size_t before = server.requests().size();
        pid_t pid = Spawn({BinPath("harvexa"), server.url("/slow.mp3"), folder.file("slow.mp3")});
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(WaitFor([&] { return server.requests().size() > before; },
                            std::chrono::seconds(10)));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // some body has arrived
        ASSERT_EQ(kill(pid, sig), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // Death by the signal and a nonzero exit both pass, as a program may catch SIGTERM; only
        // an exit that claims success is wrong.
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // SIGKILL gives the program no chance to clean up, so in that round the folder is empty
        // only if the unfinished data had no name in it.
        EXPECT_TRUE(FolderEntries(folder.path()).empty());
    }
}

}  // namespace
