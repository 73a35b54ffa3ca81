/*
 * Gives the harnesses a scratch folder for the process, file helpers, a silent message sink and a
 * line splitter. The first call that needs the folder creates it and later calls reuse it, so
 * writing a name again replaces the file from the input before. Failing to create the folder or to
 * write a file aborts the run, while a file that cannot be opened for reading is reported to the
 * caller.
 */
#include "fuzz/fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fuzz {

const std::string& ScratchDir() {
    static const std::string dir = [] {
        const char* base = std::getenv("VARNEL_FUZZ_SCRATCH");
        std::string root = base ? base : (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        std::string templ = root + "/varnel-fuzz-XXXXXX";
        // mkdtemp writes the final name over the X's, so it needs a writable buffer that ends in
        // NUL.
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::string made(buf.data());
        // The folder goes when the process ends normally; a crash leaves it for the post-mortem.
        static struct Remover {
            std::string path;
            ~Remover() {
                std::error_code ignored;
                if (!path.empty()) std::filesystem::remove_all(path, ignored);
            }
        } remover;
        remover.path = made;
        return made;
    }();
    return dir;
}

std::string WriteScratch(const std::string& name, const std::string& bytes) {
    std::string path = ScratchDir() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::abort();
    }
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
    return path;
}

bool ReadWhole(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

MessageSink QuietSink() {
    return [](const std::string&) {};
}

std::vector<std::string> SplitLinesKeepingBreaks(const std::string& text) {
    std::vector<std::string> lines;
    std::string::size_type pos = 0;
    while (pos < text.size()) {
        std::string::size_type lf = text.find('\n', pos);
        // "a\n\nb" gives "a\n", "\n" and "b"; a closing LF adds no empty line after it, and empty
        // text gives no lines.
        std::string::size_type end = lf == std::string::npos ? text.size() : lf + 1;
        lines.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return lines;
}

}  // namespace fuzz
