#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

// Waits for the disk on behalf of writers that write many files: each file handed over is synced
// (fdatasync) on a thread of the syncer's own, in the order they came, while the writers go on.
// A writer that synced each file itself waited as long for the disk as it worked; handed over
// just after its data was sent on its way, a file is mostly on the disk already when its turn
// comes. A file counts as safe only once Wait() has returned true.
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
    // Waits until every file added so far is synced. False when a sync failed: `name` and `error`
    // (errno) then tell the first that did.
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
    bool m_busy = false;  // a file taken from the queue is being synced
    bool m_stop = false;
    std::string m_failedName;
    int m_error = 0;
    std::thread m_thread;
};
