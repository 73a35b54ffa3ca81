#pragma once
#include <cstdint>
#include <string>

#include "memo/arch_memo.h"
#include "platform/message_sink.h"

// A parameter memo's text is a run of tagged values such as
// "[SampleFreq]=44100[TotalLength]=176400[ExcutionSize]=88200", all counted in samples.

// The value after the first occurrence of `key` (brackets and "=" included), up to the next "["
// or the end, with trailing white space removed; leading white space is allowed. False when the
// key is missing or the value is not a whole 32-bit number.
bool LookupParameter(const std::string& text, const std::string& key, int32_t& value);

// Checks the lesson-wide values in the parameter memo of memo 0 and logs what is missing.
void CheckParameterList(const MemoList& params, const MessageSink& log);

// The number of samples the memo's picture spans; false, with the reason logged, when the memo
// is missing or has no execution size.
bool LookupExcutionSize(const CArchMemo* paramMemo, int32_t& samples, const MessageSink& log);
