/*
 * Checks that a picture's width and height are read from the leading bytes of JPEG, PNG, GIF and
 * BMP files, and that nothing is returned when those bytes do not settle the size. Small helpers
 * assemble the byte strings, which are written to a file and read back. That file is named p.jpg
 * for every format, so the format has to be recognised by content.
 */
#include <gtest/gtest.h>

#include "canvas/picture_header.h"
#include "tests/support/test_paths.h"

namespace {

std::string BigEndian16(int v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
// The cast to unsigned makes negative values come out in two's complement: -20000 becomes E0 B1 FF
// FF, as the top-down BMP row needs.
std::string LittleEndian32(long v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>((static_cast<unsigned long>(v) >> (8 * i)) & 0xFF);
    return s;
}
// A marker segment: FF, the marker, the length (which counts itself) and the payload.
std::string Segment(int marker, const std::string& payload) {
    // A payload of 14 bytes gets the length 16. The field ends at 65535, so the row with 100 KiB
    // of data needs two segments.
    return std::string("\xFF") + static_cast<char>(marker) + BigEndian16(static_cast<int>(payload.size()) + 2) +
           payload;
}
std::string Frame(int marker, int width, int height) {
    // Height comes before width in a JPEG frame. The 9 filler bytes stand for three components of
    // three bytes each.
    return Segment(marker, "\x08" + BigEndian16(height) + BigEndian16(width) + "\x03" + std::string(9, '\x11'));
}
const std::string kSoi = "\xFF\xD8";
// The explicit length 14 is needed because the text contains zero bytes, which would otherwise end
// it early.
const std::string kJfif = Segment(0xE0, std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14));

// The cut at 26 bytes leaves 2 for the start, 18 for the JFIF segment and 6 of the frame, so only
// the first height byte remains. A scan ahead of the frame ends the search, even though a 9 by 9
// frame follows.
TEST(PictureHeader, SizeAnnouncedBeforeAnyDecoding) {
    struct Case {
        const char* name;
        std::string bytes;
        long width, height;  // 0: not known
    } cases[] = {
        {"baseline JPEG", kSoi + kJfif + Frame(0xC0, 600, 300) + Segment(0xDA, "x"), 600, 300},
        {"huge JPEG", kSoi + kJfif + Frame(0xC0, 20000, 20000), 20000, 20000},
        {"progressive JPEG behind tables, a comment and fill bytes",
         kSoi + Segment(0xDB, std::string(65, 'q')) + Segment(0xFE, "made by hand") + "\xFF\xFF" +
             Segment(0xC4, std::string(30, 'h')) + Frame(0xC2, 601, 299),
         601, 299},
        {"JPEG behind 100 KiB of application data",
         kSoi + Segment(0xE1, std::string(60000, 'e')) + Segment(0xE2, std::string(60000, 'i')) +
             Frame(0xC1, 4000, 3000),
         4000, 3000},
        {"JPEG scan before any frame", kSoi + kJfif + Segment(0xDA, "x") + Frame(0xC0, 9, 9), 0, 0},
        {"JPEG cut inside the frame header", (kSoi + kJfif + Frame(0xC0, 600, 300)).substr(0, 26), 0, 0},
        {"JPEG with its height left to a later marker", kSoi + Frame(0xC0, 600, 0), 0, 0},
        {"JPEG with garbage between segments", kSoi + kJfif + "garbage" + Frame(0xC0, 9, 9), 0, 0},
        {"PNG", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + std::string("\0\0\x4e\x20", 4) + std::string("\0\0\0\x01", 4),
         20000, 1},
        {"GIF", std::string("GIF89a\x58\x02\x2c\x01", 10), 600, 300},
        {"BMP stored top-down", "BM" + std::string(12, '\0') + LittleEndian32(40) + LittleEndian32(20000) +
                                    LittleEndian32(-20000),
         20000, 20000},
        {"OS/2 BMP", "BM" + std::string(12, '\0') + LittleEndian32(12) + std::string("\x58\x02\x2c\x01", 4) +
                         std::string(4, '\0'),
         600, 300},
        {"an error page", "<html><body>Not found</body></html>", 0, 0},
        {"empty", "", 0, 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(dir.file("p.jpg"), c.bytes);
        std::optional<PictureSize> size = ReadPictureHeaderSize(dir.file("p.jpg"));
        // A width of 0 marks rows that must give no size at all, not a size of 0 by 0.
        if (c.width == 0) {
            EXPECT_FALSE(size);
        } else {
            ASSERT_TRUE(size);
            EXPECT_EQ(size->width, c.width);
            EXPECT_EQ(size->height, c.height);
        }
    }
    EXPECT_FALSE(ReadPictureHeaderSize(dir.file("missing.jpg")));
    // The sample lesson's own pictures.
    std::optional<PictureSize> sample = ReadPictureHeaderSize(SourcePath("samples/morning-walk-0000.jpg"));
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->width, 600);
    EXPECT_EQ(sample->height, 300);
}

}  // namespace
