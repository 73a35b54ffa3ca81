#pragma once
#include <string>
#include <wx/string.h>

// Lesson text is kept as code page 932 bytes; the window shows and takes wxString. A byte run
// that does not convert must not blank a whole control, so conversion falls back per character.
wxString FromCp932(const std::string& bytes);
std::string ToCp932(const wxString& text);
// Paths are the file system's UTF-8 strings.
inline wxString FromPath(const std::string& path) { return wxString::FromUTF8(path.c_str()); }
inline std::string ToPath(const wxString& path) { return std::string(path.utf8_str()); }
