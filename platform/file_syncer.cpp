#include "platform/file_syncer.h"

#include <unistd.h>

#include <cerrno>

FileSyncer::FileSyncer(std::size_t pending) : m_pending(pending > 0 ? pending : 1), m_thread([this] { Run(); }) {}

FileSyncer::~FileSyncer() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
    for (const File& file : m_files) ::close(file.fd);
}

void FileSyncer::Add(int fd, const std::string& name) {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [this] { return m_files.size() < m_pending || m_stop; });
    if (m_stop) {
        ::close(fd);
        return;
    }
    m_files.push_back(File{fd, name});
    lock.unlock();
    m_changed.notify_all();
}

bool FileSyncer::Wait(std::string& name, int& error) {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [this] { return (m_files.empty() && !m_busy) || m_stop; });
    name = m_failedName;
    error = m_error;
    return m_error == 0;
}

void FileSyncer::Run() {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_files.empty() || m_stop; });
        if (m_stop) return;
        const File file = m_files.front();
        m_files.pop_front();
        m_busy = true;
        lock.unlock();
        m_changed.notify_all();  // room for the next file
        int error = 0;
        while (::fdatasync(file.fd) != 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        if (::close(file.fd) != 0 && error == 0 && errno != EINTR) error = errno;
        lock.lock();
        m_busy = false;
        if (error != 0 && m_error == 0) {
            m_error = error;
            m_failedName = file.name;
        }
        m_changed.notify_all();
    }
}
