#include "platform/file_syncer.h"

#include <fcntl.h>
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
    if (m_last.fd >= 0) ::close(m_last.fd);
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
    if (m_last.fd >= 0) {
        // Every file's data is written; their inodes and names, and the disk's own cache, wait
        // for this.
        if (::syncfs(m_last.fd) != 0 && m_error == 0) {
            m_error = errno;
            m_failedName = m_last.name;
        }
        ::close(m_last.fd);
        m_last = File{-1, {}};
    }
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
        while (::sync_file_range(file.fd, 0, 0,
                                 SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        lock.lock();
        // The newest file stays open for Wait's sync; the one before is done with.
        const int done = m_last.fd;
        m_last = file;
        m_busy = false;
        if (error != 0 && m_error == 0) {
            m_error = error;
            m_failedName = file.name;
        }
        lock.unlock();
        if (done >= 0 && ::close(done) != 0 && errno != EINTR) {
            lock.lock();
            if (m_error == 0) m_error = errno;
            lock.unlock();
        }
        lock.lock();
        m_changed.notify_all();
    }
}
