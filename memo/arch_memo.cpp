/*
 * The priority has no field of its own: it is parsed from m_type on each read and stored as
 * decimal text.
 */
#include "memo/arch_memo.h"

#include "platform/text_file.h"

int CArchMemo::GetTypeCode() const {
    if (m_type.empty()) return 0;
    long value = 0;
    if (!ParseWholeLong(m_type, value)) return 0;
    if (value == 1) return 1;
    if (value == 2) return 2;
    return 0;
}

void CArchMemo::SetTypeCode(int code) {
    if (code == 0 || code == 1 || code == 2) m_type = std::to_string(code);
}
