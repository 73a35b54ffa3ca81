// What the download program accepts as an MP3 or a picture: the first bytes decide, so a body
// and its first kMediaHeadSize bytes must get the same answer; the target's name picks the kind.
#include "download/media_body.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const std::string head = body.substr(0, kMediaHeadSize);
    for (MediaKind kind : {MediaKind::Mp3, MediaKind::Jpeg, MediaKind::Other})
        FUZZ_CHECK(MediaBodyStartFits(kind, body) == MediaBodyStartFits(kind, head));
    FUZZ_CHECK(MediaBodyStartFits(MediaKind::Other, body));
    // An empty body is never media.
    if (body.empty()) FUZZ_CHECK(!MediaBodyStartFits(MediaKind::Mp3, body) && !MediaBodyStartFits(MediaKind::Jpeg, body));

    const MediaKind named = MediaKindOfTarget(body);
    const std::string lower = [&] {
        std::string s = body;
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return s;
    }();
    const auto endsWith = [&lower](const std::string& tail) {
        return lower.size() >= tail.size() && lower.compare(lower.size() - tail.size(), tail.size(), tail) == 0;
    };
    FUZZ_CHECK((named == MediaKind::Mp3) == endsWith(".mp3"));
    FUZZ_CHECK((named == MediaKind::Jpeg) == (endsWith(".jpg") || endsWith(".jpeg")));
    return 0;
}
