#include "tests/support/unwritten_fifo.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

bool ReturnsWithoutAWriter(const std::string& fifo, const std::function<void()>& read) {
    std::atomic<bool> done {false};
    std::thread reader([&] {
        read();
        done.store(true);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool byItself = done.load();
    while (!done.load()) {
        // Opening for writing succeeds only while a reader has it open; closing again gives that
        // reader the end of the stream.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reader.join();
    return byItself;
}
