// Reads and saves a generated memo list of 10,000 memos and prints the times next to a plain
// buffered read and a plain buffered copy of the same file, as ratios. Figures only; no limits.
// Wall-clock and processor time are both shown: on a busy machine the wall-clock of the longer
// runs takes in other programs' turns, while the processor time stays this program's own.
#include <time.h>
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

double ProcessorMs() {
    timespec now {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Times {
    double wallMs;
    double cpuMs;
};

// Medians of kRuns runs, in milliseconds. `work` may return something whose destruction is not
// part of the work (the lists read); it is dropped after the clocks stop.
template <class Work>
Times Median(Work work) {
    std::vector<double> walls, cpus;
    for (int i = 0; i < kRuns; ++i) {
        const double cpuStart = ProcessorMs();
        const auto start = Clock::now();
        [[maybe_unused]] const auto kept = work();
        walls.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        cpus.push_back(ProcessorMs() - cpuStart);
    }
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    return {walls[walls.size() / 2], cpus[cpus.size() / 2]};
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

    const Times read = Median([&] {
        MemoLists lists;
        if (!ReadMemoListFile(sound, 1, lists.params, lists.priorities, lists.groups, quiet)) std::abort();
        return lists;
    });
    const Times plainRead = Median([&] {
        if (PlainRead(wmo).size() != size) std::abort();
        return 0;
    });
    // Saving flushes the file to the disk; the plain copy does not, so it is shown both ways.
    const Times save = Median([&] {
        if (!SaveMemoListFile(sound, params, priorities, groups, quiet)) std::abort();
        return 0;
    });
    const std::string copy = (dir / "copy.wmo").string();
    const Times plainCopy = Median([&] {
        PlainCopy(wmo, copy, false);
        return 0;
    });
    const Times syncedCopy = Median([&] {
        PlainCopy(wmo, copy, true);
        return 0;
    });

    std::printf("memo list of %d memos, %llu bytes, median of %d runs\n", kMemos,
                static_cast<unsigned long long>(size), kRuns);
    std::printf("%-28s %10s %10s   %s\n", "", "wall", "processor", "ratios: wall (processor)");
    auto row = [](const char* name, Times t) { std::printf("%-28s %7.3f ms %7.3f ms", name, t.wallMs, t.cpuMs); };
    auto ratio = [](Times t, Times peer, const char* what) {
        std::printf("   %5.1f x (%5.1f x) %s", t.wallMs / peer.wallMs, t.cpuMs / peer.cpuMs, what);
    };
    row("plain buffered read", plainRead);
    std::printf("\n");
    row("read memo list", read);
    ratio(read, plainRead, "plain read");
    std::printf("\n");
    row("plain buffered copy", plainCopy);
    std::printf("\n");
    row("plain buffered copy + fsync", syncedCopy);
    std::printf("\n");
    row("save memo list", save);
    ratio(save, plainCopy, "plain copy");
    ratio(save, syncedCopy, "copy + fsync");
    std::printf("\n");
    fs::remove_all(dir);
    return 0;
}
