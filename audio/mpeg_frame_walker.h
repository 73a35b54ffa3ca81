#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The bytes of a recording, read through a window of its own rather than mapped: a file cut short
// while it is walked ends the walk instead of killing the process with SIGBUS.
class MpegBytes {
public:
    // The regular file at `path`; Size() is 0 when it cannot be read.
    explicit MpegBytes(const std::string& path);
    // Bytes in memory (tests, fuzzing).
    static MpegBytes FromMemory(std::string bytes);
    ~MpegBytes();
    MpegBytes(MpegBytes&& other) noexcept;
    MpegBytes(const MpegBytes&) = delete;
    MpegBytes& operator=(const MpegBytes&) = delete;
    MpegBytes& operator=(MpegBytes&&) = delete;

    bool IsOpen() const { return m_fd >= 0 || m_inMemory; }
    int64_t Size() const { return m_size; }
    // Up to `want` bytes from `pos` on (at most a window, 1 MiB); `got` is fewer only at the end.
    const unsigned char* At(int64_t pos, size_t want, size_t& got);

private:
    MpegBytes() = default;

    int m_fd = -1;
    bool m_inMemory = false;
    int64_t m_size = 0;
    std::string m_memory;
    std::vector<unsigned char> m_window;
    int64_t m_windowStart = 0;
    size_t m_windowFill = 0;
};

// One MPEG audio frame as the walker finds it.
struct MpegFrame {
    int64_t offset = 0;  // of its header in the file
    int bytes = 0;       // header included
    int64_t sample = 0;  // its first sample, counting every frame before it at its own rate
    int version = 0;     // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5 (as libmpg123's mpg123_version)
    int layer = 0;
    long rate = 0;
    bool mono = false;
    bool freeFormat = false;  // no bit rate in the header: its length is that of the first one met
    int samples = 0;          // per channel
};

// The encoder's tag frame (Xing or Info, and LAME's extension of it) before the sound.
struct MpegTag {
    bool found = false;
    int64_t offset = -1;
    int64_t frames = 0;  // frames of sound the tag announces; 0 when it does not say
    bool hasDelays = false;
    int delay = 0;    // encoder delay and padding, in samples
    int padding = 0;
};

// Walks the frame headers of an MPEG audio file (MPEG-1, 2 and 2.5, layers I to III, free format)
// without decoding anything, and finds the frames libmpg123 finds, at the same offsets and in the
// same count: the decoder is handed these offsets as its seek index, so a frame taken or missed
// that it would miss or take moves every seek after it by a frame. Hence its rules, not stricter
// ones: before the first frame junk, an ID3v2 tag or a RIFF header is skipped and a header counts
// only when one that fits follows where it ends; after that any valid header counts, an ID3v1 or
// ID3v2 tag between frames is stepped over and anything else is searched through byte by byte (a
// damaged stretch, the seam of joined files, an APE tag at the end). A frame cut short by the end
// of the file is not a frame.
class MpegFrameWalker {
public:
    explicit MpegFrameWalker(MpegBytes& bytes) : m_bytes(bytes) {}
    ~MpegFrameWalker();
    MpegFrameWalker(const MpegFrameWalker&) = delete;
    MpegFrameWalker& operator=(const MpegFrameWalker&) = delete;

    // The next frame; false at the end.
    bool Next(MpegFrame& frame);
    // Read with the first frame.
    const MpegTag& Tag() const { return m_tag; }
    // Frames went on past the end the tag announced, or changed layer, version, rate or between
    // mono and stereo: libmpg123 calls such a stream a Frankenstein and places samples by the
    // first part's frames.
    bool PastTagEnd() const { return m_pastTagEnd; }
    int64_t Frames() const { return m_frames; }
    int64_t Samples() const { return m_samples; }
    // Frames found by every walker of this process that has ended: the tests see with it that one
    // recording is walked once, not once for the index and again for the first play.
    static int64_t FramesWalked();

private:
    struct Header;

    bool ReadHead(uint32_t& head);
    bool Shift(uint32_t& head);
    bool Decode(uint32_t head, Header& h, int& guesses);
    bool GuessFreeFormatBody(uint32_t head, int& body);
    void SkipId3v2(uint32_t head);
    void ReadTag(const unsigned char* body, int size, const Header& h);

    MpegBytes& m_bytes;
    int64_t m_pos = 0;
    uint32_t m_firstHead = 0;
    uint32_t m_oldHead = 0;
    int m_freeFormatBody = -1;  // without padding
    bool m_tagLooked = false;
    bool m_ended = false;
    bool m_pastTagEnd = false;
    int64_t m_frames = 0;
    int64_t m_samples = 0;
    MpegTag m_tag;
};

// True when `bytes` begin, after at most one ID3v2 tag, with several MPEG audio Layer III frames
// back to back that agree in version, rate and channels: a plain MP3, told apart from everything
// else without a demuxer and after reading a few kilobytes. Anything else (another container, an
// MP3 after junk or in a RIFF header, layers I and II, free format) is false and left to one.
bool StartsAsPlainMp3(MpegBytes& bytes);
