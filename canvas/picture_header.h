#pragma once
#include <cstdint>
#include <optional>
#include <string>

// The size a picture file announces in its header, read without decoding it: a 20000 x 20000
// JPEG takes about 1.2 GB once decoded, only to be refused for not fitting the canvas. Knows
// JPEG (its frame header), PNG, GIF and BMP; nothing for other formats, for a header that is
// cut short or malformed, or for a JPEG that leaves its height to a later marker.
struct PictureSize {
    long width = 0;
    long height = 0;
};
std::optional<PictureSize> ReadPictureHeaderSize(const std::string& path);

// A memo's picture is the canvas's size: a file larger than this is no such picture and is not
// read into memory.
constexpr std::uint64_t kMaxPictureFileBytes = 16 * 1024 * 1024;
// The same for a file's bytes in memory, or as much of its start as holds the header.
std::optional<PictureSize> PictureHeaderSize(const std::string& bytes);
