/*
 * Fills a ring of buffers on one thread while the caller empties it. Two running counts under
 * m_lock, m_filled and m_taken, pick the slots by their remainder. Reading and using a block
 * happen outside the lock, which works because the counts keep both sides on different slots.
 */
#include "platform/read_ahead.h"

#include <algorithm>

// At least two blocks: with one, the wait in Run would test 0 + 1 < 0 + 1 and never let a read
// start.
ReadAhead::ReadAhead(Reader read, std::size_t blockBytes, int blocks)
    : m_read(std::move(read)), m_blocks(static_cast<std::size_t>(std::max(blocks, 2))) {
    for (Block& b : m_blocks) b.bytes.resize(blockBytes);
    m_thread = std::thread([this] { Run(); });
}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void ReadAhead::Run() {
    for (;;) {
        Block* block;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            // The block handed out last is still the caller's: the ring keeps one free for it.
            m_changed.wait(lock, [this] { return m_stop || m_filled + 1 < m_taken + m_blocks.size(); });
            if (m_stop) return;
            block = &m_blocks[m_filled % m_blocks.size()];
        }
        bool end = false;
        try {
            block->size = m_read(block->bytes.data(), block->bytes.size());
            end = block->size == 0;
        } catch (...) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_error = std::current_exception();
            end = true;
        }
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // The empty block at the end is counted as well; a read that threw is not.
            if (!m_error) ++m_filled;
            m_ended = end;
        }
        m_changed.notify_all();
        if (end) return;
    }
}

std::size_t ReadAhead::Next(const unsigned char*& data) {
    std::unique_lock<std::mutex> lock(m_lock);
    // An error goes before blocks that are filled but not yet taken.
    m_changed.wait(lock, [this] { return m_error || m_taken < m_filled || m_ended; });
    if (m_error) std::rethrow_exception(m_error);
    if (m_taken >= m_filled) {
        data = nullptr;
        return 0;
    }
    const Block& block = m_blocks[m_taken % m_blocks.size()];
    ++m_taken;
    lock.unlock();
    m_changed.notify_all();
    data = block.bytes.data();
    return block.size;
}
