#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One part of a memo: its parameter memo, its priority memo or one of its entries. Texts are
// code page 932 bytes and may hold line breaks. The four "file" numbers mean nothing to the
// reader; they are kept so that a saved memo list gives other tools back what they wrote.
class CArchMemo {
public:
    void SetText(const std::string& text) { m_text = text; }
    std::string GetText() const { return m_text; }
    void SetTypeText(const std::string& type) { m_type = type; }
    std::string GetTypeText() const { return m_type; }

    // Priority code of a priority memo: 0 (High), 1 (Mid) or 2 (Low); empty or foreign text is 0.
    int GetTypeCode() const;
    // Writes 0, 1 or 2 as the type text; any other code leaves it unchanged.
    void SetTypeCode(int code);

    std::string m_text;
    std::string m_type;
    int32_t m_number = 0;
    int32_t m_entryNo = 0;
    float m_fileReal1 = 0.0f;
    float m_fileReal2 = 0.0f;
    int32_t m_fileLong4 = 0;
    int32_t m_startBase = 0;
    int32_t m_startOffset = 0;
    int32_t m_fileLong1 = 0;
};

// The three parallel lists: position n of each holds a part of memo n. A null pointer stands for
// a missing record, which the operations on the lists report as damage rather than crash on.
using MemoList = std::vector<std::unique_ptr<CArchMemo>>;
using MemoGroup = MemoList;
using GroupList = std::vector<std::unique_ptr<MemoGroup>>;

struct PriorityCount {
    const MemoList* list = nullptr;
    int32_t total = -1;
    int32_t high = -1;
    int32_t mid = -1;
    int32_t low = -1;
};
