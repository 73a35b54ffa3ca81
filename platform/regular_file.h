#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// Anything may lie at a file's name: a FIFO without a writer blocks open() and read() for good
// (on a window's thread, for good for the window), and a device such as /dev/zero never ends.
// Every reader of a recording or a companion file opens it here: without blocking, and kept only
// when it is a regular file, whose reads then block as usual (O_NONBLOCK is cleared again).

// The open() beneath everything here, for a writer too: `flags` (O_RDONLY, or O_WRONLY | O_CREAT)
// with O_NONBLOCK while the file is looked at. The descriptor, in blocking mode, or -1 with
// `error` set (EISDIR or ENODEV, and `notRegular`, for what is there but is not a regular file).
// A file O_CREAT makes gets mode 0666 less the umask.
int OpenOnlyRegular(const std::string& path, int flags, int& error, bool* notRegular = nullptr);

// Why OpenRegularFile refused a path.
enum class FileRefusal { None, Folder, NotRegular, CannotOpen };

// A read-only descriptor of `path` when it is a regular file, or -1 with the reason in `refusal`
// and the system's words for it in `why`.
int OpenRegularFile(const std::string& path, FileRefusal& refusal, std::string& why);

// The same as an object that closes what it opened.
class RegularFile {
public:
    explicit RegularFile(const std::string& path);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // Something is at the name but it is not a regular file (a folder, a FIFO, a device).
    bool notRegular() const { return m_notRegular; }
    // The errno of a failed open (ENOENT when nothing is there); 0 otherwise.
    int error() const { return m_error; }
    std::uint64_t size() const { return m_size; }
    int fd() const { return m_fd; }
    // The open file as a stream the caller closes; nullptr when not open.
    std::FILE* releaseStream();

private:
    int m_fd = -1;
    bool m_notRegular = false;
    int m_error = 0;
    std::uint64_t m_size = 0;
};

enum class FileReadResult { Ok, CannotOpen, NotRegular, TooLarge, ReadFailed };

// The whole of a regular file of at most `maxBytes` bytes. A larger file is refused before
// anything is read (and a file that grows past the limit while it is read, once it has).
// `error` gets the errno of a failed open or read.
FileReadResult ReadRegularFile(const std::string& path, std::uint64_t maxBytes, std::string& bytes,
                               int* error = nullptr);

// The first `count` bytes (fewer when the file is shorter) of a regular file.
bool ReadRegularFileHead(const std::string& path, std::size_t count, std::string& bytes);
