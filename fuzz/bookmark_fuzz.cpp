// The bookmark file: whatever it holds, the reader gets a memo number of 0 or more or -1, and a
// number it writes reads back the same.
#include "fuzz/fuzz_support.h"
#include "memo/bookmark.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string base = fuzz::ScratchDir() + "/lesson";
    fuzz::WriteScratch("lesson-bookmark.txt", std::string(reinterpret_cast<const char*>(data), size));
    const MessageSink quiet = fuzz::QuietSink();
    const int number = LoadBookmarkFile(base, quiet);
    FUZZ_CHECK(number >= -1);
    if (number < 0) return 0;
    FUZZ_CHECK(WriteBookmarkFile(base, number, quiet));
    FUZZ_CHECK(LoadBookmarkFile(base, quiet) == number);
    return 0;
}
