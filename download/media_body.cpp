/*
 * Sorts a download by the end of its target's name and checks whether the first bytes that arrived
 * can belong to that sort of file, keeping no state between calls.
 */
#include "download/media_body.h"

namespace {

// Only `s` is folded to lower case, so `suffix` must already be lower case.
bool EndsWithIgnoringCase(const std::string& s, const char* suffix) {
    const std::string tail(suffix);
    if (s.size() < tail.size()) return false;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        char c = s[s.size() - tail.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != tail[i]) return false;
    }
    return true;
}

// Without the unsigned cast, a signed char 0xFF would widen to a huge value and never equal 0xFF.
unsigned Byte(const std::string& s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// An MPEG audio frame header: 11 sync bits, then no reserved version, layer, bit rate or sample
// rate. Text never starts like this; a body of binary junk rarely does.
bool IsMpegFrameHeader(const std::string& h) {
    if (h.size() < 4 || Byte(h, 0) != 0xFF || (Byte(h, 1) & 0xE0) != 0xE0) return false;
    // Bytes FF FB 90 give version 3, layer 1, bit rate 9 and rate 0, which passes; FF FF FF fails
    // on bit rate 15.
    const unsigned version = (Byte(h, 1) >> 3) & 3, layer = (Byte(h, 1) >> 1) & 3;
    const unsigned bitrate = Byte(h, 2) >> 4, rate = (Byte(h, 2) >> 2) & 3;
    return version != 1 && layer != 0 && bitrate != 15 && rate != 3;
}

}  // namespace

MediaKind MediaKindOfTarget(const std::string& path) {
    if (EndsWithIgnoringCase(path, ".mp3")) return MediaKind::Mp3;
    if (EndsWithIgnoringCase(path, ".jpg") || EndsWithIgnoringCase(path, ".jpeg")) return MediaKind::Jpeg;
    return MediaKind::Other;
}

bool MediaBodyStartFits(MediaKind kind, const std::string& head) {
    switch (kind) {
    // compare() clamps the length, so a body shorter than three bytes is simply unequal.
    case MediaKind::Mp3: return head.compare(0, 3, "ID3") == 0 || IsMpegFrameHeader(head);
    case MediaKind::Jpeg:
        return head.size() >= 3 && Byte(head, 0) == 0xFF && Byte(head, 1) == 0xD8 && Byte(head, 2) == 0xFF;
    case MediaKind::Other: break;
    }
    return true;
}
