// Tagged values in a parameter memo ("[SampleFreq]=44100[TotalLength]=..."), and the number typed
// into the go-to dialog. Input: the key (up to a NUL), then the memo text.
#include "fuzz/fuzz_support.h"
#include "listening/navigation.h"
#include "memo/parameter_list.h"

namespace {

void CheckLookup(const std::string& text, const std::string& key) {
    int32_t value = 0;
    if (!LookupParameter(text, key, value)) return;
    FUZZ_CHECK(!key.empty() ? text.find(key) != std::string::npos : true);
    // What was read is what the same key gives when the value is written plainly.
    int32_t again = 0;
    FUZZ_CHECK(LookupParameter(key + std::to_string(value), key, again) && again == value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::InputCursor in(data, size);
    const std::string key = in.Piece();
    const std::string text = in.Rest();
    CheckLookup(text, key);
    for (const char* known : {"[SampleFreq]=", "[TotalLength]=", "[ExcutionSize]="})
        CheckLookup(text, known);

    const MessageSink quiet = fuzz::QuietSink();
    MemoList params;
    params.push_back(std::make_unique<CArchMemo>());
    params.back()->SetText(text);
    CheckParameterList(params, quiet);
    int32_t samples = 0;
    (void)LookupExcutionSize(params.back().get(), samples, quiet);

    for (int groups : {0, 1, 20, 2147483647}) {
        int number = -7;
        if (ParseGoToNumber(text, groups, number)) FUZZ_CHECK(number >= 0 && number < groups);
    }
    return 0;
}
