// Reading a memo list file, saving it and reading the saved file loses nothing: the second read
// holds what the first one did (reals within what six decimals keep), and saving that again gives
// the same bytes.
#include <cmath>

#include "fuzz/fuzz_support.h"
#include "memo/memo_file.h"

namespace {

struct Read {
    MemoList params, priorities;
    GroupList groups;
};

bool ReadLesson(const std::string& mp3, Read& read) {
    return ReadMemoListFile(mp3, 1, read.params, read.priorities, read.groups, fuzz::QuietSink());
}

bool SameReal(float a, float b) {
    // NaN never equals itself, so two NaNs are matched here; equal infinities are matched on the
    // next line, since their difference would be NaN and fail the tolerance test.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    if (std::isinf(a) || std::isinf(b)) return a == b;
    // "%f" keeps six decimals; reading back rounds to the nearest float.
    const double tolerance = 0.5e-6 + std::fabs(static_cast<double>(a)) * 1e-7;
    return std::fabs(static_cast<double>(a) - b) <= tolerance;
}

void CheckSameRecord(const CArchMemo* a, const CArchMemo* b) {
    FUZZ_CHECK(a && b);
    FUZZ_CHECK(a->m_text == b->m_text);
    FUZZ_CHECK(a->m_type == b->m_type);
    FUZZ_CHECK(a->m_number == b->m_number && a->m_entryNo == b->m_entryNo);
    FUZZ_CHECK(a->m_fileLong1 == b->m_fileLong1 && a->m_startBase == b->m_startBase &&
               a->m_startOffset == b->m_startOffset && a->m_fileLong4 == b->m_fileLong4);
    FUZZ_CHECK(SameReal(a->m_fileReal1, b->m_fileReal1));
    FUZZ_CHECK(SameReal(a->m_fileReal2, b->m_fileReal2));
}

void CheckSameLists(const Read& a, const Read& b) {
    // The sizes are compared first because the loops index `b` by the counts of `a`.
    FUZZ_CHECK(a.params.size() == b.params.size());
    FUZZ_CHECK(a.priorities.size() == b.priorities.size());
    FUZZ_CHECK(a.groups.size() == b.groups.size());
    for (std::size_t i = 0; i < a.params.size(); ++i) CheckSameRecord(a.params[i].get(), b.params[i].get());
    for (std::size_t i = 0; i < a.priorities.size(); ++i)
        CheckSameRecord(a.priorities[i].get(), b.priorities[i].get());
    for (std::size_t i = 0; i < a.groups.size(); ++i) {
        FUZZ_CHECK(a.groups[i] && b.groups[i] && a.groups[i]->size() == b.groups[i]->size());
        for (std::size_t j = 0; j < a.groups[i]->size(); ++j)
            CheckSameRecord((*a.groups[i])[j].get(), (*b.groups[i])[j].get());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string wmo = fuzz::WriteScratch("lesson.wmo", std::string(reinterpret_cast<const char*>(data), size));
    // No recording is written: the reader and the saver take its path, and the list they work on
    // is lesson.wmo beside it.
    const std::string mp3 = fuzz::ScratchDir() + "/lesson.mp3";
    Read first;
    // Input the reader refuses ends the run here; once a list has been read, every later save and
    // read must succeed.
    if (!ReadLesson(mp3, first)) return 0;
    const MessageSink quiet = fuzz::QuietSink();
    FUZZ_CHECK(SaveMemoListFile(mp3, first.params, first.priorities, first.groups, quiet));
    std::string saved;
    // Fetched before the second save, which writes over the same file.
    FUZZ_CHECK(fuzz::ReadWhole(wmo, saved));

    Read second;
    FUZZ_CHECK(ReadLesson(mp3, second));
    CheckSameLists(first, second);
    FUZZ_CHECK(SaveMemoListFile(mp3, second.params, second.priorities, second.groups, quiet));
    std::string savedAgain;
    FUZZ_CHECK(fuzz::ReadWhole(wmo, savedAgain));
    // The first save may differ from the input, which is never compared with it. From then on the
    // bytes must stay fixed, so a real that drifts within the tolerance above but changes its
    // written form still fails.
    FUZZ_CHECK(saved == savedAgain);
    return 0;
}
