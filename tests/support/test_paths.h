#pragma once
#include <set>
#include <string>

// A fresh empty folder under the system's temporary folder, removed when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

std::string TestDataPath(const std::string& name);  // tests/data/<name>
std::string SourcePath(const std::string& name);    // <source tree>/<name>
std::string BinPath(const std::string& name);       // <build>/bin/<name>
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
// Names in a folder, "." and ".." left out; empty when it cannot be read.
std::set<std::string> FilesIn(const std::string& dir);
