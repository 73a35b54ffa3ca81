// The bundled lesson is what a new user opens first; these are the properties the reader relies on
// when it opens it, checked on the committed files themselves.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/test_paths.h"

namespace {

const std::string kBase = SourcePath("samples/morning-walk");

// Every line of a companion file ends in CR LF, the last one included.
bool AllLinesEndCrLf(const std::string& bytes) {
    if (bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\r\n") != 0) return false;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) return false;
        if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) return false;
    }
    return true;
}

// Width and height from the JPEG frame header; false when there is none.
bool JpegSize(const std::string& data, int* width, int* height) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(data[i]); };
    if (data.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return false;
    size_t i = 2;
    while (i + 9 < data.size() && byte(i) == 0xFF) {
        const unsigned marker = byte(i + 1);
        const size_t length = byte(i + 2) * 256u + byte(i + 3);
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                           marker != 0xCC;
        if (frame) {
            *height = byte(i + 5) * 256 + byte(i + 6);
            *width = byte(i + 7) * 256 + byte(i + 8);
            return true;
        }
        i += 2 + length;
    }
    return false;
}

int LeadingNumber(const std::string& text) {
    int value = -1;
    return std::sscanf(text.c_str(), "%d", &value) == 1 ? value : -1;
}

}  // namespace

TEST(SampleLesson, CompanionFilesArePresentWithCrLfLines) {
    const std::string mp3 = ReadFileBytes(kBase + ".mp3");
    ASSERT_GT(mp3.size(), 10000u);
    const bool tagged = mp3.compare(0, 3, "ID3") == 0;
    const bool frame = static_cast<unsigned char>(mp3[0]) == 0xFF &&
                       (static_cast<unsigned char>(mp3[1]) & 0xE0) == 0xE0;
    EXPECT_TRUE(tagged || frame) << "the recording is not an MP3";

    for (const char* suffix : {".wmo", "-EditedScript.txt", "-ScriptUrl.txt", "-Mp3Url.txt",
                               "-ImgUrl.txt", "-bookmark.txt"}) {
        const std::string bytes = ReadFileBytes(kBase + suffix);
        EXPECT_TRUE(AllLinesEndCrLf(bytes)) << suffix;
    }
    EXPECT_EQ(ReadFileBytes(kBase + ".wmo").compare(0, 4, "Ver."), 0);
    // An import file of the same stem would be read in place of a missing memo list.
    EXPECT_FALSE(std::filesystem::exists(kBase + ".txt"));
}

TEST(SampleLesson, OnePictureWithinTheCanvasPerMemo) {
    const std::string memoList = ReadFileBytes(kBase + ".wmo");
    const size_t countLine = memoList.find("\r\n") + 2;
    const int memos = LeadingNumber(memoList.substr(countLine));
    ASSERT_GE(memos, 6);

    for (int n = 0; n < memos; ++n) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, "-%04d.jpg", n);
        int width = 0, height = 0;
        ASSERT_TRUE(JpegSize(ReadFileBytes(kBase + suffix), &width, &height)) << suffix;
        EXPECT_GT(width, 0);
        EXPECT_GT(height, 0);
        EXPECT_LE(width, 600) << suffix;
        EXPECT_LE(height, 300) << suffix;
    }
    char extra[16];
    std::snprintf(extra, sizeof extra, "-%04d.jpg", memos);
    EXPECT_FALSE(std::filesystem::exists(kBase + extra)) << "more pictures than memos";

    const int bookmark = LeadingNumber(ReadFileBytes(kBase + "-bookmark.txt"));
    EXPECT_GE(bookmark, 0);
    EXPECT_LT(bookmark, memos);
}
