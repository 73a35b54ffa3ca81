#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

class FileSyncer;

// How a SafeFile takes its place. Every writer of a lesson's files states these choices instead
// of inheriting whichever its own copy of the rename dance happened to make.
struct SafeFileOptions {
    // Flush the data to the disk before the file takes its name: after a power cut the name
    // never stands for an empty or cut-off file.
    bool syncFile = true;
    // Flush the folder after the file took its name, so that the name itself survives a power cut.
    // One sync covers every name given in that folder before it.
    bool syncFolder = true;
    // A file that is replaced passes its owner (where the system allows it) and permissions on to
    // the new one.
    bool keepOwnerAndMode = false;
    // False: anything already at the target (a file, a link, a folder) stops the commit with
    // EEXIST and stays as it is.
    bool replace = true;
    // Permissions of a new file, before the umask.
    mode_t mode = 0666;
    // With syncFile: finish() sends the data on its way to the disk and leaves the wait to this
    // syncer (with a descriptor of its own) instead of waiting itself, so that a writer of many
    // files goes on at once. Such a file may take its name only after the syncer's Wait()
    // returned true. commit() and keepTemporary() still wait themselves.
    FileSyncer* syncer = nullptr;
    // Where the temporary file is made; empty: beside the target. It must be on the target's file
    // system, since the file is renamed, not copied.
    std::string temporaryFolder;
};

// A file that takes its target's name only once it is whole: a full disk, a crash or a cancel
// never leaves a cut-off file where the next reader finds it. It is written under a hidden name
// of its own (".<name>.part-" and six random characters), created exclusively and never through
// a link, and locked (flock) until it is finished, so that RemoveStaleTemporaries can tell the
// leftover of a killed writer from one still being written. Dropped without commit(), it removes
// its temporary file.
class SafeFile {
public:
    explicit SafeFile(const std::string& target, SafeFileOptions options = {});
    ~SafeFile();
    SafeFile(SafeFile&& other) noexcept;
    SafeFile& operator=(SafeFile&& other) noexcept;
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    // The temporary file exists and takes writes.
    bool isOpen() const { return m_fd >= 0; }
    // errno of the first failure; 0 while everything went well.
    int error() const { return m_error; }
    const std::string& target() const { return m_target; }
    const std::string& temporaryPath() const { return m_temporary; }
    // The temporary file holds all that was written, synced: only giving it its name failed.
    bool whole() const { return m_whole && !m_temporary.empty(); }

    bool write(const void* data, std::size_t size);
    bool write(const std::string& bytes) { return write(bytes.data(), bytes.size()); }
    // The temporary file as a stdio stream, made on first use and owned by this object.
    std::FILE* stream();
    // Ends the writing (syncs the data when asked and closes) and leaves the whole file under its
    // temporary name until commit(). For a caller that commits many files at once: no descriptor
    // stays open meanwhile, and the lock is gone, so the caller keeps the folder safe itself.
    bool finish();
    // Gives the written file its target's name (finishing it first, still locked) and syncs the
    // folder when asked. False, with error() set, when anything failed; the target is then as it
    // was and the temporary file goes away with this object.
    bool commit();
    // Gives up the temporary file without removing it (a caller that tells its user where the
    // written data is). Returns its path.
    std::string keepTemporary();

private:
    bool fail(int error);
    // The data on the disk; or, where the syncer may take the wait over, on its way there.
    bool syncData(bool mayHandOver);
    bool closeFile(bool sync, bool mayHandOver = false);
    bool placeFile();
    void drop();

    std::string m_target;
    std::string m_temporary;  // empty once committed, kept or when nothing was created
    SafeFileOptions m_options;
    int m_fd = -1;
    std::FILE* m_stream = nullptr;
    int m_error = 0;
    bool m_whole = false;
};

// Removes what writers killed before they could clean up left in `folder`: SafeFile temporaries
// and the older visible "<name>.part-XXXXXX" ones, when they are leftovers (see RemoveLeftovers).
void RemoveStaleTemporaries(const std::string& folder);

// Calls `remove` for each entry of `folder` (a regular file, or with `folders` a folder; never a
// link) whose name `ours` accepts and that is a leftover: this user's, last changed before this
// process started and locked (flock) by no one. The lock is held during the call, so no two
// cleaners take the same one, and a writer that holds its lock while it works is never disturbed.
void RemoveLeftovers(const std::string& folder, bool folders, const std::function<bool(const std::string&)>& ours,
                     const std::function<void(int folderFd, const std::string& name)>& remove);

// Flushes a folder's entries to the disk; false when it cannot be opened or synced.
bool SyncFolder(const std::string& folder);
// The folder a path lies in ("." for a bare name).
inline std::string FolderOf(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    return folder.empty() ? "." : folder.string();
}
