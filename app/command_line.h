#pragma once
#include <optional>
#include <string>
#include <vector>

// The toolkit turns the command line into text with the locale's encoding before the reader sees
// it: it drops an argument that does not decode (a folder unpacked from a Windows archive keeps its
// code page 932 names) and, under the C locale, reads UTF-8 bytes as Latin-1. A file name is bytes,
// so the lesson path is taken from the arguments as the program got them.
void KeepCommandLineBytes(int argc, char** argv);
const std::vector<std::string>& CommandLineBytes();  // without the program's own name

// The bytes of the one argument that names the lesson, or nothing when there is not exactly one.
// `given` are the arguments the program got, `kept` those the toolkit left (as bytes): GTK takes
// its own options ("--display ...") out, and an argument that did not decode is missing.
std::optional<std::string> LessonArgument(const std::vector<std::string>& given, const std::vector<std::string>& kept);
