#pragma once
#include <string>

// Names of a lesson's files. A lesson is opened by its MP3 or by its memo list (".wmo"); every
// companion file is named by the MP3's path without ".mp3" followed by a suffix.
struct LessonPaths {
    std::string soundPath;  // the MP3
    std::string baseName;   // stem of the companion files
    int memoFileKind = 0;   // 1 when opened by the memo list file
};

// ".wmo" is recognised only in lower case and only its last occurrence counts; ".mp3" is found
// in any case. Without ".mp3" the whole path is the base name.
LessonPaths DeriveLessonPaths(const std::string& openedPath);

// The path before the last ".mp3" in any letter case; false when there is none. The memo list
// reader and writer both use it, so a lesson opened by "X.MP3" saves the file it read.
bool MemoListStem(const std::string& soundPath, std::string& stem);

// True when an MP3 opened as `soundPath` has neither memo list file the reader looks for (".wmo",
// or the ".txt" import): nothing at either name, or at ".txt" a file that is no memo list (see
// LooksLikeMemoList).
bool MemoListMissing(const std::string& soundPath);
