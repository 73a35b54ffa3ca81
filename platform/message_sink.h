#pragma once
#include <functional>
#include <string>
#include <vector>

// Where the core reports what it did and what went wrong: one call per message, the text in
// UTF-8 exactly as the user should read it. The reader forwards each call to wxLogMessage("%s", ...);
// tests collect the calls in a vector.
using MessageSink = std::function<void(const std::string& text)>;

// A sink that keeps every message, for tests and for code that decides later what to log.
struct MessageLog {
    std::vector<std::string> lines;
    MessageSink sink() {
        return [this](const std::string& t) { lines.push_back(t); };
    }
};
