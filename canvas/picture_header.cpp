#include "canvas/picture_header.h"

#include <cstdint>
#include <cstdio>
#include <memory>

#include "platform/regular_file.h"

namespace {

std::uint32_t Byte(const std::string& b, std::size_t i) { return static_cast<unsigned char>(b[i]); }
std::uint32_t BigEndian16(const std::string& b, std::size_t i) { return Byte(b, i) << 8 | Byte(b, i + 1); }
std::uint32_t BigEndian32(const std::string& b, std::size_t i) {
    return BigEndian16(b, i) << 16 | BigEndian16(b, i + 2);
}
std::uint32_t LittleEndian16(const std::string& b, std::size_t i) { return Byte(b, i) | Byte(b, i + 1) << 8; }
std::uint32_t LittleEndian32(const std::string& b, std::size_t i) {
    return LittleEndian16(b, i) | LittleEndian16(b, i + 2) << 16;
}

// Walks the marker segments (application data, tables, comments) up to the first frame header.
// `cutShort` tells whether the walk ran past the end of `b` before it could decide.
std::optional<PictureSize> JpegSize(const std::string& b, bool& cutShort) {
    cutShort = false;
    std::size_t pos = 2;
    while (pos + 1 < b.size()) {
        if (Byte(b, pos) != 0xFF) return std::nullopt;
        const std::uint32_t marker = Byte(b, pos + 1);
        if (marker == 0xFF) {  // fill byte before a marker
            ++pos;
            continue;
        }
        pos += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // no frame before the image
        if (pos + 2 > b.size()) break;
        const std::uint32_t length = BigEndian16(b, pos);
        if (length < 2) return std::nullopt;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                           marker != 0xCC;
        if (frame) {
            if (length < 7) return std::nullopt;
            if (pos + 7 > b.size()) break;
            const long height = BigEndian16(b, pos + 3), width = BigEndian16(b, pos + 5);
            if (height == 0) return std::nullopt;  // set by a DNL marker after the first scan
            return PictureSize{width, height};
        }
        pos += length;
    }
    cutShort = true;
    return std::nullopt;
}

bool IsJpeg(const std::string& b) {
    return b.size() >= 3 && Byte(b, 0) == 0xFF && Byte(b, 1) == 0xD8 && Byte(b, 2) == 0xFF;
}

}  // namespace

std::optional<PictureSize> PictureHeaderSize(const std::string& b) {
    bool cutShort = false;
    if (IsJpeg(b)) return JpegSize(b, cutShort);
    if (b.size() >= 24 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 && b.compare(12, 4, "IHDR") == 0)
        return PictureSize{static_cast<long>(BigEndian32(b, 16)), static_cast<long>(BigEndian32(b, 20))};
    if (b.size() >= 10 && (b.compare(0, 6, "GIF87a") == 0 || b.compare(0, 6, "GIF89a") == 0))
        return PictureSize{static_cast<long>(LittleEndian16(b, 6)), static_cast<long>(LittleEndian16(b, 8))};
    if (b.size() >= 26 && b.compare(0, 2, "BM") == 0) {
        const std::uint32_t infoSize = LittleEndian32(b, 14);
        if (infoSize == 12)  // the old OS/2 header: 16-bit sizes
            return PictureSize{static_cast<long>(LittleEndian16(b, 18)), static_cast<long>(LittleEndian16(b, 20))};
        // A negative height means rows stored top-down; the size is its magnitude.
        const long width = static_cast<std::int32_t>(LittleEndian32(b, 18));
        const long height = static_cast<std::int32_t>(LittleEndian32(b, 22));
        return PictureSize{width < 0 ? -width : width, height < 0 ? -height : height};
    }
    return std::nullopt;
}

std::optional<PictureSize> ReadPictureHeaderSize(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(RegularFile(path).releaseStream(), std::fclose);
    if (!file) return std::nullopt;
    // The usual JPEG application segments (JFIF, Exif with a thumbnail) fit the first read; a
    // JPEG with more in front of its frame header is read on, as its decoder would read it.
    std::string bytes(64 * 1024, '\0');
    bytes.resize(std::fread(&bytes[0], 1, bytes.size(), file.get()));
    bool cutShort = false;
    if (IsJpeg(bytes) && !JpegSize(bytes, cutShort) && cutShort) {
        char buffer[64 * 1024];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.append(buffer, n);
    }
    return PictureHeaderSize(bytes);
}
