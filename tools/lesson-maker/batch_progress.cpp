/*
 * Runs a batch of lessons, reporting progress on standard error and the summary table on standard
 * output. The batch calls back with an entry's index as that lesson starts, advances and ends, and
 * ProgressLines turns the last percentage of each entry into a line of text. It keeps a reference
 * to the batch and reads results from it, so the batch must outlive it. It has no lock of its own,
 * so the callbacks must not overlap.
 */
#include "tools/lesson-maker/batch_progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "lesson/lesson_batch.h"

namespace {

// One line per lesson. On a terminal the block of lines is drawn again in place as the lessons
// go on; otherwise each lesson's line is printed once, when it ends.
class ProgressLines {
public:
    ProgressLines(const LessonBatch& batch, bool terminal) : m_batch(batch), m_terminal(terminal) {
        // Skipped entries get a slot too, so that callbacks can use the batch's own index.
        m_percent.assign(batch.Entries().size(), -1);
        for (size_t i = 0; i < batch.Entries().size(); ++i)
            if (!batch.Entries()[i].skipped) m_shown.push_back(i);
    }
    void Started(size_t i) {
        m_percent[i] = 0;
        Draw();
    }
    void Progress(size_t i, double done) {
        const int percent = static_cast<int>(done * 100);
        // Steps of less than a percent draw nothing: 0.421 and 0.428 both give 42.
        if (percent == m_percent[i]) return;
        m_percent[i] = percent;
        if (m_terminal) Draw();
    }
    void Finished(size_t i) {
        // A failed lesson gets 100 too; that makes Line look at the result instead of drawing a
        // bar.
        m_percent[i] = 100;
        if (m_terminal) Draw();
        else std::fprintf(stderr, "%s\n", Line(i).c_str());
    }

private:
    std::string Line(size_t i) const {
        const LessonBatch::Entry& e = m_batch.Entries()[i];
        const std::string name = std::filesystem::path(e.options.recording).filename().string();
        char head[64];
        // Numbers count only the shown entries: with entry 1 of 0 to 3 skipped, entry 2 is [2/3].
        const size_t number = std::find(m_shown.begin(), m_shown.end(), i) - m_shown.begin() + 1;
        std::snprintf(head, sizeof head, "[%zu/%zu] ", number, m_shown.size());
        if (m_percent[i] < 0) return head + name + ": waiting";
        if (m_percent[i] < 100) {
            const int filled = m_percent[i] * 30 / 100;
            return head + name + " [" + std::string(static_cast<size_t>(filled), '#') +
                   std::string(static_cast<size_t>(30 - filled), ' ') + "] " + std::to_string(m_percent[i]) + "%";
        }
        if (!e.result.ok) return head + name + ": failed: " + e.result.error;
        return head + name + ": " + MemoCount(e.result.memos) + ": " + e.result.memoListPath;
    }
    void Draw() {
        if (!m_terminal) return;
        // Goes back up over the block drawn last time; at the first drawing there is none.
        if (m_drawn > 0) std::fprintf(stderr, "\033[%zuA", m_drawn);
        for (size_t i : m_shown) std::fprintf(stderr, "\r\033[K%s\n", Line(i).c_str());
        m_drawn = m_shown.size();
        std::fflush(stderr);
    }

    const LessonBatch& m_batch;
    bool m_terminal;
    std::vector<int> m_percent;  // -1: not started
    std::vector<size_t> m_shown;  // the entries with a lesson to make
    size_t m_drawn = 0;
};

}  // namespace

int MakeLessonsInBatch(const std::vector<std::string>& paths, const LessonOptions& common, int jobs,
                       const std::atomic<bool>& cancel) {
    LessonBatch batch;
    std::string error;
    if (!batch.Collect(paths, common, error)) {
        std::fprintf(stderr, "varnel-make-lesson: %s\n", error.c_str());
        return 1;
    }
    if (batch.Entries().empty()) {
        std::fprintf(stderr, "varnel-make-lesson: no recording found\n");
        return 1;
    }
    ProgressLines lines(batch, isatty(STDERR_FILENO) != 0);
    batch.Run(
        jobs, [&](size_t i) { lines.Started(i); }, [&](size_t i, double done) { lines.Progress(i, done); },
        [&](size_t i) { lines.Finished(i); }, cancel);
    std::fprintf(stdout, "%s", batch.Summary().c_str());
    // Tested first, so a cancelled batch gives 130 whether or not lessons failed.
    if (cancel.load()) return 130;
    return batch.AllMade() ? 0 : 1;
}
