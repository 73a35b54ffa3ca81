#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int OpenRegularFile(const std::string& path, FileRefusal& refusal, std::string& why) {
    refusal = FileRefusal::CannotOpen;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        why = std::strerror(errno);
    } else if (S_ISDIR(info.st_mode)) {
        refusal = FileRefusal::Folder;
        why = std::strerror(EISDIR);
    } else if (!S_ISREG(info.st_mode)) {
        refusal = FileRefusal::NotRegular;
        why = "not a regular file";
    } else {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) {
            refusal = FileRefusal::None;
            why.clear();
            return fd;
        }
        why = std::strerror(errno);
    }
    ::close(fd);
    return -1;
}
