/*
 * Reads tagged whole numbers out of parameter memo text and logs the ones it cannot get. Both
 * checking functions go through LookupParameter, so a missing tag and a malformed number lead to
 * the same message.
 */
#include "memo/parameter_list.h"

#include <limits>

#include "platform/text_file.h"

bool LookupParameter(const std::string& text, const std::string& key, int32_t& value) {
    std::string::size_type at = text.find(key);
    if (at == std::string::npos) return false;
    std::string::size_type from = at + key.size();
    // The search starts behind the key, past its own bracket. In
    // "[SampleFreq]=44100[TotalLength]=176400" the 13-character key gives from = 13 and to = 18,
    // hence "44100".
    std::string::size_type to = text.find('[', from);
    long parsed = 0;
    if (!ParseWholeLong(TrimRight(text.substr(from, to == std::string::npos ? to : to - from)),
                        parsed))
        return false;
    // The file's numbers are 32-bit; a wider value does not fit the memo's sample arithmetic.
    if (parsed < std::numeric_limits<int32_t>::min() || parsed > std::numeric_limits<int32_t>::max())
        return false;
    // Written only on success; a caller's earlier value survives every failure.
    value = static_cast<int32_t>(parsed);
    return true;
}

void CheckParameterList(const MemoList& params, const MessageSink& log) {
    if (params.empty()) return;
    const CArchMemo* first = params.front().get();
    // Memo 0 has to be at the front; it is not searched for further back.
    if (!first || first->m_number != 0) {
        log("parameter list not found, something wrong");
        return;
    }
    int32_t value = 0;
    if (!LookupParameter(first->m_text, "[TotalLength]=", value)) {
        log("mp3 total size not found, parameter list something wrong");
        // Returning here means that a missing total length leaves the sample frequency unchecked.
        return;
    }
    if (!LookupParameter(first->m_text, "[SampleFreq]=", value))
        log("mp3 sample freq not found, parameter list something wrong");
}

bool LookupExcutionSize(const CArchMemo* paramMemo, int32_t& samples, const MessageSink& log) {
    if (!paramMemo) {
        log("parameter not found, something wrong");
        return false;
    }
    // Zero and negative sizes pass, since only the 32-bit range is tested.
    if (!LookupParameter(paramMemo->m_text, "[ExcutionSize]=", samples)) {
        log("ExcutionSize not found, parameter list something wrong");
        return false;
    }
    return true;
}
