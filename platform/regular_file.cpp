/*
 * Opens a path without blocking and keeps the descriptor only when fstat shows a regular file. The
 * check is made on the open descriptor, not on the path, so the file checked is the file read.
 * OpenRegularFile turns the outcome into a reason and words, while RegularFile owns the descriptor
 * and serves the two functions that read into a string.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

int OpenOnlyRegular(const std::string& path, int flags, int& error, bool* notRegular) {
    error = 0;
    if (notRegular) *notRegular = false;
    // O_NOCTTY keeps a terminal found at the path from becoming the program's controlling one. The
    // mode matters only when `flags` has O_CREAT.
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = errno;
    } else if (!S_ISREG(info.st_mode)) {
        if (notRegular) *notRegular = true;
        error = S_ISDIR(info.st_mode) ? EISDIR : ENODEV;
    } else {
        // Clears the one flag and leaves the descriptor's other status flags, such as O_APPEND, as
        // they were.
        const int status = ::fcntl(fd, F_GETFL);
        if (status >= 0 && ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == 0) return fd;
        error = errno;
    }
    ::close(fd);
    return -1;
}

int OpenRegularFile(const std::string& path, FileRefusal& refusal, std::string& why) {
    int error = 0;
    bool notRegular = false;
    const int fd = OpenOnlyRegular(path, O_RDONLY, error, &notRegular);
    refusal = FileRefusal::None;
    why.clear();
    if (fd >= 0) return fd;
    if (!notRegular) {
        refusal = FileRefusal::CannotOpen;
        why = std::strerror(error);
    } else if (error == EISDIR) {
        refusal = FileRefusal::Folder;
        why = std::strerror(error);
    } else {
        refusal = FileRefusal::NotRegular;
        why = "not a regular file";
    }
    return -1;
}

RegularFile::RegularFile(const std::string& path) {
    m_fd = OpenOnlyRegular(path, O_RDONLY, m_error, &m_notRegular);
    struct stat info {};
    // Should fstat fail, the file stays open with size 0; ReadRegularFile still keeps to its
    // limit, since it counts the bytes it reads.
    if (m_fd >= 0 && ::fstat(m_fd, &info) == 0) m_size = static_cast<std::uint64_t>(info.st_size);
}

RegularFile::~RegularFile() {
    if (m_fd >= 0) ::close(m_fd);
}

// Whether or not fdopen succeeds, the object gives up the descriptor, so isOpen() is false
// afterwards and the destructor closes nothing.
std::FILE* RegularFile::releaseStream() {
    if (m_fd < 0) return nullptr;
    std::FILE* stream = ::fdopen(m_fd, "rb");
    if (!stream) {
        m_error = errno;
        ::close(m_fd);
    }
    m_fd = -1;
    return stream;
}

namespace {
// Up to `limit` bytes appended to `bytes`; false on a read error.
bool ReadUpTo(int fd, std::uint64_t limit, std::string& bytes, int& error) {
    char chunk[65536];
    while (bytes.size() < limit) {
        // What `bytes` already holds counts towards the limit. For a limit of 70000 the first read
        // asks for 65536 bytes and, if it gets them all, the next for 4464.
        const std::uint64_t want = std::min<std::uint64_t>(sizeof chunk, limit - bytes.size());
        const ssize_t got = ::read(fd, chunk, static_cast<std::size_t>(want));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = errno;
            return false;
        }
        if (got == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
}
}  // namespace

FileReadResult ReadRegularFile(const std::string& path, std::uint64_t maxBytes, std::string& bytes, int* error) {
    bytes.clear();
    int ignored = 0;
    int& why = error ? *error : ignored;
    why = 0;
    RegularFile file(path);
    if (!file.isOpen()) {
        why = file.error();
        return file.notRegular() ? FileReadResult::NotRegular : FileReadResult::CannotOpen;
    }
    if (file.size() > maxBytes) return FileReadResult::TooLarge;
    // One byte past the limit tells a file that grew while it was read.
    const std::uint64_t limit = maxBytes == UINT64_MAX ? maxBytes : maxBytes + 1;
    // Room for the whole file at once (and the one byte that shows its end), not a string that
    // doubles its way there.
    bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(file.size() + 1, limit)));
    if (!ReadUpTo(file.fd(), limit, bytes, why)) {
        bytes.clear();
        return FileReadResult::ReadFailed;
    }
    // With maxBytes 10 up to 11 bytes are read, and an 11th means the file is too large. `bytes`
    // is emptied so that the caller gets no cut-off content.
    if (bytes.size() > maxBytes) {
        bytes.clear();
        return FileReadResult::TooLarge;
    }
    return FileReadResult::Ok;
}

// When a read fails, `bytes` may still hold what came before the error.
bool ReadRegularFileHead(const std::string& path, std::size_t count, std::string& bytes) {
    bytes.clear();
    RegularFile file(path);
    int why = 0;
    return file.isOpen() && ReadUpTo(file.fd(), count, bytes, why);
}
