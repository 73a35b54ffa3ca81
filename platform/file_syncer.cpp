#include "platform/file_syncer.h"

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

namespace {
constexpr decltype(statfs::f_type) kFuseMagic = 0x65735546;  // FUSE_SUPER_MAGIC
}  // namespace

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
        int failed = ::syncfs(m_last.fd) != 0 ? errno : 0;
        if (::close(m_last.fd) != 0 && errno != EINTR && failed == 0) failed = errno;
        if (failed != 0 && m_error == 0) {
            m_error = failed;
            m_failedName = m_last.name;
        }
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
        // A FUSE file system (sshfs, say) hears of a file's fsync but never of a syncfs: there
        // each file is synced on its own, as before.
        struct statfs where {};
        const bool eachFile = ::fstatfs(file.fd, &where) == 0 && where.f_type == kFuseMagic;
        while ((eachFile ? ::fdatasync(file.fd)
                         : ::sync_file_range(file.fd, 0, 0,
                                             SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                                 SYNC_FILE_RANGE_WAIT_AFTER)) != 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        // The newest file stays open for Wait's sync; the one before is done with. It is closed
        // while this file still counts as busy, so that Wait does not return before its close
        // (which may report a write error of its own, as over NFS).
        lock.lock();
        const File done = m_last;
        m_last = file;
        lock.unlock();
        int closeError = 0;
        if (done.fd >= 0 && ::close(done.fd) != 0 && errno != EINTR) closeError = errno;
        lock.lock();
        m_busy = false;
        if (closeError != 0 && m_error == 0) {
            m_error = closeError;
            m_failedName = done.name;
        }
        if (error != 0 && m_error == 0) {
            m_error = error;
            m_failedName = file.name;
        }
        m_changed.notify_all();
    }
}
