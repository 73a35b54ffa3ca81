#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/config.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "settings/settings_config.h"
#include "tests/gui/frame_fixture.h"
#include "tests/support/sample_lesson.h"
#include "tests/support/test_paths.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

int Count(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0) ++n;
    return n;
}

// The reader's window on a settings file of the test's own, started as the program starts it.
class SettingsTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        path = home.file(".config/varnel-reader.conf");
        fs::create_directories(home.file(".config"));
    }
    void TearDown() override {
        FrameTest::TearDown();
        if (previous) delete wxConfigBase::Set(previous);
    }

    void Restart() {
        FrameTest::TearDown();
        auto* settings = new SettingsConfig(path);
        wxConfigBase* replaced = wxConfigBase::Set(settings);
        if (previous) delete replaced;
        else previous = replaced;
        FrameTest::SetUp();
        settings->ReportTo(frame->LogSink());
    }

    // A choice in the Speed menu.
    void Choose(int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        frame->ProcessWindowEvent(event);
    }

    TempDir home;
    std::string path;
    wxConfigBase* previous = nullptr;
};

// A damaged line keeps its setting's default, the good ones count, and the damage is said once.
TEST_F(SettingsTest, DamagedSettingsAreSaidOnceAndTheDefaultsApply) {
    WriteFileBytes(path, "[Playback]\nSpeed=80\n=5\n\x8F\xFF\nDrillRepeats=3\n");
    Restart();
    EXPECT_EQ(frame->m_pace.SpeedPercent(), 80);
    EXPECT_EQ(frame->m_pace.DrillRepeats(), 3);
    EXPECT_EQ(Log(), std::vector<std::string>{"damaged settings ignored, the defaults apply: 2 lines of " + path});

    // What changes is kept, and a new start reads it.
    Choose(ID_SPEED_FIRST + 3);  // 70 %
    EXPECT_EQ(ReadFileBytes(path), "[Playback]\nSpeed=70\nDrillRepeats=3\n");
    Restart();
    EXPECT_EQ(frame->m_pace.SpeedPercent(), 70);
    EXPECT_TRUE(Log().empty());
}

// A folder where the file should be: said when read, and the first failed write is said once.
TEST_F(SettingsTest, AFailedWriteIsSaidOnce) {
    fs::create_directory(path);
    Restart();
    EXPECT_EQ(Log(), std::vector<std::string>{"settings ignored, the defaults apply: " + path + " is not a regular file"});
    ClearLog();
    Choose(ID_SPEED_FIRST + 2);  // 80 %
    Choose(ID_DRILL_FIRST + 1);  // two plays
    Choose(ID_SPEED_FIRST + 1);  // 90 %
    EXPECT_EQ(Log(), std::vector<std::string>{"settings not saved: cannot write " + path + ": Is a directory"});
    EXPECT_EQ(frame->m_pace.SpeedPercent(), 90);
}

// The reader itself, started by a user whose settings are damaged or cannot be written: it
// starts without a modal box (a toolkit assertion, "couldn't be created") standing in its way,
// says what is wrong once in its log, and a termination signal ends it cleanly.
class ReaderProgram {
public:
    ReaderProgram(const std::string& home, const std::vector<std::string>& arguments) : m_log(home + "/reader.log") {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_CONFIG_HOME=", 0) != 0) env.push_back(entry);
        }
        env.push_back("HOME=" + home);
        env.push_back("SDL_AUDIODRIVER=dummy");
        std::vector<std::string> args{BinPath("varnel-reader")};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv, envp;
        for (std::string& a : args) argv.push_back(a.data());
        for (std::string& e : env) envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ReaderProgram() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    std::vector<std::string> Log() const {
        std::vector<std::string> lines;
        std::ifstream in(m_log);
        for (std::string line; std::getline(in, line);) {
            const std::size_t stamp = line.find(": ");
            lines.push_back(stamp == std::string::npos ? line : line.substr(stamp + 2));
        }
        return lines;
    }
    std::string LogText() const { return ReadFileBytes(m_log); }

    // Waits for a log line starting with `prefix` while the reader runs.
    bool WaitFor(const std::string& prefix) {
        for (int i = 0; i < 600 && m_pid > 0; ++i) {
            if (Count(Log(), prefix) > 0) return true;
            if (::waitpid(m_pid, &m_status, WNOHANG) == m_pid) m_pid = -1;
            else ::usleep(50 * 1000);
        }
        return false;
    }

    // Sends `signal` and gives the wait status; -1 when the reader did not end in 30 s.
    int End(int signal) {
        if (m_pid <= 0) return m_status;
        ::kill(m_pid, signal);
        for (int i = 0; i < 600; ++i) {
            if (::waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
                m_pid = -1;
                return m_status;
            }
            ::usleep(50 * 1000);
        }
        return -1;
    }

private:
    std::string m_log;
    pid_t m_pid = -1;
    int m_status = -1;
};

bool ExitedCleanly(int status) { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

TEST(SettingsOfTheReader, DamagedOrUnwritableSettingsNeitherStopNorCrashIt) {
    struct Case {
        const char* name;
        std::string settings;  // the file's bytes; "<dir>": a folder at its path; "<file>": ~/.config is a file
        bool withLesson;
        std::string said;
    };
    const Case cases[] = {
        {"a key without a name", "[Playback]\n=5\n", false, "damaged settings ignored, the defaults apply: 1 line of "},
        {"random bytes", "\x8F\x01=\x9A[\xFF]\n\x00\x00\n]]==[\n\x7F\x80"s, false, "damaged settings ignored"},
        {"a file at ~/.config", "<file>", false, "settings ignored, the defaults apply: cannot read "},
        // Opening a lesson puts it on the recent list, which is then written.
        {"a folder at the file's path", "<dir>", true, "settings not saved: cannot write "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        const std::string config = home.file(".config");
        if (c.settings == "<file>") {
            WriteFileBytes(config, "");
        } else if (c.settings == "<dir>") {
            fs::create_directories(config + "/varnel-reader.conf");
        } else {
            fs::create_directories(config);
            WriteFileBytes(config + "/varnel-reader.conf", c.settings);
        }
        std::vector<std::string> arguments;
        if (c.withLesson) {
            fs::create_directory(home.file("lesson"));
            arguments.push_back(CopySampleLesson(home.file("lesson")) + ".wmo");
        }
        ReaderProgram reader(home.path(), arguments);
        EXPECT_TRUE(reader.WaitFor(c.said)) << reader.LogText();
        if (c.withLesson) {
            EXPECT_TRUE(reader.WaitFor("bookmark loaded.")) << reader.LogText();
        }
        const int status = reader.End(SIGTERM);
        EXPECT_TRUE(ExitedCleanly(status)) << "wait status " << status << "\n" << reader.LogText();
        EXPECT_EQ(Count(reader.Log(), c.said), 1) << reader.LogText();
    }
}

}  // namespace
