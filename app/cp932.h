#pragma once
#include <string>
#include <wx/string.h>

// Lesson text is kept as code page 932 bytes; the window shows and takes wxString. A character
// that does not convert must not blank a whole control: it alone becomes U+FFFD shown, '?' taken.
wxString FromCp932(const std::string& bytes);
std::string ToCp932(const wxString& text);
// Paths are the file system's bytes, as the toolkit's own file calls encode them: on GTK, UTF-8
// with any byte that is not UTF-8 (a code page 932 name) kept apart and given back unchanged.
inline wxString FromPath(const std::string& path) { return wxString(path.c_str(), *wxConvFileName); }
inline std::string ToPath(const wxString& path) {
    const wxCharBuffer bytes = path.fn_str();
    return bytes.data() ? std::string(bytes.data()) : std::string();
}
