#pragma once
#include <atomic>
#include <string>
#include <vector>

#include "lesson/lesson_maker.h"

// Makes a lesson of every recording in `paths` (a folder: every recording in it), `jobs` at a
// time, with one progress line per lesson on standard error and the summary table at the end.
// The exit status: 0 when every lesson was made, 1 when one failed, 130 when cancelled.
int MakeLessonsInBatch(const std::vector<std::string>& paths, const LessonOptions& common, int jobs,
                       const std::atomic<bool>& cancel);
