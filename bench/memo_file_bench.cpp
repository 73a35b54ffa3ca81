// Reads and saves a generated memo list of 10,000 memos and prints the times next to a plain
// buffered read and a plain buffered copy of the same file, as ratios. Figures only; no limits.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "memo/memo_file.h"

namespace {

const int kMemos = 10000;
const int kRuns = 15;

using Clock = std::chrono::steady_clock;

// Median of kRuns runs, in milliseconds.
template <class Work>
double MedianMs(Work work) {
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void MakeLists(MemoList& params, MemoList& priorities, GroupList& groups) {
    for (int n = 0; n < kMemos; ++n) {
        auto param = std::make_unique<CArchMemo>();
        param->m_number = n;
        param->m_startBase = n * 88200;
        param->m_text = "[SampleFreq]=44100[ExcutionSize]=88200";
        params.push_back(std::move(param));
        auto priority = std::make_unique<CArchMemo>();
        priority->m_number = n;
        priority->m_text = "+";
        priority->SetTypeCode(n % 3);
        priorities.push_back(std::move(priority));
        auto group = std::make_unique<MemoGroup>();
        for (int e = 0; e < 1 + n % 3; ++e) {
            auto entry = std::make_unique<CArchMemo>();
            entry->m_number = n;
            entry->m_entryNo = e;
            entry->m_text = "[EslScript]=" + std::to_string(n % 400) + " 1 40\nA line of the memo's own text.";
            entry->m_fileReal1 = 0.25f * static_cast<float>(e);
            group->push_back(std::move(entry));
        }
        groups.push_back(std::move(group));
    }
}

std::string PlainRead(const std::string& path) {
    std::string bytes;
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return bytes;
    char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) bytes.append(chunk, got);
    std::fclose(in);
    return bytes;
}

void PlainCopy(const std::string& from, const std::string& to, bool sync) {
    std::string bytes = PlainRead(from);
    std::FILE* out = std::fopen(to.c_str(), "wb");
    if (!out) return;
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    if (sync) {
        std::fflush(out);
        ::fsync(fileno(out));
    }
    std::fclose(out);
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("memo_file_bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string sound = (dir / "bench.mp3").string();
    const std::string wmo = (dir / "bench.wmo").string();
    const MessageSink quiet = [](const std::string&) {};

    MemoList params, priorities;
    GroupList groups;
    MakeLists(params, priorities, groups);
    if (!SaveMemoListFile(sound, params, priorities, groups, quiet)) {
        std::fprintf(stderr, "cannot write %s\n", wmo.c_str());
        return 1;
    }
    const auto size = fs::file_size(wmo);

    const double readMs = MedianMs([&] {
        MemoList p, q;
        GroupList g;
        if (!ReadMemoListFile(sound, 1, p, q, g, quiet)) std::abort();
    });
    const double plainReadMs = MedianMs([&] {
        if (PlainRead(wmo).size() != size) std::abort();
    });
    // Saving flushes the file to the disk; the plain copy does not, so it is shown both ways.
    const double saveMs = MedianMs([&] {
        if (!SaveMemoListFile(sound, params, priorities, groups, quiet)) std::abort();
    });
    const std::string copy = (dir / "copy.wmo").string();
    const double plainCopyMs = MedianMs([&] { PlainCopy(wmo, copy, false); });
    const double syncedCopyMs = MedianMs([&] { PlainCopy(wmo, copy, true); });

    std::printf("memo list of %d memos, %llu bytes, median of %d runs\n", kMemos,
                static_cast<unsigned long long>(size), kRuns);
    std::printf("%-28s %10.3f ms\n", "plain buffered read", plainReadMs);
    std::printf("%-28s %10.3f ms   %6.1f x plain read\n", "read memo list", readMs, readMs / plainReadMs);
    std::printf("%-28s %10.3f ms\n", "plain buffered copy", plainCopyMs);
    std::printf("%-28s %10.3f ms\n", "plain buffered copy + fsync", syncedCopyMs);
    std::printf("%-28s %10.3f ms   %6.1f x plain copy   %6.1f x copy + fsync\n", "save memo list", saveMs,
                saveMs / plainCopyMs, saveMs / syncedCopyMs);
    fs::remove_all(dir);
    return 0;
}
