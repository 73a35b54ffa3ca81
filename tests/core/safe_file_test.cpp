#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lesson/lesson_maker.h"
#include "memo/memo_file.h"
#include "platform/file_syncer.h"
#include "platform/safe_file.h"
#include "scripts/page_download.h"
#include "tests/support/local_http_server.h"
#include "tests/support/test_paths.h"
#include "voiceprint/voiceprint.h"

// The calls that decide whether a written file survives a power cut, seen as they happen. The
// core library is linked into this program, so these definitions stand in for the C library's;
// they pass every call on and only take notes while a test asks for them.
namespace {
std::atomic<bool> g_recording{false};
// A slow disk, for writers that leave the syncs to another thread: without waiting for them,
// their files take their names before the syncs end.
std::atomic<int> g_syncMilliseconds{0};
std::mutex g_eventsMutex;
std::vector<std::pair<std::string, std::string>> g_events;  // what, path ("from\nto" for moves)

template <typename F>
F Real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

std::string PathOfFd(int fd) {
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

void Note(const char* what, const std::string& path) {
    if (!g_recording) return;
    std::lock_guard<std::mutex> lock(g_eventsMutex);
    g_events.emplace_back(what, path);
}

std::string Canonical(const std::string& path) {
    return std::filesystem::weakly_canonical(std::filesystem::absolute(path)).string();
}
}  // namespace

extern "C" int fsync(int fd) {
    static const auto real = Real<int (*)(int)>("fsync");
    if (g_recording) Note("sync", PathOfFd(fd));
    return real(fd);
}
extern "C" int fdatasync(int fd) {
    static const auto real = Real<int (*)(int)>("fdatasync");
    const int rc = real(fd);
    if (g_recording) {
        std::this_thread::sleep_for(std::chrono::milliseconds(g_syncMilliseconds.load()));
        Note("sync", PathOfFd(fd));
    }
    return rc;
}
// A sync of a whole file system: every file written before it is on the disk.
extern "C" int syncfs(int fd) {
    static const auto real = Real<int (*)(int)>("syncfs");
    const int rc = real(fd);
    if (g_recording) {
        std::this_thread::sleep_for(std::chrono::milliseconds(g_syncMilliseconds.load()));
        Note("sync", "*");
    }
    return rc;
}
// A close that reports a failed write (as over NFS, where it waits for the server), for the one
// descriptor a test names; the descriptor is closed all the same.
std::atomic<int> g_failClose{-1};
extern "C" int close(int fd) {
    static const auto real = Real<int (*)(int)>("close");
    const int rc = real(fd);
    int named = fd;
    if (rc == 0 && fd >= 0 && g_failClose.compare_exchange_strong(named, -1)) {
        errno = EIO;
        return -1;
    }
    return rc;
}
extern "C" int rename(const char* from, const char* to) {
    static const auto real = Real<int (*)(const char*, const char*)>("rename");
    const int rc = real(from, to);
    if (rc == 0 && g_recording) Note("move", Canonical(FolderOf(from)) + "/" + std::filesystem::path(from).filename().string() + "\n" + Canonical(to));
    return rc;
}
extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    static const auto real = Real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    const int rc = real(fromDir, from, toDir, to, flags);
    if (rc == 0 && g_recording) Note("move", Canonical(FolderOf(from)) + "/" + std::filesystem::path(from).filename().string() + "\n" + Canonical(to));
    return rc;
}
extern "C" int link(const char* from, const char* to) {
    static const auto real = Real<int (*)(const char*, const char*)>("link");
    const int rc = real(from, to);
    if (rc == 0 && g_recording) Note("move", Canonical(FolderOf(from)) + "/" + std::filesystem::path(from).filename().string() + "\n" + Canonical(to));
    return rc;
}

namespace {

class SyncLog {
public:
    SyncLog() {
        std::lock_guard<std::mutex> lock(g_eventsMutex);
        g_events.clear();
        g_recording = true;
    }
    ~SyncLog() { g_recording = false; }

