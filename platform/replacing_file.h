#pragma once
#include <cstdio>
#include <string>

// A file that takes the place of `target` only once it is whole. It is written under a name of
// its own beside the target (target + ".part-" and six random characters, created exclusively,
// so no lesson file and no other writer has it) and renamed onto the target by commit(). Until
// then the target keeps what it had; a replacement that is dropped removes its temporary file.
// A full disk therefore never leaves a cut-off page or script where the next opening finds it.
class ReplacingFile {
public:
    explicit ReplacingFile(const std::string& target);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // The temporary file open for writing; null when it could not be created. The caller owns the
    // stream and ends it with CloseSynced before commit().
    std::FILE* takeStream();
    // Renames the written file onto the target; false (and the target untouched) otherwise.
    bool commit();

private:
    std::string m_target;
    std::string m_path;  // empty once committed or when nothing was created
    std::FILE* m_stream = nullptr;
};

// Flushes a written stream to the disk and closes it; false when any write, the flush, the sync
// or the close failed. A null stream is a failure.
bool CloseSynced(std::FILE* stream);
