/*
 * Writes a file under a hidden temporary name, locked with flock while it is open, and then moves
 * it to its target name. The first error stays in m_error, so a later success cannot get a broken
 * file placed. Either commit() does everything, syncing and renaming under the lock, or finish()
 * closes the file first, perhaps leaving its sync to a FileSyncer, and commit() then has the
 * placing left. RemoveLeftovers uses the same lock, together with the time the process started, to
 * tell abandoned files from those still in use.
 */
#include "platform/safe_file.h"

#include "platform/file_syncer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <random>
#include <utility>

namespace {

// Taken while the program starts, before any of its writers could have made a file. File times
// come from the kernel's coarse clock, which lags the precise one by up to a tick: read against
// the precise clock, a file made right after the start could look older than the process.
const struct timespec kProcessStart = [] {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}();

const char kPartTag[] = ".part-";
constexpr std::size_t kRandomLength = 6;

// The generator is shared, so threads take turns at it. The suffix need not be unique: the
// constructor opens with O_EXCL and tries another when the name is taken.
std::string RandomSuffix() {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mutex mutex;
    static std::mt19937_64 random{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
    std::lock_guard<std::mutex> lock(mutex);
    std::string s;
    for (std::size_t i = 0; i < kRandomLength; ++i) s += kAlphabet[random() % (sizeof kAlphabet - 1)];
    return s;
}

std::string NameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The tag and the suffix take 6 + 6 = 12 characters, and something must stand before them:
// ".a.part-Ab3xYz" passes, ".part-Ab3xYz" alone does not. No leading dot is asked for, so the
// names ReplacingFile makes pass too.
bool IsPartName(const std::string& name) {
    const std::size_t tail = sizeof kPartTag - 1 + kRandomLength;
    if (name.size() <= tail || name.compare(name.size() - tail, sizeof kPartTag - 1, kPartTag) != 0) return false;
    for (std::size_t i = name.size() - kRandomLength; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// Strictly earlier: a file stamped with the very moment of the start does not count as older.
bool Before(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Moves `from` onto `to` only when nothing is there: atomically where the file system can, else
// through a hard link, else (a file system with neither) after a look.
int PlaceWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // These errors say that the kernel or the file system lacks the flag. Others, EEXIST above
    // all, are the final answer.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    // link fails with EEXIST when the name is taken, so this way replaces nothing either.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return errno;
    struct stat st {};
    // lstat rather than stat, so that a symbolic link leading nowhere also counts as something
    // there.
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

// A rename changes the folder, not the file, so the folder needs a sync of its own before the new
// name is sure to last.
bool SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

SafeFile::SafeFile(const std::string& target, SafeFileOptions options)
    : m_target(target), m_options(std::move(options)) {
    // A temporary folder must lie on the target's file system, since a rename cannot cross from
    // one to another.
    const std::string folder = m_options.temporaryFolder.empty() ? FolderOf(target) : m_options.temporaryFolder;
    // Short enough that the whole name fits wherever the target's name does.
    const std::string name = NameOf(target).substr(0, 200);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // At most 1 + 200 + 12 = 213 bytes, within the usual limit of 255 for a name.
        const std::string path = folder + "/." + name + kPartTag + RandomSuffix();
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, m_options.mode);
        if (m_fd >= 0) {
            m_temporary = path;
            break;
        }
        if (errno != EEXIST) break;
    }
    if (m_fd < 0) {
        fail(errno);
        return;
    }
    // Nobody else has the name yet, so the lock cannot be refused.
    ::flock(m_fd, LOCK_EX | LOCK_NB);
    struct stat old {};
    if (m_options.keepOwnerAndMode && ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        // Another owner is only kept where the system allows it.
        const int owned = ::fchown(m_fd, old.st_uid, old.st_gid);
        (void)owned;
        ::fchmod(m_fd, old.st_mode & 07777);
    }
}

SafeFile::~SafeFile() { drop(); }

// The source is left with no descriptor, stream or temporary name, so its destructor neither
// closes nor removes what has moved here.
SafeFile::SafeFile(SafeFile&& other) noexcept
    : m_target(std::move(other.m_target)),
      m_temporary(std::exchange(other.m_temporary, {})),
      m_options(std::move(other.m_options)),
      m_fd(std::exchange(other.m_fd, -1)),
      m_stream(std::exchange(other.m_stream, nullptr)),
      m_error(other.m_error),
      m_whole(other.m_whole) {}

SafeFile& SafeFile::operator=(SafeFile&& other) noexcept {
    if (this != &other) {
        drop();
        m_target = std::move(other.m_target);
        m_temporary = std::exchange(other.m_temporary, {});
        m_options = std::move(other.m_options);
        m_fd = std::exchange(other.m_fd, -1);
        m_stream = std::exchange(other.m_stream, nullptr);
        m_error = other.m_error;
        m_whole = other.m_whole;
    }
    return *this;
}

// Closes without syncing and removes the temporary file. After a successful placeFile() the name
// is empty, so the target is left alone.
void SafeFile::drop() {
    closeFile(false);
    if (!m_temporary.empty()) ::unlink(m_temporary.c_str());
    m_temporary.clear();
}

// Keeps the first error, which is nearest the cause. An errno of 0 becomes EIO, since 0 in m_error
// means that nothing failed. The result is false so that callers can return it directly.
bool SafeFile::fail(int error) {
    if (m_error == 0) m_error = error ? error : EIO;
    return false;
}

bool SafeFile::write(const void* data, std::size_t size) {
    if (m_fd < 0) return fail(EBADF);
    // Once stream() has been called, data goes through its buffer too, so that the bytes of both
    // ways stay in order.
    if (m_stream) {
        if (std::fwrite(data, 1, size, m_stream) != size) return fail(errno);
        return m_error == 0;
    }
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(m_fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes is taken as a full disk; going round again might never end.
        if (n <= 0) return fail(n < 0 ? errno : ENOSPC);
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return m_error == 0;
}

// The stream takes over m_fd, which stays set for syncing. closeFile() closes both with one
// fclose, so the caller must not close the stream.
std::FILE* SafeFile::stream() {
    if (!m_stream && m_fd >= 0) {
        m_stream = ::fdopen(m_fd, "wb");
        if (!m_stream) fail(errno);
    }
    return m_stream;
}

// True after a handover means only that the file is queued; whether its data reached the disk is
// known from the syncer's Wait(). A file that already has an error is not handed over.
bool SafeFile::syncData(bool mayHandOver) {
    if (!m_options.syncFile) return true;
    if (mayHandOver && m_options.syncer && m_error == 0) {
        // Errors of the write-back show in the syncer's own sync.
        ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        // The syncer needs a copy because closeFile() closes m_fd right afterwards. The copy
        // shares the flock, so the file stays locked until that is closed too.
        const int copy = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) return fail(errno);
        m_options.syncer->Add(copy, m_target);
        return true;
    }
    return ::fsync(m_fd) == 0 || fail(errno);
}

// The stream is flushed before the sync, which covers only what has reached the kernel. Without
// `sync` the file is being dropped or was synced before, so errors in closing it are not recorded.
bool SafeFile::closeFile(bool sync, bool mayHandOver) {
    if (m_fd < 0) return m_error == 0;
    if (m_stream) {
        if (sync && (std::ferror(m_stream) || std::fflush(m_stream) != 0)) fail(errno);
        if (sync) syncData(mayHandOver);
        if (std::fclose(m_stream) != 0 && sync) fail(errno);
        m_stream = nullptr;
    } else {
        if (sync) syncData(mayHandOver);
        if (::close(m_fd) != 0 && sync) fail(errno);
    }
    m_fd = -1;
    return m_error == 0;
}

// The temporary name is kept, so without a later commit() the destructor still removes the file.
bool SafeFile::finish() {
    if (m_temporary.empty()) return fail(EBADF);
    m_whole = closeFile(true, true);
    return m_whole;
}

bool SafeFile::placeFile() {
    if (m_options.replace) {
        if (std::rename(m_temporary.c_str(), m_target.c_str()) != 0) return fail(errno);
    } else if (const int error = PlaceWithoutReplacing(m_temporary, m_target)) {
        return fail(error);
    }
    m_temporary.clear();
    return true;
}

bool SafeFile::commit() {
    if (m_temporary.empty()) return fail(EBADF);
    if (m_fd >= 0) {
        // Synced while still locked, so that no cleaner takes the file before it has its name.
        if (m_stream && (std::ferror(m_stream) || std::fflush(m_stream) != 0)) fail(errno);
        if (m_error == 0 && m_options.syncFile && ::fsync(m_fd) != 0) fail(errno);
        if (m_error != 0) return false;
        m_whole = true;
        // The result is held back so that the descriptor is closed even when placing failed. The
        // temporary name then remains, and drop() removes the file.
        const bool placed = placeFile();
        if (!closeFile(false) || !placed) return false;
    } else {
        // Already closed by finish(): an error from then keeps the file from being placed.
        if (m_error != 0 || !placeFile()) return false;
    }
    // A failure here returns false although the file already has its target name.
    if (m_options.syncFolder && !SyncFolder(FolderOf(m_target))) return fail(errno);
    return true;
}

// The caller now has to remove the file, as the destructor no longer knows its name. The name is
// returned even when closing failed; m_error has the reason.
std::string SafeFile::keepTemporary() {
    closeFile(true);
    return std::exchange(m_temporary, {});
}

void RemoveLeftovers(const std::string& folder, bool folders, const std::function<bool(const std::string&)>& ours,
                     const std::function<void(int folderFd, const std::string& name)>& remove) {
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return;
    // closedir closes the descriptor given to fdopendir, so the listing gets a copy and dirFd
    // stays usable for openat and `remove`.
    const int listFd = ::dup(dirFd);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0) ::close(listFd);
        ::close(dirFd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || !ours(name)) continue;
        // O_NOFOLLOW makes a symbolic link fail to open, and O_NONBLOCK keeps a FIFO from holding
        // up the search.
        const int fd = ::openat(dirFd, name.c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (folders ? O_DIRECTORY : 0));
        if (fd < 0) continue;
        // What was modified since this process started is passed over, locked or not, and so is
        // what belongs to another user.
        struct stat st {};
        // A writer at work holds the lock; one that finished gave the file another name.
        if (::fstat(fd, &st) == 0 && (folders ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) && st.st_uid == ::geteuid() &&
            Before(st.st_mtim, kProcessStart) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Between openat and flock a writer may have renamed its file and let go of the lock.
            // Comparing inode and device shows whether the name still leads to the locked file.
            struct stat now {};
            // Still the same one under that name: removed while its lock is held.
            if (::fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == st.st_ino &&
                now.st_dev == st.st_dev)
                remove(dirFd, name);
        }
        ::close(fd);
    }
    ::closedir(dir);
    ::close(dirFd);
}

void RemoveStaleTemporaries(const std::string& folder) {
    RemoveLeftovers(folder, false, IsPartName, [](int dirFd, const std::string& name) { ::unlinkat(dirFd, name.c_str(), 0); });
}
