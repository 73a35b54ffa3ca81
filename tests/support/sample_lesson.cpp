/*
 * Copies the sample files whose names begin with a fixed stem into another directory and returns
 * the stem's path there.
 */
#include "tests/support/sample_lesson.h"

#include <filesystem>

#include "tests/support/test_paths.h"

std::string CopySampleLesson(const std::string& dir) {
    const std::string stem = "morning-walk";
    for (const auto& entry : std::filesystem::directory_iterator(SourcePath("samples"))) {
        const std::string name = entry.path().filename().string();
        // copy_file throws when the target already exists.
        if (name.rfind(stem, 0) == 0) std::filesystem::copy_file(entry.path(), dir + "/" + name);
    }
    return dir + "/" + stem;
}
