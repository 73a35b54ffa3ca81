#include "app/cp932.h"

#include <vector>

#include "platform/code_page.h"

wxString FromCp932(const std::string& bytes) {
    std::vector<char32_t> text;
    DecodeUtf8(Cp932ToUtf8(bytes, "\xEF\xBF\xBD"), text);  // U+FFFD for what does not convert
    wxString out;
    out.reserve(text.size());
    for (char32_t cp : text) out += wxUniChar(static_cast<wxUint32>(cp));
    return out;
}

std::string ToCp932(const wxString& text) {
    Cp932Encoder encoder;
    std::string out;
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it)
        if (!encoder.Append(static_cast<char32_t>((*it).GetValue()), out)) out.push_back('?');
    return out;
}
