#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The memos of a lesson as the reader reads them from its memo list.
struct LessonMemo {
    int64_t start = 0;
    int64_t length = 0;
    int32_t rate = 0;
    int priority = -1;                 // its priority record's type code
    std::vector<std::string> entries;  // the memo's script references
};
// False when the memo list cannot be read; `total` is the first memo's [TotalLength].
bool ReadLessonMemos(const std::string& soundPath, std::vector<LessonMemo>& memos, int32_t* total = nullptr);
