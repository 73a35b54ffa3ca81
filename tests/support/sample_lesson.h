#pragma once
#include <string>

// Copies the bundled lesson (every samples/morning-walk* file) into `dir`, so that a test may
// change it freely. Returns the lesson base name there.
std::string CopySampleLesson(const std::string& dir);
