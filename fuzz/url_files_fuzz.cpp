// The companion files that name addresses: the MP3 and picture URL files and the script URL file
// (its source key, address and playback offset).
#include "download/media_download.h"
#include "fuzz/fuzz_support.h"
#include "platform/text_file.h"
#include "scripts/script_source.h"

namespace {

bool EndsInWhiteSpace(const std::string& s) {
    if (s.empty()) return false;
    const char c = s.back();
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string base = fuzz::ScratchDir() + "/lesson";

    const std::string urlFile = fuzz::WriteScratch("lesson-Mp3Url.txt", bytes);
    for (const char* tag : {kMp3UrlTag, kImgUrlTag}) {
        std::string url = "unset";
        const UrlFileResult result = ReadUrlFile(urlFile, tag, url);
        if (result == UrlFileResult::Ok) {
            FUZZ_CHECK(!EndsInWhiteSpace(url));
            FUZZ_CHECK(url.size() < 1000 && bytes.find(url) != std::string::npos);
        } else {
            FUZZ_CHECK(url == "unset");
            FUZZ_CHECK(result != UrlFileResult::NotOpened);
            FUZZ_CHECK(result != UrlFileResult::Empty || bytes.empty());
        }
    }

    fuzz::WriteScratch("lesson-ScriptUrl.txt", bytes);
    const ScriptKindInfo info = ReadScriptKindFile(base, fuzz::QuietSink());
    FUZZ_CHECK(info.kind >= 0 && info.kind <= 3);

    // The routine that downloads the script takes its source and address from the first line.
    TextLineReader reader(ScriptFiles::ForBase(base).urlFile);
    std::string line;
    if (reader.readLine(line, kScriptUrlLineBuffer)) {
        FUZZ_CHECK(line.size() < kScriptUrlLineBuffer);
        if (const ScriptSource* source = FindScriptSource(line)) {
            FUZZ_CHECK(line.find(source->key) != std::string::npos);
            FUZZ_CHECK(!EndsInWhiteSpace(ScriptUrlFromLine(line, source->key)));
        }
        (void)ParseOffsetLine(line);
    }
    return 0;
}
