/*
 * Decodes lesson bytes in one pass through UTF-8, and encodes window text one character at a time.
 */
#include "app/cp932.h"

#include "platform/code_page.h"

wxString FromCp932(const std::string& bytes) {
    const std::string utf8 = Cp932ToUtf8(bytes, "\xEF\xBF\xBD");  // U+FFFD for what does not convert
    return wxString::FromUTF8(utf8.data(), utf8.size());
}

std::string ToCp932(const wxString& text) {
    Cp932Encoder encoder;
    std::string out;
    // Iterators rather than indexes: where wxString stores UTF-8, indexing may have to scan the
    // text for each character.
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it)
        if (!encoder.Append(static_cast<char32_t>((*it).GetValue()), out)) out.push_back('?');
    return out;
}
