#include "app/cp932.h"

#include <wx/strconv.h>

namespace {
wxCSConv& Cp932() {
    static wxCSConv conv("CP932");
    return conv;
}

bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
}  // namespace

wxString FromCp932(const std::string& bytes) {
    if (bytes.empty()) return wxString();
    wxString whole(bytes.data(), Cp932(), bytes.size());
    if (!whole.empty()) return whole;
    // Something did not convert: go one character (one or two bytes) at a time.
    wxString out;
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t len = (IsLeadByte(static_cast<unsigned char>(bytes[i])) && i + 1 < bytes.size()) ? 2 : 1;
        wxString piece(bytes.data() + i, Cp932(), len);
        if (piece.empty()) piece = (len == 1 && static_cast<unsigned char>(bytes[i]) < 0x80)
                                       ? wxString(static_cast<wxChar>(bytes[i]))
                                       : wxString(wxUniChar(0xFFFD));
        out += piece;
        i += len;
    }
    return out;
}

std::string ToCp932(const wxString& text) {
    if (text.empty()) return std::string();
    wxCharBuffer whole = text.mb_str(Cp932());
    if (whole.length() > 0) return std::string(whole.data(), whole.length());
    std::string out;
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
        wxString one(*it);
        wxCharBuffer piece = one.mb_str(Cp932());
        if (piece.length() > 0)
            out.append(piece.data(), piece.length());
        else
            out.push_back('?');
    }
    return out;
}
