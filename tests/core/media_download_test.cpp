/*
 * Checks how download names, addresses and program folders are built from a base path, how a URL
 * is taken out of a small tagged text file, and which message belongs to each outcome of killing a
 * process. The name and message tests compare plain return values. The URL test writes one file
 * again and again into a temporary folder and looks at both the result code and the output string.
 */
#include <gtest/gtest.h>

#include <string>

#include "download/media_download.h"
#include "tests/support/test_paths.h"

TEST(MediaDownloadNames, LocalAndRemoteNamesOfMedia) {
    EXPECT_EQ(Mp3Path("/l/story"), "/l/story.mp3");
    // The number is padded with zeros to four digits but not cut to them: 7 gives 0007, while
    // 12345 keeps its five digits.
    EXPECT_EQ(PicturePath("/l/story", 7), "/l/story-0007.jpg");
    EXPECT_EQ(PicturePath("/l/story", 0), "/l/story-0000.jpg");
    EXPECT_EQ(PicturePath("/l/story", 12345), "/l/story-12345.jpg");
    EXPECT_EQ(PictureUrl("http://h/img/story", 7), "http://h/img/story-0007.jpg");
    EXPECT_EQ(Mp3UrlFilePath("/l/story"), "/l/story-Mp3Url.txt");
    EXPECT_EQ(ImgUrlFilePath("/l/story"), "/l/story-ImgUrl.txt");
    EXPECT_EQ(DownloadProgramPath("/opt/varnel/"), "/opt/varnel/harvexa");
    EXPECT_EQ(DownloadProgramPath("/opt/varnel"), "/opt/varnel/harvexa");
    using Folders = std::vector<std::string>;
    // The second folder hangs off the parent of the first, so /usr/bin/ leads to /usr/libexec. For
    // /bin/ the parent is the root, and the result must not start with two slashes.
    EXPECT_EQ(DownloadProgramFolders("/usr/bin/"), (Folders{"/usr/bin/", "/usr/libexec/varnel-reader/"}));
    EXPECT_EQ(DownloadProgramFolders("/opt/v/bin"), (Folders{"/opt/v/bin/", "/opt/v/libexec/varnel-reader/"}));
    EXPECT_EQ(DownloadProgramFolders("/bin/"), (Folders{"/bin/", "/libexec/varnel-reader/"}));
}

TEST(MediaDownloadUrlFile, FirstLineAfterTheTagTrimmedAtTheRight) {
    const std::string longUrl = "http://h/" + std::string(1100, 'a');
    struct Case {
        const char* name;
        std::string content;
        const char* tag;
        UrlFileResult result;
        std::string url;
    } cases[] = {
        {"plain", "[Mp3]=http://h/a.mp3", kMp3UrlTag, UrlFileResult::Ok, "http://h/a.mp3"},
        {"text before the tag, CR LF and blanks", "mp3 of the week [Mp3]=http://h/a b.mp3 \t\r\n",
         kMp3UrlTag, UrlFileResult::Ok, "http://h/a b.mp3"},
        {"only the first line counts", "[Img]=http://h/img/s\n[Img]=http://other/\n", kImgUrlTag,
         UrlFileResult::Ok, "http://h/img/s"},
        {"tag on the second line only", "header\n[Mp3]=http://h/a.mp3\n", kMp3UrlTag,
         UrlFileResult::NoTag, ""},
        {"other kind's tag", "[Img]=http://h/img/s\n", kMp3UrlTag, UrlFileResult::NoTag, ""},
        {"empty file", "", kMp3UrlTag, UrlFileResult::Empty, ""},
        {"empty value", "[Mp3]=  \r\n", kMp3UrlTag, UrlFileResult::Ok, ""},
        // The line is read through a 1000-byte buffer: 999 bytes of it, 993 after the tag.
        {"long line is cut", "[Mp3]=" + longUrl + "\n", kMp3UrlTag, UrlFileResult::Ok,
         longUrl.substr(0, 993)},
        {"tag beyond the first 999 bytes", std::string(995, 'x') + "[Mp3]=http://h/a.mp3\n",
         kMp3UrlTag, UrlFileResult::NoTag, ""},
    };
    // In the last row 995 filler characters leave room for four more within the 999 bytes, so only
    // "[Mp3" is seen and the tag does not match.
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(dir.file("u.txt"), c.content);
        // A url that is filled beforehand shows that it is overwritten on Ok, even by an empty
        // value, and keeps its old text on NoTag and Empty.
        std::string url = "untouched";
        EXPECT_EQ(ReadUrlFile(dir.file("u.txt"), c.tag, url), c.result);
        EXPECT_EQ(url, c.result == UrlFileResult::Ok ? c.url : "untouched");
    }
    std::string url;
    EXPECT_EQ(ReadUrlFile(dir.file("missing.txt"), kMp3UrlTag, url), UrlFileResult::NotOpened);
}

TEST(MediaDownloadKill, MessagePerOutcome) {
    EXPECT_EQ(KillMessage(KillOutcome::Killed), "Process killed with wxSIGKILL.\n");
    const std::string prefix = "Failed to kill process with wxSIGKILL errorcode = ";
    EXPECT_EQ(KillMessage(KillOutcome::BadSignal), prefix + "signal not supported\n");
    EXPECT_EQ(KillMessage(KillOutcome::AccessDenied), prefix + "permission denied\n");
    EXPECT_EQ(KillMessage(KillOutcome::NoProcess), prefix + "no such process\n");
    EXPECT_EQ(KillMessage(KillOutcome::Error), prefix + "unspecified error\n");
}
