#pragma once
// Helpers shared by the fuzz harnesses. Every harness defines LLVMFuzzerTestOneInput; built with
// clang it is driven by libFuzzer, in the ordinary build replay_main.cpp feeds it the committed
// inputs. A broken property aborts, which both drivers report as a failure.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "memo/arch_memo.h"
#include "platform/message_sink.h"

#define FUZZ_CHECK(cond)                                                              \
    do {                                                                              \
        if (!(cond)) {                                                                \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                             \
        }                                                                             \
    } while (0)

namespace fuzz {

// A folder of this process's own for the readers that take a path (tmpfs when there is one).
const std::string& ScratchDir();
// Writes `bytes` as ScratchDir()/name and gives the path.
std::string WriteScratch(const std::string& name, const std::string& bytes);
bool ReadWhole(const std::string& path, std::string& bytes);

// Logs go nowhere: the harnesses look at results, not messages.
MessageSink QuietSink();

// Takes an input apart front to back; past its end every call gives zeros and empty text.
class InputCursor {
public:
    InputCursor(const uint8_t* data, std::size_t size)
        : m_bytes(reinterpret_cast<const char*>(data), size) {}
    uint8_t Byte() { return m_pos < m_bytes.size() ? static_cast<uint8_t>(m_bytes[m_pos++]) : 0; }
    int32_t Int32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
        return static_cast<int32_t>(v);
    }
    // Up to the next NUL (consumed) or the end.
    std::string Piece() {
        std::string::size_type end = m_bytes.find('\0', m_pos);
        if (end == std::string::npos) end = m_bytes.size();
        std::string piece = m_bytes.substr(m_pos, end - m_pos);
        m_pos = end < m_bytes.size() ? end + 1 : end;
        return piece;
    }
    std::string Rest() {
        std::string rest = m_bytes.substr(m_pos);
        m_pos = m_bytes.size();
        return rest;
    }
    bool AtEnd() const { return m_pos >= m_bytes.size(); }

private:
    std::string m_bytes;
    std::size_t m_pos = 0;
};

// One lines-of-text list, split at LF with the LF kept, as the script line list is.
std::vector<std::string> SplitLinesKeepingBreaks(const std::string& text);

}  // namespace fuzz
