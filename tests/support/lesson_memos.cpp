/*
 * Flattens a lesson's memo list into LessonMemo records, joining the parameter, priority and group
 * records that share an index.
 */
#include "tests/support/lesson_memos.h"

#include "memo/memo_file.h"
#include "memo/parameter_list.h"

bool ReadLessonMemos(const std::string& soundPath, std::vector<LessonMemo>& memos, int32_t* total) {
    MemoList params, priorities;
    GroupList groups;
    memos.clear();
    if (!ReadMemoListFile(soundPath, 1, params, priorities, groups, [](const std::string&) {})) return false;
    for (size_t n = 0; n < params.size(); ++n) {
        LessonMemo m;
        int32_t size = 0;
        if (!LookupParameter(params[n]->m_text, "[SampleFreq]=", m.rate) ||
            !LookupParameter(params[n]->m_text, "[ExcutionSize]=", size))
            return false;
        // With an empty list this never runs: total stays untouched and the result is true.
        if (n == 0 && total && !LookupParameter(params[n]->m_text, "[TotalLength]=", *total)) return false;
        m.start = params[n]->m_startBase + params[n]->m_startOffset;
        m.length = size;
        // When there are fewer priorities than memos, the rest keep -1.
        if (n < priorities.size()) m.priority = priorities[n]->GetTypeCode();
        for (const auto& e : *groups[n]) m.entries.push_back(e->m_text);
        memos.push_back(m);
    }
    return true;
}
