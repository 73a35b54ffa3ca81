#include "audio/mpeg_frame_walker.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/regular_file.h"

namespace {

constexpr size_t kWindow = 1 << 20;

// Fields of the 32-bit frame header.
constexpr uint32_t kSync = 0xffe00000;
constexpr uint32_t kVersionBits = 0x00180000;
constexpr uint32_t kLayerBits = 0x00060000;
constexpr uint32_t kBitrateBits = 0x0000f000;
constexpr uint32_t kRateBits = 0x00000c00;
constexpr uint32_t kChannelBits = 0x000000c0;
// What must not change from frame to frame for the decoder to go on as it is (and whether mono).
constexpr uint32_t kCompatibleMask = kSync | kVersionBits | kLayerBits | kRateBits;
// What the next header of a free-format stream has in common with the one before (joint stereo
// changes its mode extension from frame to frame).
constexpr uint32_t kSameMask = kCompatibleMask | kBitrateBits | kChannelBits;
// The longest frame body the decoder accepts (header excluded).
constexpr int kMaxBody = 3456;

// kbit/s by [MPEG-2 or 2.5][layer - 1][index].
constexpr int kBitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
constexpr long kRates[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

uint32_t BigEndian(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Could be a frame header: sync, a layer, a bit rate that is not the forbidden one, a rate.
bool Plausible(uint32_t head) {
    return (head & kSync) == kSync && ((head >> 17) & 3) != 0 && ((head >> 12) & 0xf) != 0xf &&
           ((head >> 10) & 3) != 3;
}

bool MonoHeader(uint32_t head) { return ((head >> 6) & 3) == 3; }

bool Compatible(uint32_t a, uint32_t b) {
    return (a & kCompatibleMask) == (b & kCompatibleMask) && MonoHeader(a) == MonoHeader(b);
}

// MPEG-1, 2 or 2.5: `lsf` (2 and 2.5 halve a Layer III frame's samples) and the index into kRates.
void DecodeVersion(uint32_t head, int& lsf, bool& mpeg25, int& rateIndex) {
    const int version = static_cast<int>((head >> 19) & 3);
    const int rateField = static_cast<int>((head >> 10) & 3);
    mpeg25 = !(version & 2);
    lsf = mpeg25 ? 1 : (version & 1) ? 0 : 1;
    rateIndex = mpeg25 ? 6 + rateField : rateField + lsf * 3;
}

constexpr uint32_t Tag4(char a, char b, char c, char d) {
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
           uint32_t(uint8_t(d));
}

}  // namespace

MpegBytes::MpegBytes(const std::string& path) {
    FileRefusal refusal = FileRefusal::None;
    std::string why;
    m_fd = OpenRegularFile(path, refusal, why);
    struct stat st {};
    if (m_fd >= 0 && fstat(m_fd, &st) == 0) m_size = st.st_size;
}

MpegBytes MpegBytes::FromMemory(std::string bytes) {
    MpegBytes b;
    b.m_inMemory = true;
    b.m_size = static_cast<int64_t>(bytes.size());
    b.m_memory = std::move(bytes);
    return b;
}

MpegBytes::MpegBytes(MpegBytes&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_inMemory(other.m_inMemory),
      m_size(other.m_size),
      m_memory(std::move(other.m_memory)),
      m_window(std::move(other.m_window)),
      m_windowStart(other.m_windowStart),
      m_windowFill(other.m_windowFill) {}

MpegBytes::~MpegBytes() {
    if (m_fd >= 0) close(m_fd);
}

const unsigned char* MpegBytes::At(int64_t pos, size_t want, size_t& got) {
    got = 0;
    if (pos < 0 || pos >= m_size) return nullptr;
    want = static_cast<size_t>(std::min<int64_t>({static_cast<int64_t>(want), m_size - pos,
                                                  static_cast<int64_t>(kWindow)}));
    if (m_inMemory) {
        got = want;
        return reinterpret_cast<const unsigned char*>(m_memory.data()) + pos;
    }
    if (m_fd < 0) return nullptr;
    if (pos < m_windowStart || pos + static_cast<int64_t>(want) > m_windowStart + static_cast<int64_t>(m_windowFill)) {
        // Refill from `pos` on: the walk goes forward, so what lies before it is done with.
        if (m_window.size() < kWindow) m_window.resize(kWindow);
        m_windowStart = pos;
        m_windowFill = 0;
        while (m_windowFill < kWindow) {
            const ssize_t n = pread(m_fd, m_window.data() + m_windowFill, kWindow - m_windowFill,
                                    static_cast<off_t>(m_windowStart + static_cast<int64_t>(m_windowFill)));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // the end (a file cut short since it was opened), or a read error
            m_windowFill += static_cast<size_t>(n);
        }
    }
    const int64_t inWindow = m_windowStart + static_cast<int64_t>(m_windowFill) - pos;
    got = static_cast<size_t>(std::max<int64_t>(0, std::min<int64_t>(static_cast<int64_t>(want), inWindow)));
    return got > 0 ? m_window.data() + (pos - m_windowStart) : nullptr;
}

namespace {
std::atomic<int64_t> g_framesWalked {0};
}  // namespace

MpegFrameWalker::~MpegFrameWalker() { g_framesWalked.fetch_add(m_frames, std::memory_order_relaxed); }

int64_t MpegFrameWalker::FramesWalked() { return g_framesWalked.load(std::memory_order_relaxed); }

struct MpegFrameWalker::Header {
    int layer = 0;
    int lsf = 0;  // MPEG-2 or 2.5: half the samples per Layer III frame
    bool mpeg25 = false;
    int rateIndex = 0;
    int padding = 0;
    bool mono = false;
    bool freeFormat = false;
    int body = 0;  // bytes after the header
};

bool MpegFrameWalker::ReadHead(uint32_t& head) {
    size_t got = 0;
    const unsigned char* p = m_bytes.At(m_pos, 4, got);
    if (got < 4) return false;
    head = BigEndian(p);
    m_pos += 4;
    return true;
}

bool MpegFrameWalker::Shift(uint32_t& head) {
    size_t got = 0;
    const unsigned char* p = m_bytes.At(m_pos, 1, got);
    if (got < 1) return false;
    head = (head << 8) | *p;
    ++m_pos;
    return true;
}

// The body length of a free-format frame: up to the next header with the same format and bit
// rate field, looked for from the end of this header on.
bool MpegFrameWalker::GuessFreeFormatBody(uint32_t head, int& body) {
    size_t got = 0;
    const unsigned char* p = m_bytes.At(m_pos, kMaxBody + 4, got);
    if (got < 4) {
        m_pos = m_bytes.Size();
        return false;
    }
    for (int k = 1; k <= kMaxBody && static_cast<size_t>(k) + 4 <= got; ++k) {
        if ((BigEndian(p + k) & kSameMask) == (head & kSameMask)) {
            body = k;
            return true;
        }
    }
    // The library's search that runs into the end of the file leaves it there.
    if (got < static_cast<size_t>(kMaxBody) + 4) m_pos = m_bytes.Size();
    return false;
}

bool MpegFrameWalker::Decode(uint32_t head, Header& h, int& guesses) {
    h.layer = 4 - static_cast<int>((head >> 17) & 3);
    DecodeVersion(head, h.lsf, h.mpeg25, h.rateIndex);
    const int bitrateIndex = static_cast<int>((head >> 12) & 0xf);
    h.padding = static_cast<int>((head >> 9) & 1);
    h.mono = MonoHeader(head);
    h.freeFormat = bitrateIndex == 0;
    const long rate = kRates[h.rateIndex];
    if (h.freeFormat) {
        if (m_freeFormatBody < 0) {
            // A stream of junk full of false free-format headers is not guessed at for ever.
            if (++guesses > 5) return false;
            int body = 0;
            if (!GuessFreeFormatBody(head, body)) return false;
            m_freeFormatBody = body - h.padding;
            h.body = body;
        } else {
            h.body = m_freeFormatBody + h.padding;
        }
    } else {
        const long kbps = kBitrates[h.lsf][h.layer - 1][bitrateIndex];
        if (h.layer == 1)
            h.body = static_cast<int>(((kbps * 12000 / rate + h.padding) << 2) - 4);
        else if (h.layer == 2)
            h.body = static_cast<int>(kbps * 144000 / rate + h.padding - 4);
        else
            h.body = static_cast<int>(kbps * 144000 / (rate << h.lsf) + h.padding - 4);
    }
    return h.body <= kMaxBody;
}

// An ID3v2 tag whose "ID3" and version byte were just read: skips the rest of its header and,
// when that holds a sound length, the tag.
void MpegFrameWalker::SkipId3v2(uint32_t head) {
    if ((head & 0xff) == 0xff) return;
    size_t got = 0;
    const unsigned char* p = m_bytes.At(m_pos, 6, got);
    if (got < 6) {
        m_pos = m_bytes.Size();
        return;
    }
    m_pos += 6;
    if (p[0] == 0xff || ((p[2] | p[3] | p[4] | p[5]) & 0x80)) return;
    const int64_t length = (int64_t(p[2]) << 21) | (int64_t(p[3]) << 14) | (int64_t(p[4]) << 7) | int64_t(p[5]);
    const int64_t footer = (p[1] & 0x10) ? 10 : 0;
    m_pos += length + footer;
}

// The encoder's tag: "Xing" or "Info" after the side information's worth of zeros.
void MpegFrameWalker::ReadTag(const unsigned char* body, int size, const Header& h) {
    int at = h.mono ? (h.lsf ? 9 : 17) : (h.lsf ? 17 : 32);
    if (size < at + 8) return;
    for (int i = 2; i < at; ++i)
        if (body[i] != 0) return;
    const uint32_t id = BigEndian(body + at);
    if (id != Tag4('I', 'n', 'f', 'o') && id != Tag4('X', 'i', 'n', 'g')) return;
    m_tag.found = true;
    const uint32_t flags = BigEndian(body + at + 4);
    at += 8;
    if (flags & 1) {
        if (size < at + 4) return;
        m_tag.frames = BigEndian(body + at);
        at += 4;
    }
    if (flags & 2) {
        if (size < at + 4) return;
        at += 4;
    }
    if (flags & 4) {
        if (size < at + 100) return;
        at += 100;
    }
    if (flags & 8) {
        if (size < at + 4) return;
        at += 4;
    }
    // LAME's 24 bytes: version, method, ..., then the delay and padding, 12 bits each.
    if (size < at + 24 || body[at] == 0) return;
    const unsigned char* d = body + at + 21;
    m_tag.hasDelays = true;
    m_tag.delay = (d[0] << 4) | (d[1] >> 4);
    m_tag.padding = ((d[1] << 8) | d[2]) & 0xfff;
}

bool MpegFrameWalker::Next(MpegFrame& frame) {
    if (m_ended) return false;
    int guesses = 0;
    uint32_t head = 0;
    Header h;
    for (;;) {  // once round for every header looked at
        if (!ReadHead(head)) break;
        for (;;) {  // again for a header found by searching
            if (!m_firstHead && !Plausible(head)) {
                // Before the first frame: tags, a RIFF header or junk.
                if ((head & 0xffffff00) == Tag4('I', 'D', '3', 0)) {
                    m_oldHead = 0;
                    SkipId3v2(head);
                    goto read_again;
                }
                if (head == Tag4('R', 'I', 'F', 'F')) {
                    if (!ReadHead(head)) goto end;
                    while (head != Tag4('d', 'a', 't', 'a'))
                        if (!Shift(head)) goto end;
                    if (!ReadHead(head)) goto end;  // the data's length
                    m_oldHead = 0;
                    goto read_again;
                }
                do {
                    if (!Shift(head)) goto end;
                } while (!(Plausible(head) && Decode(head, h, guesses)));
            }
            if (Plausible(head) && Decode(head, h, guesses)) break;
            // Not a header (or one the decoder refuses): a tag between frames, or damage.
            if ((head & 0xffffff00) == Tag4('T', 'A', 'G', 0)) {
                m_pos = std::min(m_pos + 124, m_bytes.Size());
                goto read_again;
            }
            if ((head & 0xffffff00) == Tag4('I', 'D', '3', 0)) {
                m_oldHead = 0;
                SkipId3v2(head);
                goto read_again;
            }
            do {
                if (!Shift(head)) goto end;
            } while (!Plausible(head));
            m_oldHead = 0;
        }
        if (!m_firstHead) {
            // The first frame counts only when a header that fits follows where it ends.
            size_t got = 0;
            const unsigned char* next = m_bytes.At(m_pos + h.body, 4, got);
            if (got < 4) break;
            const uint32_t nextHead = BigEndian(next);
            if (!Plausible(nextHead) || !Compatible(head, nextHead)) {
                m_oldHead = 0;
                m_pos -= 3;
                continue;
            }
        }
        {
            const int64_t at = m_pos - 4;
            size_t got = 0;
            const unsigned char* body = m_bytes.At(m_pos, static_cast<size_t>(h.body), got);
            if (got < static_cast<size_t>(h.body)) break;  // cut short by the end of the file
            m_pos += h.body;
            if (!m_firstHead) {
                m_firstHead = head;
                if (!m_tagLooked) {
                    m_tagLooked = true;
                    if (h.layer == 3) {
                        ReadTag(body, h.body, h);
                        if (m_tag.found) {
                            m_tag.offset = at;
                            m_oldHead = 0;
                            continue;
                        }
                    }
                }
            }
            const int64_t number = m_frames;
            if (!m_pastTagEnd && m_tag.frames > 0 && number >= m_tag.frames) m_pastTagEnd = true;
            if (m_oldHead ? (m_oldHead != head && !Compatible(m_oldHead, head)) : !Compatible(m_firstHead, head))
                m_pastTagEnd = true;
            m_oldHead = head;
            frame.offset = at;
            frame.bytes = h.body + 4;
            frame.sample = m_samples;
            frame.version = h.mpeg25 ? 2 : h.lsf;
            frame.layer = h.layer;
            frame.rate = kRates[h.rateIndex];
            frame.mono = h.mono;
            frame.freeFormat = h.freeFormat;
            frame.samples = h.layer == 1 ? 384 : (h.layer == 2 || !h.lsf) ? 1152 : 576;
            ++m_frames;
            m_samples += frame.samples;
            return true;
        }
    read_again:;
    }
end:
    m_ended = true;
    return false;
}

bool StartsAsPlainMp3(MpegBytes& bytes) {
    // Enough frames that no other format's header passes for them by chance.
    constexpr int kFrames = 8;
    int64_t pos = 0;
    size_t got = 0;
    const unsigned char* p = bytes.At(0, 10, got);
    if (got == 10 && p[0] == 'I' && p[1] == 'D' && p[2] == '3') {
        if (p[3] == 0xff || p[4] == 0xff || ((p[6] | p[7] | p[8] | p[9]) & 0x80)) return false;
        pos = 10 + ((int64_t(p[6]) << 21) | (int64_t(p[7]) << 14) | (int64_t(p[8]) << 7) | int64_t(p[9])) +
              ((p[5] & 0x10) ? 10 : 0);
    }
    uint32_t first = 0;
    for (int i = 0; i < kFrames; ++i) {
        p = bytes.At(pos, 4, got);
        if (got < 4) return false;
        const uint32_t head = BigEndian(p);
        const bool layer3 = ((head >> 17) & 3) == 1;
        const bool reservedVersion = ((head >> 19) & 3) == 1;
        const int bitrateIndex = static_cast<int>((head >> 12) & 0xf);
        if (!Plausible(head) || !layer3 || reservedVersion || bitrateIndex == 0) return false;
        if (i > 0 && !Compatible(first, head)) return false;
        if (i == 0) first = head;
        int lsf = 0, rateIndex = 0;
        bool mpeg25 = false;
        DecodeVersion(head, lsf, mpeg25, rateIndex);
        pos += kBitrates[lsf][2][bitrateIndex] * 144000 / (kRates[rateIndex] << lsf) + ((head >> 9) & 1);
    }
    return true;
}
