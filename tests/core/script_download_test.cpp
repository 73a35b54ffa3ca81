#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <thread>
#include <set>

#include "platform/text_file.h"
#include "scripts/script_routine.h"
#include "tests/support/local_http_server.h"
#include "tests/support/test_paths.h"

namespace {

using Lines = std::vector<std::string>;

// A lesson folder with its script URL file, and the answers and messages of one opening.
struct Lesson {
    TempDir dir;
    TempDir ownDir;  // stands for the reader's folder: no converter there unless a test puts one
    std::string base = dir.file("talk");
    ScriptFiles files = ScriptFiles::ForBase(base);
    MessageLog log;
    int questions = 0;
    std::string caption;
    bool answerYes = true;
    ScriptEnvironment env;
    Lines lines{"left from the lesson before"};

    Lesson() {
        env.ownDirectory = [this] { return ownDir.path() + "/"; };
        const char* path = std::getenv("PATH");
        env.converterSearchPath = path ? path : "";
        env.download.connectTimeoutMs = 2000;
        env.download.totalTimeoutMs = 5000;
    }
    void urlFile(const std::string& text) { WriteFileBytes(files.urlFile, text); }
    void open() {
        ScriptQuestion ask = [this](const std::string&, const std::string& c) {
            ++questions;
            caption = c;
            return answerYes;
        };
        LoadScriptLines(base, ask, log.sink(), env, lines);
    }
};

const std::string kUtf8Page =
    "<p>\xe2\x80\x9cHello,\xe2\x80\x9d she said \xe2\x80\x94 it\xe2\x80\x99s late.</p>\n";
// The same page after conversion and the generic filter, as stored (CR LF).
const std::string kCp932Script = "<p>\x81\x67Hello,\x81\x68 she said \x81\x5c it\x81\x66s late.</p>\r\n\r\n";

TEST(ScriptUrlFile, SourceAndUrl) {
    struct Case {
        std::string line;
        std::string routine;  // empty: no source
        std::string url;
    } cases[] = {
        {"[EslScript]=http://h/a  \r\n", "DownloadEslScript", "http://h/a"},
        {"[StdScript]=x [EslScript]=http://h/b\n", "DownloadEslScript", "http://h/b"},
        {"note [VoaScript]=http://h/v\n", "DownloadVoaScript", "http://h/v"},
        {"[Voa2Script]=http://h/v2\n", "DownloadVoa2Script", "http://h/v2"},
        {"[Std3Script]=http://h/%E3?a=1&b=2\t\n", "DownloadStd3Script", "http://h/%E3?a=1&b=2"},
        {"[StorynoryScript]=u", "DownloadStorynoryScript", "u"},
        {"[eslscript]=http://h/a\n", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ScriptSource* s = FindScriptSource(c.line);
        if (c.routine.empty()) {
            EXPECT_EQ(s, nullptr);
            continue;
        }
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->routine, c.routine);
        EXPECT_EQ(ScriptUrlFromLine(c.line, s->key), c.url);
    }
}

TEST(ScriptUrlFile, KindAndOffset) {
    struct Case {
        const char* content;  // nullptr: no file
        int kind, offset;
        std::vector<std::string> messages;
    } cases[] = {
        {"[EslScript]=u\r\n-250\r\n", 1, -250, {}},
        {"[StScript]=u\n  +300ms\n", 2, 300, {}},
        {"[StorynoryScript]=u\nabc\n", 3, 0, {}},
        {"[StdScript]=u\n\n", 0, 0, {}},
        {"[EslScript]=a [StorynoryScript]=b\n10\n", 3, 10, {}},
        {"[Voa2Script]=u", 0, 0, {"could not read offset value, using default"}},
        {"", 0, 0, {"internal error"}},
        {nullptr, 0, 0, {"not exist, url file for script"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content ? c.content : "(no file)");
        TempDir dir;
        if (c.content) WriteFileBytes(dir.file("l-ScriptUrl.txt"), c.content);
        MessageLog log;
        ScriptKindInfo info = ReadScriptKindFile(dir.file("l"), log.sink());
        EXPECT_EQ(info.kind, c.kind);
        EXPECT_EQ(info.offsetMs, c.offset);
        EXPECT_EQ(log.lines, c.messages);
    }
}

TEST(ScriptLoading, EditedFileWinsWithoutAQuestion) {
    for (const char* edited : {"", "one\r\ntwo"}) {
        Lesson lesson;  // no URL file at all
        WriteFileBytes(lesson.files.edited, edited);
        lesson.open();
        EXPECT_EQ(lesson.questions, 0);
        EXPECT_EQ(lesson.lines, std::string(edited).empty() ? Lines{} : Lines({"one\n", "two"}));
        EXPECT_EQ(lesson.log.lines, Lines{"edited script file, exist"});
    }
}

TEST(ScriptLoading, NothingToDownload) {
    struct Case {
        const char* urlFile;
        std::string message;
    } cases[] = {
        {nullptr, "not exist, url file for script"},
        {"", "internal error"},
        {"[VOAScript]=http://127.0.0.1/\n", "not found, url for script"},
    };
    for (const Case& c : cases) {
        Lesson lesson;
        if (c.urlFile) lesson.urlFile(c.urlFile);
        lesson.open();
        EXPECT_EQ(lesson.questions, 0);
        EXPECT_TRUE(lesson.lines.empty());
        EXPECT_EQ(lesson.log.lines, Lines{c.message});
    }
}

TEST(ScriptLoading, DecliningLeavesNoFiles) {
    LocalHttpServer server;
    server.serve("/p", kUtf8Page);
    for (auto key : {"[Std2Script]=", "[Voa2Script]="}) {
        Lesson lesson;
        lesson.answerYes = false;
        lesson.urlFile(std::string(key) + server.url("/p") + "\n");
        lesson.open();
        const bool japanese = std::string(key) == "[Voa2Script]=";
        EXPECT_EQ(lesson.caption, japanese ? "スクリプトのダウンロード" : "script download");
        EXPECT_EQ(lesson.log.lines,
                  Lines{japanese ? "スクリプトをダウンロードしません" : "not download"});
        EXPECT_EQ(FilesIn(lesson.dir.path()), std::set<std::string>{"talk-ScriptUrl.txt"});
        EXPECT_TRUE(lesson.lines.empty());
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(ScriptLoading, DownloadConvertsFiltersAndLoads) {
    LocalHttpServer server;
    server.redirect("/moved", "/page");
    server.serve("/page", kUtf8Page, 200, "text/html; charset=utf-8");
    Lesson lesson;
    lesson.urlFile("[Std2Script]=" + server.url("/moved") + "  \r\n");
    // A page left by an earlier download does not stop the question and is replaced.
    WriteFileBytes(lesson.files.downloaded, "old page");
    lesson.open();
    EXPECT_EQ(lesson.questions, 1);
    EXPECT_EQ(lesson.log.lines, (Lines{"download", "script downloaded"}));
    EXPECT_EQ(ReadFileBytes(lesson.files.edited), kCp932Script);
    EXPECT_EQ(lesson.lines, (Lines{"<p>\x81\x67Hello,\x81\x68 she said \x81\x5c it\x81\x66s late.</p>\n", "\n"}));
    EXPECT_EQ(FilesIn(lesson.dir.path()),
              (std::set<std::string>{"talk-ScriptUrl.txt", "talk-DownloadedScript.txt",
                                     "talk-EditedScript.txt"}));
    // The next opening takes the edited file and asks nothing.
    lesson.log.lines.clear();
    lesson.open();
    EXPECT_EQ(lesson.questions, 1);
    EXPECT_EQ(lesson.log.lines, Lines{"edited script file, exist"});
}

TEST(ScriptLoading, FailedDownloadLeavesNoFiles) {
    LocalHttpServer server;  // no route: 404
    server.serve("/gone", "<p>Not here</p>\n", 410);
    const std::string refused = "http://127.0.0.1:" + std::to_string(RefusedLocalPort()) + "/p";
    struct Case {
        std::string line, message;
    } cases[] = {
        {"[Std2Script]=" + server.url("/missing"), "please check, your network status"},
        {"[EslScript]=" + server.url("/gone"), "please check your network status"},
        {"[StScript]=" + refused, "please chack your network status"},
        {"[Std3Script]=" + refused,
         "スクリプトの取得ができませんでした。ネットワーク環境をご確認ください"},
        // A lesson's URL file cannot make the reader copy a local file.
        {"[VoaScript]=file://" + TestDataPath("scripts/generic_page.html"),
         "please check, your network status"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Lesson lesson;
        lesson.urlFile(c.line + "\n");
        lesson.open();
        EXPECT_EQ(lesson.log.lines.size(), 2u);
        EXPECT_EQ(lesson.log.lines.back(), c.message);
        EXPECT_EQ(FilesIn(lesson.dir.path()), std::set<std::string>{"talk-ScriptUrl.txt"});
        EXPECT_TRUE(lesson.lines.empty());
    }
}

TEST(ScriptLoading, ConverterMissingOrFailing) {
    LocalHttpServer server;
    server.serve("/page", kUtf8Page);
    for (bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "converter beside the reader fails" : "no converter anywhere");
        Lesson lesson;
        if (failing) {
            // Found beside the reader before the one on PATH.
            const std::string fake = lesson.ownDir.file("nkf");
            WriteFileBytes(fake, "#!/bin/sh\nexit 3\n");
            chmod(fake.c_str(), 0755);
        } else {
            lesson.env.converterSearchPath = lesson.ownDir.path();
        }
        lesson.urlFile("[Std2Script]=" + server.url("/page") + "\n");
        lesson.open();
        EXPECT_EQ(lesson.log.lines, (Lines{"download", "not found, nkf.exe",
                                           "not exec, charcode conversion", "script downloaded"}));
        // The unconverted page is still filtered.
        EXPECT_EQ(ReadFileBytes(lesson.files.edited),
                  kUtf8Page.substr(0, kUtf8Page.size() - 1) + "\r\n\r\n");
    }
    // The Japanese routines say it in Japanese; the St pages need no conversion at all.
    Lesson voa2;
    voa2.env.converterSearchPath = "";
    voa2.urlFile("[Voa2Script]=" + server.url("/page") + "\n");
    voa2.open();
    EXPECT_EQ(voa2.log.lines,
              (Lines{"スクリプトをダウンロードします", "文字コード変換のためのnkf.exeがない可能性があります",
                     "文字コードの変換を行わない場合、スクリプトの取り出しに失敗する可能性があります",
                     "スクリプトをダウンロードしました"}));
    Lesson st;
    st.env.converterSearchPath = "";
    st.urlFile("[StScript]=" + server.url("/page") + "\n");
    st.open();
    EXPECT_EQ(st.log.lines, (Lines{"download", "script downloaded"}));
}

// While it lives, no file this process (or a program it starts) writes may grow past `bytes`:
// the disk is full from there on. Writes beyond fail with EFBIG instead of a signal.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedSignal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved{};
    void (*m_savedSignal)(int) = SIG_DFL;
};

// A converter that rewrote the page in place on a full disk cut it short and still ended with
// exit code 0: the edited script was made from a part of the page and loaded from then on.
TEST(ScriptLoading, ConverterOnAFullDiskCannotCutThePage) {
    std::string page, script;
    for (int i = 0; i < 40; ++i) {
        page += kUtf8Page;
        script += kCp932Script;
    }
    LocalHttpServer server;
    server.serve("/page", page);
    Lesson lesson;
    std::optional<std::string> real = FindConverter({"", lesson.env.converterSearchPath});
    ASSERT_TRUE(real);
    // The real converter, with no room for more than 512 bytes in any file it writes.
    const std::string cramped = lesson.ownDir.file("nkf");
    WriteFileBytes(cramped, "#!/bin/sh\ntrap '' XFSZ\nulimit -f 1\nexec '" + *real + "' \"$@\"\n");
    chmod(cramped.c_str(), 0755);
    lesson.urlFile("[Std2Script]=" + server.url("/page") + "\n");
    lesson.open();
    EXPECT_EQ(lesson.log.lines, (Lines{"download", "script downloaded"}));
    const std::string edited = ReadFileBytes(lesson.files.edited);
    EXPECT_EQ(edited.size(), script.size());
    EXPECT_TRUE(edited == script);
}

// A disk that fills up while the page is converted or the edited script written leaves no edited
// script, so the next opening asks again instead of loading a cut-off script without a word.
TEST(ScriptLoading, FullDiskLeavesNoEditedScript) {
    std::string page;
    for (int i = 0; i < 100; ++i) page += "<p>line " + std::to_string(i) + "</p>\n";
    LocalHttpServer server;
    server.serve("/page", page);
    struct Case {
        const char* name;
        const char* converter;  // stands in for the real one when not null
        Lines log;
    } cases[] = {
        // The page fits, the script (CR LF and a blank line after each line) does not.
        {"edited script", nullptr, {"download", "internal error"}},
        // A converter whose output is twice the page: it does not fit, and neither does the
        // script filtered from the unconverted page.
        {"converted page", "#!/bin/sh\nfor f; do :; done\ncat \"$f\" \"$f\"\n",
         {"download", "not found, nkf.exe", "not exec, charcode conversion", "internal error"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lesson lesson;
        if (c.converter) {
            WriteFileBytes(lesson.ownDir.file("nkf"), c.converter);
            chmod(lesson.ownDir.file("nkf").c_str(), 0755);
        }
        lesson.urlFile("[Std2Script]=" + server.url("/page") + "\n");
        {
            FileSizeLimit full(page.size() + 64);
            lesson.open();
        }
        EXPECT_EQ(lesson.log.lines, c.log);
        EXPECT_TRUE(lesson.lines.empty());
        EXPECT_EQ(FilesIn(lesson.dir.path()),
                  (std::set<std::string>{"talk-ScriptUrl.txt", "talk-DownloadedScript.txt"}));
        EXPECT_EQ(ReadFileBytes(lesson.files.downloaded), page);

        lesson.log.lines.clear();
        lesson.open();
        EXPECT_EQ(lesson.questions, 2);
        EXPECT_EQ(lesson.log.lines.back(), "script downloaded");
        EXPECT_TRUE(FileReadable(lesson.files.edited));
    }
}

TEST(ScriptLoading, PlainTextIsCopiedAfterConversion) {
    LocalHttpServer server;
    server.serve("/script.txt", "It\xe2\x80\x99s <b>here</b>.\r\nline 2");
    Lesson lesson;
    lesson.urlFile("[StdScript]=" + server.url("/script.txt") + "\n");
    lesson.open();
    EXPECT_EQ(ReadFileBytes(lesson.files.edited), "It\x81\x66s <b>here</b>.\r\nline 2");
    EXPECT_EQ(lesson.lines, (Lines{"It\x81\x66s <b>here</b>.\n", "line 2"}));
}

TEST(ScriptLoading, OwnFolderUnknown) {
    LocalHttpServer server;
    server.serve("/page", kUtf8Page);
    Lesson lesson;
    lesson.env.ownDirectory = [] { return std::string(); };
    lesson.urlFile("[Std2Script]=" + server.url("/page") + "\n");
    lesson.open();
    EXPECT_EQ(lesson.log.lines, (Lines{"download", "internal error"}));
    EXPECT_FALSE(FileReadable(lesson.files.edited));
    EXPECT_EQ(ReadFileBytes(lesson.files.downloaded), kUtf8Page);
}

TEST(ScriptLoading, LineBufferRightAfterDownloadAndLater) {
    // Right after the download the edited file is read with the routine's own buffer; a later
    // opening reads it with 5000 bytes, so the same text line splits differently.
    struct Case {
        const char* key;
        std::string page;
        std::vector<std::size_t> afterDownload, later;  // sizes of the script lines
    } cases[] = {
        // ESL, 1000 bytes: a 1500-byte text line is two script lines at first, one later.
        {"[EslScript]=", "podcast_table_home\n" + std::string(1500, 'e') + "<br>\nScript by\n",
         {999, 502, 9}, {1501, 9}},
        // St, 2000 bytes.
        {"[StScript]=", "<p class=\"PrinterFriendlyP\">" + std::string(3000, 's') + "<h4>\n",
         {1999, 1006}, {3005}},
        // VOA2, 15000 bytes: one script line at first, two pieces later.
        {"[Voa2Script]=", "Article Goes Here\n" + std::string(6000, 'w') + "<br>\nArticle End\n",
         {6001, 13}, {4999, 1002, 13}},
    };
    LocalHttpServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        server.serve("/page", c.page);
        Lesson lesson;
        lesson.urlFile(std::string(c.key) + server.url("/page") + "\n");
        for (const auto* expected : {&c.afterDownload, &c.later}) {
            lesson.open();
            std::vector<std::size_t> sizes;
            for (const std::string& line : lesson.lines) sizes.push_back(line.size());
            EXPECT_EQ(sizes, *expected);
        }
    }
}

TEST(PageDownload, FailureKeepsTheTargetAndLeavesNoPart) {
    LocalHttpServer server;
    server.serveCutOff("/cut", std::string(10000, 'x'), 3000);
    server.serveSlowly("/slow", std::string(400, 'y'), 100, std::chrono::milliseconds(500));
    server.serve("/ok", "fresh");
    for (const char* path : {"/cut", "/slow", "/missing"}) {
        SCOPED_TRACE(path);
        TempDir dir;
        const std::string target = dir.file("page.txt");
        WriteFileBytes(target, "earlier page");
        PageDownloadOptions options;
        options.totalTimeoutMs = 800;
        std::string error;
        EXPECT_FALSE(DownloadPage(server.url(path), target, options, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(ReadFileBytes(target), "earlier page");
        EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{"page.txt"});
    }
    TempDir dir;
    EXPECT_TRUE(DownloadPage(server.url("/ok"), dir.file("page.txt")));
    EXPECT_EQ(ReadFileBytes(dir.file("page.txt")), "fresh");
    struct stat st {};
    ASSERT_EQ(stat(dir.file("page.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);  // not the temporary file's private mode
}

// A server that accepts and never answers is given up on after the stall time, and a download
// can be cancelled from another thread; neither leaves a file. A server that is slow but keeps
// sending is not a stalled one.
TEST(PageDownload, StalledOrCancelledDownloadsEndWithoutFiles) {
    const std::string silent = "http://127.0.0.1:" + std::to_string(SilentLocalPort()) + "/page";
    LocalHttpServer server;
    server.serveSlowly("/slow", std::string(4, 's'), 1, std::chrono::milliseconds(700));
    std::atomic<bool> cancel{false};
    struct Case {
        const char* name;
        std::string url;
        long stallMs;
        bool cancel, ok;
        std::string error;
    } cases[] = {
        {"silent server", silent, 1000, false, false, "nothing arrived for 1000 ms"},
        {"cancelled", silent, 60000, true, false, "cancelled"},
        {"slow but steady", server.url("/slow"), 1500, false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        PageDownloadOptions options;
        options.totalTimeoutMs = 60000;
        options.stallTimeoutMs = c.stallMs;
        options.cancel = &cancel;
        cancel = false;
        std::thread canceller;
        if (c.cancel)
            canceller = std::thread([&cancel] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                cancel = true;
            });
        std::string error;
        EXPECT_EQ(DownloadPage(c.url, dir.file("page.txt"), options, &error), c.ok);
        if (canceller.joinable()) canceller.join();
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(FilesIn(dir.path()), c.ok ? std::set<std::string>{"page.txt"} : std::set<std::string>{});
    }
}

}  // namespace
