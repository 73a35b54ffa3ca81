/*
 * Supports tests with a scratch folder that lasts as long as its TempDir object, with paths built
 * on folders fixed at compile time, and with files read and written whole as raw bytes. A file
 * that cannot be opened reads as an empty string.
 */
#include "tests/support/test_paths.h"

#include <dirent.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "varnel-test-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so it needs a writable buffer, which then holds the
    // real path.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have made files read-only or folders unwritable; give them back before removal.
    for (auto& entry : std::filesystem::recursive_directory_iterator(m_path, ec))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    // The loop reaches only what lies inside the folder. The folder needs this call of its own,
    // since remove_all cannot delete entries from a folder without write permission.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(m_path, ec);
}

std::string TestDataPath(const std::string& name) { return std::string(VARNEL_TEST_DATA_DIR) + "/" + name; }
std::string SourcePath(const std::string& name) { return std::string(VARNEL_SOURCE_DIR) + "/" + name; }
std::string BinPath(const std::string& name) { return std::string(VARNEL_BIN_DIR) + "/" + name; }

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::set<std::string> FilesIn(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
        closedir(d);
    }
    return names;
}
