#pragma once
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Calls a reader (a decoder, say) on a thread of its own, a few blocks ahead of the caller, so
// that reading and what the caller does with each block use two cores. Blocks arrive in order;
// dropped early, it waits for the read under way and reads no more.
class ReadAhead {
public:
    // `read` fills up to `size` bytes and gives the count; 0 ends the reading.
    using Reader = std::function<std::size_t(unsigned char* out, std::size_t size)>;
    ReadAhead(Reader read, std::size_t blockBytes, int blocks = 3);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next block, valid until the next call; 0 bytes at the end. What the reader threw is
    // thrown here.
    std::size_t Next(const unsigned char*& data);

private:
    void Run();

    struct Block {
        std::vector<unsigned char> bytes;
        std::size_t size = 0;
    };
    Reader m_read;
    std::vector<Block> m_blocks;  // a ring: the reader fills m_filled, the caller takes m_taken
    std::size_t m_filled = 0;     // blocks filled so far
    std::size_t m_taken = 0;      // blocks handed out so far (the last one still in use)
    bool m_ended = false;
    bool m_stop = false;
    std::exception_ptr m_error;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::thread m_thread;
};
