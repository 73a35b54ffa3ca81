#pragma once
#include <string>

// Helpers the benchmarks that run programs share.
std::string Quote(const std::string& s);  // for /bin/sh
bool Exists(const std::string& path);
std::string ReadAll(const std::string& path);
std::string OwnFolder();  // where this program lies (the build's bin/)
// The machine's load averages, "1.02 0.98 0.77", so a reader can judge the times beside them.
std::string LoadAverages();

struct Child {
    bool ok = false;
    double wall = 0, cpu = 0;
    long maxRssKb = 0;
};

// Runs a command through /bin/sh and measures it (and everything it started) alone. Peak memory
// comes from /usr/bin/time: a child forked from this process would count the pages it shares
// with us before its exec.
Child Measure(const std::string& command);
