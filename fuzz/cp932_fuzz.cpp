// Lesson text in code page 932 shown in the window and taken back from it. Whatever the bytes, the
// conversion gives some text; text that went through both ways once is stable; plain ASCII stays
// as it is.
#include <wx/string.h>

#include "app/cp932.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const wxString shown = FromCp932(bytes);
    FUZZ_CHECK(bytes.empty() == shown.empty());
    FUZZ_CHECK(shown.length() <= bytes.size());
    const std::string back = ToCp932(shown);

    bool ascii = true;
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\0') ascii = false;
    if (ascii) FUZZ_CHECK(back == bytes);

    // After one trip the text is what the window would keep: another trip changes nothing.
    FUZZ_CHECK(ToCp932(FromCp932(back)) == back);

    // The other way round, with the input read as UTF-8 text a user could type.
    const wxString typed = wxString::FromUTF8(bytes.data(), bytes.size());
    (void)FromCp932(ToCp932(typed));
    return 0;
}
