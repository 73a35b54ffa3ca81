#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "lesson/lesson_maker.h"

// Many lessons at once: a course's folder of episodes, or recordings named one by one. Each
// lesson is made as MakeLesson makes it (a failure or a cancel leaves none of its files), several
// at a time, and one failure does not stop the others.
class LessonBatch {
public:
    struct Entry {
        LessonOptions options;
        bool skipped = false;  // its lesson was there already (found in a folder): nothing to do
        LessonResult result;
    };

    // Recordings named in `paths`; a folder stands for every recording in it (by content; hidden
    // files, lesson pictures, memo lists, transcripts and recordings whose lesson exists left out,
    // the last ones listed as skipped). Each recording without a transcript in `common` gets the
    // subtitles or transcript of its own name beside it. False with a one-line reason when a path
    // cannot be read.
    bool Collect(const std::vector<std::string>& paths, const LessonOptions& common, std::string& error);

    // Makes every lesson, `jobs` at a time (at least one). The callbacks come from worker threads,
    // one at a time; `progress` gives an entry's index and share done. After `cancel` becomes
    // true no lesson starts and those under way stop and clean up.
    void Run(int jobs, const std::function<void(size_t index)>& started,
             const std::function<void(size_t index, double done)>& progress,
             const std::function<void(size_t index)>& finished, const std::atomic<bool>& cancel);

    const std::vector<Entry>& Entries() const { return m_entries; }
    // True when every lesson that was to be made was made.
    bool AllMade() const;
    // The table shown at the end: file, memos, placed sentences, unspoken lines, error.
    std::string Summary() const;

private:
    std::vector<Entry> m_entries;
    std::string m_madeOutDir;  // a folder made for the lessons, removed again if it stays empty
};
