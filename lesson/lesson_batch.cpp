/*
 * Turns a list of recordings and folders into lessons, several at a time, and reports the outcome
 * as a text table. Collect fills the entry list, Run has worker threads take entries from it and
 * store each result, and AllMade and Summary then read those results. The list keeps its size and
 * order during Run, so an index names the same entry in the callbacks and the table. One mutex
 * guards the choice of the next entry, the stored results and the callbacks.
 */
#include "lesson/lesson_batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "audio/recording_reader.h"
#include "lesson/recording_files.h"

namespace {

namespace fs = std::filesystem;

// Files a lesson folder holds beside its recordings, which are never recordings themselves.
bool IsCompanionName(const std::string& name) {
    // Hidden files count as companions; a name without an extension is left for the probe to
    // judge.
    if (name.empty() || name[0] == '.') return true;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* skip : {"wmo", "txt", "srt", "vtt", "jpg", "jpeg", "png", "url", "nfo", "pdf", "html"})
        if (ext == skip) return true;
    return false;
}

// Needs a path ending in a dot and three letters: "talk.mp3" loses its last four characters and
// gives "talk.wmo".
std::string MemoListOf(const std::string& soundPath) { return soundPath.substr(0, soundPath.size() - 4) + ".wmo"; }

std::string Cell(int value, bool shown) { return shown ? std::to_string(value) : "-"; }

}  // namespace

// On failure the entries gathered from earlier paths stay in the list.
bool LessonBatch::Collect(const std::vector<std::string>& paths, const LessonOptions& common, std::string& error) {
    m_entries.clear();
    auto add = [&](const std::string& path, bool skipped) {
        Entry e;
        e.options = common;
        e.options.recording = path;
        e.skipped = skipped;
        if (!skipped && common.transcript.empty()) e.options.transcript = SameStemTranscript(path);
        // An entry Run never reaches keeps this text, so the summary shows it as cancelled.
        e.result.error = skipped ? "skipped: its lesson is there already" : "cancelled";
        m_entries.push_back(e);
    };
    for (const std::string& path : paths) {
        std::error_code ec;
        const fs::file_status status = fs::status(path, ec);
        if (ec) {
            error = "cannot read " + path + ": " + ec.message();
            return false;
        }
        // A file named outright is taken without a probe, even if its lesson exists; only folder
        // contents are filtered and skipped.
        if (!fs::is_directory(status)) {
            add(path, false);
            continue;
        }
        std::vector<std::string> files;
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
            // Kept apart from ec, so one unreadable file is left out without failing the whole
            // folder.
            std::error_code fileError;
            if (it->is_regular_file(fileError) && !IsCompanionName(it->path().filename().string()))
                files.push_back(it->path().string());
        }
        if (ec) {
            error = "cannot read the folder " + path + ": " + ec.message();
            return false;
        }
        // Directory order is unspecified; sorting fixes the order of work and of the table.
        std::sort(files.begin(), files.end());
        for (const std::string& file : files) {
            const RecordingKind kind = ProbeRecording(file);
            if (kind == RecordingKind::None) continue;
            // A lesson's own MP3, or a recording a lesson was made from before.
            const std::string sound = LessonSoundPath(file, common.outDir, kind == RecordingKind::Mp3);
            add(file, fs::exists(MemoListOf(sound), ec));
        }
    }
    return true;
}

void LessonBatch::Run(int jobs, const std::function<void(size_t)>& started,
                      const std::function<void(size_t, double)>& progress, const std::function<void(size_t)>& finished,
                      const std::atomic<bool>& cancel) {
    // Made here, not by the lessons: several makers at once would race to make it.
    const std::string& outDir = m_entries.empty() ? std::string() : m_entries[0].options.outDir;
    // Remembered only if this call made it, so a folder that was there before is never removed at
    // the end.
    if (!outDir.empty() && access(outDir.c_str(), F_OK) != 0 && mkdir(outDir.c_str(), 0755) == 0) m_madeOutDir = outDir;

    std::mutex lock;
    size_t next = 0;
    auto work = [&] {
        for (;;) {
            size_t i;
            {
                // Released before MakeLesson runs: lessons overlap, and the progress callback can
                // take the same lock without deadlock.
                std::lock_guard<std::mutex> guard(lock);
                while (next < m_entries.size() && m_entries[next].skipped) ++next;
                if (next >= m_entries.size() || cancel.load()) return;
                i = next++;
                if (started) started(i);
            }
            const LessonResult result = MakeLesson(
                m_entries[i].options,
                [&](double done) {
                    std::lock_guard<std::mutex> guard(lock);
                    if (progress) progress(i, done);
                },
                cancel);
            std::lock_guard<std::mutex> guard(lock);
            m_entries[i].result = result;
            if (finished) finished(i);
        }
    };
    std::vector<std::thread> workers;
    // The calling thread works too, so count - 1 threads are started: 4 jobs for 2 entries give
    // one extra thread, and 0 jobs still run as one.
    const size_t count = std::min<size_t>(static_cast<size_t>(std::max(jobs, 1)), m_entries.size());
    for (size_t t = 1; t < count; ++t) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer at a time, then
        }
    }
    work();
    for (std::thread& w : workers) w.join();
    if (!m_madeOutDir.empty()) rmdir(m_madeOutDir.c_str());  // only when no lesson went there
}

// Skipped entries count as made, and an empty list gives true.
bool LessonBatch::AllMade() const {
    return std::all_of(m_entries.begin(), m_entries.end(), [](const Entry& e) { return e.skipped || e.result.ok; });
}

std::string LessonBatch::Summary() const {
    const std::string head[5] = {"file", "memos", "placed sentences", "unspoken lines", "error"};
    std::vector<std::array<std::string, 5>> rows;
    int made = 0, failed = 0, skipped = 0;
    for (const Entry& e : m_entries) {
        const LessonResult& r = e.result;
        skipped += e.skipped;
        if (e.skipped) continue;  // counted below, not listed: a folder made before lists them all
        // Sentence counts mean something only for a lesson made with a transcript; otherwise the
        // cells show "-", not 0.
        const bool script = r.ok && !e.options.transcript.empty();
        rows.push_back({e.options.recording, Cell(r.memos, r.ok), Cell(r.placedSentences, script),
                        Cell(r.unspokenLines, script), r.ok ? std::string() : r.error});
        made += r.ok;
        failed += !r.ok;
    }
    // The error column comes last and needs no padding, hence four widths for five columns.
    size_t width[4];
    for (int c = 0; c < 4; ++c) {
        width[c] = head[c].size();
        for (const auto& row : rows) width[c] = std::max(width[c], row[c].size());
    }
    // File names are padded on the right, counts on the left: "12" under "memos" gets three blanks
    // after the two that part the columns.
    auto line = [&](const std::array<std::string, 5>& cells) {
        std::string out = cells[0] + std::string(width[0] - cells[0].size(), ' ');
        for (int c = 1; c < 4; ++c) out += "  " + std::string(width[c] - cells[c].size(), ' ') + cells[c];
        out += cells[4].empty() ? "" : "  " + cells[4];
        return out + "\n";
    };
    std::string out = line({head[0], head[1], head[2], head[3], head[4]});
    for (const auto& row : rows) out += line(row);
    out += std::to_string(made) + (made == 1 ? " lesson" : " lessons") + " made, " + std::to_string(failed) + " failed";
    if (skipped > 0) out += ", " + std::to_string(skipped) + " skipped (their lessons are there already)";
    return out + "\n";
}
