/*
 * Finds the converter program and runs it on one file, collecting its output through a pipe. The
 * child's standard output feeds a SafeFile, while its input and error output go to /dev/null. The
 * target changes only at the final commit, after the output has been read to its end and the child
 * has exited with code 0; on an earlier return the SafeFile's destructor removes the temporary
 * file.
 */
#include "scripts/converter.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "platform/safe_file.h"

extern char** environ;

namespace {
bool IsExecutableFile(const std::string& path) {
    struct stat st;
    // Folders can pass the X_OK test too, so the regular file check is needed; stat follows links,
    // so a link to a program counts.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}
}  // namespace

std::optional<std::string> FindConverter(const ConverterLookup& lookup) {
    if (!lookup.ownDirectory.empty()) {
        std::string beside = lookup.ownDirectory + kConverterProgram;
        if (IsExecutableFile(beside)) return beside;
    }
    std::string::size_type pos = 0;
    const std::string& list = lookup.searchPath;
    // For "/a::/b" the entries are 0 to 2, an empty one at 3, and 4 to 6; pos then becomes 7, past
    // the size of 6, and the loop ends.
    while (pos <= list.size()) {
        std::string::size_type end = list.find(':', pos);
        if (end == std::string::npos) end = list.size();
        // An empty entry would mean the current folder, which is not a place to run programs from.
        if (end > pos) {
            std::string candidate = list.substr(pos, end - pos) + "/" + kConverterProgram;
            if (IsExecutableFile(candidate)) return candidate;
        }
        pos = end + 1;
    }
    return std::nullopt;
}

bool ConvertFile(const std::string& program, const std::string& source, const std::string& target) {
    // A file name that starts with '-' would be read as an option.
    const std::string file = (!source.empty() && source[0] == '-') ? "./" + source : source;
    std::vector<char*> argv = {const_cast<char*>(kConverterProgram), const_cast<char*>("-s"),
                               const_cast<char*>(file.c_str()), nullptr};
    SafeFile converted(target);
    std::FILE* out = converted.stream();
    if (!out) return false;
    int pipeFds[2];
    // Close-on-exec keeps the child from holding the pipe's original ends; the copy that dup2
    // makes as descriptor 1 does not inherit the flag and survives.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return false;
    }
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);

    // Everything is read to its end even after a failed write, so the converter is never left
    // blocked on a full pipe.
    bool written = true;
    if (rc == 0) {
        char buffer[64 * 1024];
        // End of file arrives only once every write end is closed, which is why the parent has
        // closed its own before this loop.
        for (;;) {
            ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            if (std::fwrite(buffer, 1, static_cast<std::size_t>(n), out) != static_cast<std::size_t>(n))
                written = false;
        }
    }
    ::close(pipeFds[0]);
    if (rc != 0) return false;
    int status = 0;
    // Waiting also reaps the child, so a signal that interrupts the call must not end the wait.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    // The commit stands last in the chain, so a failed exit or a short write skips it and leaves
    // the target untouched.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && written && converted.commit();
}
