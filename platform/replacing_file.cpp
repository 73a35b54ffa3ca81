/*
 * Writes a replacement under a temporary name and renames it over the target. m_path also records
 * whether a temporary file is left to remove. The order is takeStream, CloseSynced, commit: commit
 * refuses while the object still holds the stream.
 */
#include "platform/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ReplacingFile::ReplacingFile(const std::string& target)
    : m_target(target), m_path(target + ".part-XXXXXX") {
    int fd = ::mkostemp(&m_path[0], O_CLOEXEC);
    if (fd < 0) {
        m_path.clear();
        return;
    }
    // mkstemp makes the file private to its owner; it becomes a lesson file like any other.
    ::fchmod(fd, 0644);
    m_stream = ::fdopen(fd, "wb");
    if (!m_stream) {
        ::close(fd);
        ::unlink(m_path.c_str());
        m_path.clear();
    }
}

ReplacingFile::~ReplacingFile() {
    if (m_stream) std::fclose(m_stream);
    if (!m_path.empty()) ::unlink(m_path.c_str());
}

std::FILE* ReplacingFile::takeStream() {
    std::FILE* stream = m_stream;
    m_stream = nullptr;
    return stream;
}

bool ReplacingFile::commit() {
    if (m_path.empty() || m_stream) return false;
    if (std::rename(m_path.c_str(), m_target.c_str()) != 0) return false;
    m_path.clear();
    return true;
}

bool CloseSynced(std::FILE* stream) {
    if (!stream) return false;
    bool ok = !std::ferror(stream) && std::fflush(stream) == 0 && ::fsync(fileno(stream)) == 0;
    // fclose stands before `ok`, so the stream is closed even when an earlier step failed.
    return std::fclose(stream) == 0 && ok;
}