    // Empty when `file` reached its name only after its data was synced (under the name it was
    // written at), and its folder was synced after that; otherwise what is missing.
    std::string Check(const std::string& file) const {
        std::lock_guard<std::mutex> lock(g_eventsMutex);
        const std::string target = Canonical(file);
        size_t placed = g_events.size();
        std::string from;
        for (size_t i = 0; i < g_events.size(); ++i) {
            const auto& [what, path] = g_events[i];
            if (what == "move" && path.substr(path.find('\n') + 1) == target) {
                placed = i;
                from = path.substr(0, path.find('\n'));
            }
        }
        if (placed == g_events.size()) return target + " never took its name through a rename or link";
        bool dataSynced = false, folderSynced = false;
        for (size_t i = 0; i < g_events.size(); ++i) {
            if (g_events[i].first != "sync") continue;
            if (i < placed && (g_events[i].second == from || g_events[i].second == "*")) dataSynced = true;
            if (i > placed && g_events[i].second == Canonical(FolderOf(target))) folderSynced = true;
        }
        if (!dataSynced) return target + ": its data was not synced before it took its name";
        if (!folderSynced) return target + ": its folder was not synced after it took its name";
        return {};
    }
};

// Every writer of a lesson's files: after a power cut a name either is missing or stands for the
// whole file.
TEST(SafeFile, EveryLessonWriterSyncsTheFileAndThenItsFolder) {
    TempDir dir;
    {
        SCOPED_TRACE("memo list save");
        MemoLists lists;
        ASSERT_EQ(ParseMemoList(ReadFileBytes(TestDataPath("memo/two_memos.wmo")), lists), MemoFileParse::Ok);
        SyncLog log;
        ASSERT_TRUE(SaveMemoListFile(dir.file("talk.mp3"), lists.params, lists.priorities, lists.groups,
                                     [](const std::string&) {}));
        EXPECT_EQ(log.Check(dir.file("talk.wmo")), "");
    }
    {
        SCOPED_TRACE("voiceprint picture");
        VoiceprintPainter painter;
        const std::vector<float> samples(44100, 0.1f);
        const VoiceprintPicture picture = painter.Paint(samples.data(), samples.size(), 44100);
        SyncLog log;
        std::string error;
        ASSERT_TRUE(WriteVoiceprintJpeg(picture, dir.file("talk-0000.jpg"), &error)) << error;
        EXPECT_EQ(log.Check(dir.file("talk-0000.jpg")), "");
    }
    {
        SCOPED_TRACE("downloaded script");
        LocalHttpServer server;
        server.serve("/script", "the script\n");
        SyncLog log;
        ASSERT_TRUE(DownloadPage(server.url("/script"), dir.file("talk-DownloadedScript.txt")));
        EXPECT_EQ(log.Check(dir.file("talk-DownloadedScript.txt")), "");
    }
    {
        SCOPED_TRACE("lesson maker");
        LessonOptions options;
        options.recording = SourcePath("samples/morning-walk.mp3");
        options.outDir = dir.file("made");
        std::atomic<bool> cancel{false};
        SyncLog log;
        g_syncMilliseconds = 20;
        const LessonResult made = MakeLesson(options, nullptr, cancel);
        g_syncMilliseconds = 0;
        ASSERT_TRUE(made.ok) << made.error;
        for (const std::string& name : FilesIn(options.outDir)) {
            SCOPED_TRACE(name);
            EXPECT_EQ(log.Check(options.outDir + "/" + name), "");
        }
    }
}

// The syncer owns what it is given: every descriptor is closed once synced, and the first file
// whose write could not be waited for is the one named (a pipe has no data to write out).
TEST(FileSyncer, ClosesEveryFileAndNamesTheFirstThatFailed) {
    TempDir dir;
    auto openFiles = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
    };
    const auto before = openFiles();
    int pipeA[2], pipeB[2];
    ASSERT_EQ(pipe(pipeA), 0);
    ASSERT_EQ(pipe(pipeB), 0);
    {
        FileSyncer syncer(2);  // room for two: the rest wait their turn in Add
        for (int i = 0; i < 4; ++i) {
            const int fd = open(dir.file("f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(write(fd, "data", 4), 4);
            syncer.Add(fd, "f" + std::to_string(i));
        }
        std::string name;
        int error = 0;
        EXPECT_TRUE(syncer.Wait(name, error));
        syncer.Add(pipeA[0], "first pipe");
        syncer.Add(pipeB[0], "second pipe");
        EXPECT_FALSE(syncer.Wait(name, error));
        EXPECT_EQ(name, "first pipe");
        EXPECT_EQ(error, ESPIPE);
    }
    close(pipeA[1]);
    close(pipeB[1]);
    EXPECT_EQ(openFiles(), before);
}

// A file whose close fails is named like one whose write does, and Wait does not say all is
// well before the close has come back: the first file is closed on the syncer's thread, the
// last by Wait.
TEST(FileSyncer, NamesTheFileWhoseCloseFailed) {
    TempDir dir;
    for (int failing : {0, 2}) {
        SCOPED_TRACE(failing);
        FileSyncer syncer;
        for (int i = 0; i < 3; ++i) {
            const int fd = open(dir.file("f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(write(fd, "data", 4), 4);
            if (i == failing) g_failClose = fd;
            syncer.Add(fd, "f" + std::to_string(i));
        }
        std::string name;
        int error = 0;
        EXPECT_FALSE(syncer.Wait(name, error));
        EXPECT_EQ(name, "f" + std::to_string(failing));
        EXPECT_EQ(error, EIO);
        g_failClose = -1;
    }
}

// What each option promises, against what may already lie at the target.
TEST(SafeFile, ReplacesOnlyWhenAskedAndKeepsOwnerAndModeWhenAsked) {
    TempDir dir;
    const std::string target = dir.file("list.wmo");
    const struct {
        const char* name;
        void (*place)(const std::string& target);
        bool replace, keep;
        bool committed;
        mode_t mode;  // of the target afterwards; 0: not a regular file's
    } cases[] = {
        {"new file", [](const std::string&) {}, false, false, true, 0644},
        {"file replaced", [](const std::string& t) { WriteFileBytes(t, "old"); ::chmod(t.c_str(), 0600); }, true, false,
         true, 0644},
        {"file replaced, mode kept", [](const std::string& t) { WriteFileBytes(t, "old"); ::chmod(t.c_str(), 0600); },
         true, true, true, 0600},
        {"file kept", [](const std::string& t) { WriteFileBytes(t, "old"); }, false, false, false, 0644},
        {"link kept", [](const std::string& t) { ::symlink("elsewhere", t.c_str()); }, false, false, false, 0},
        {"folder kept", [](const std::string& t) { ::mkdir(t.c_str(), 0755); }, false, false, false, 0},
    };
    const mode_t mask = ::umask(022);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(target);
        c.place(target);
        SafeFileOptions options;
        options.replace = c.replace;
        options.keepOwnerAndMode = c.keep;
        {
            SafeFile file(target, options);
            ASSERT_TRUE(file.isOpen());
            EXPECT_TRUE(file.write("new"));
            EXPECT_EQ(file.commit(), c.committed);
            EXPECT_EQ(file.error(), c.committed ? 0 : EEXIST);
        }
        // Nothing but the target, whatever happened.
        EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{"list.wmo"});
        struct stat st {};
        ASSERT_EQ(::lstat(target.c_str(), &st), 0);
        if (c.mode != 0) {
            EXPECT_EQ(st.st_mode & 07777, c.mode);
            EXPECT_EQ(ReadFileBytes(target), c.committed ? "new" : "old");
        } else {
            EXPECT_FALSE(S_ISREG(st.st_mode));
        }
    }
    ::umask(mask);
}

// A killed writer's temporary file is removed at the next download into its folder, unless it
// is locked (a writer still at work) or newer than this process (one that may still be).
TEST(SafeFile, LeftoversOfKilledWritersGoAtTheNextDownload) {
    TempDir dir;
    const timespec old[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    auto leftover = [&](const std::string& name, bool backdate) {
        WriteFileBytes(dir.file(name), "half a page");
        if (backdate) ::utimensat(AT_FDCWD, dir.file(name).c_str(), old, AT_SYMLINK_NOFOLLOW);
    };
    leftover("talk-DownloadedScript.txt.part-Ab12Cd", true);    // a reader killed before this change
    leftover(".talk-DownloadedScript.txt.part-xY9zQ0", true);   // a SafeFile's
    leftover(".talk.wmo.part-Zz0099", true);                    // a memo list save's
    leftover(".talk.wmo.part-Lock12", true);                    // still being written
    leftover(".talk-0001.jpg.part-New123", false);              // written after this process started
    leftover("notes.part-one", true);                           // not our naming
    ::symlink(dir.file("notes.part-one").c_str(), dir.file(".link.part-Sym123").c_str());
    const int held = ::open(dir.file(".talk.wmo.part-Lock12").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    LocalHttpServer server;
    server.serve("/script", "the script\n");
    ASSERT_TRUE(DownloadPage(server.url("/script"), dir.file("talk-DownloadedScript.txt")));
    ::close(held);
    EXPECT_EQ(FilesIn(dir.path()), (std::set<std::string>{"talk-DownloadedScript.txt", ".talk.wmo.part-Lock12",
                                                          ".talk-0001.jpg.part-New123", "notes.part-one",
                                                          ".link.part-Sym123"}));
}

}  // namespace
