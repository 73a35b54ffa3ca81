#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

// Waits for the disk on behalf of writers that write many files (a lesson's hundreds of pictures),
// while the writers go on. On a thread of the syncer's own, each file handed over is waited for
// until its data has been written (a write error shows there, with the file's name); Wait() then
// makes all of them safe with a single sync of their file system, data and names alike. A sync
// per file flushed the disk's cache once per picture: cheap on this machine's disk, seconds for
// an hour's lesson on a spinning one. On a FUSE file system, which never hears of a file
// system's sync, each file is synced on its own instead. A file counts as safe only once Wait()
// has returned true.
class FileSyncer {
public:
    // At most `pending` files wait at a time; Add waits for room beyond that, so that a slow disk
    // holds the writers back instead of gathering open files.
    explicit FileSyncer(std::size_t pending = 64);
    // Syncs nothing more: what is still waiting is closed unsynced (the caller gave up on it).
    ~FileSyncer();
    FileSyncer(const FileSyncer&) = delete;
    FileSyncer& operator=(const FileSyncer&) = delete;

    // Takes over `fd` (a descriptor of its own for the syncer to sync and close) of the file that
    // will be named `name` in messages.
    void Add(int fd, const std::string& name);
    // Waits until every file added so far is on the disk. False when a write or the sync failed:
    // `name` and `error` (errno) then tell the first file that did (for the sync, the last file).
    bool Wait(std::string& name, int& error);

private:
    struct File {
        int fd;
        std::string name;
    };
    void Run();

    const std::size_t m_pending;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<File> m_files;
    bool m_busy = false;  // a file taken from the queue is being waited for
    File m_last{-1, {}};  // kept open for the sync of its file system
    bool m_stop = false;
    std::string m_failedName;
    int m_error = 0;
    std::thread m_thread;
};
