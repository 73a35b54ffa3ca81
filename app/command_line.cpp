#include "app/command_line.h"

namespace {
std::vector<std::string>& Given() {
    static std::vector<std::string> given;
    return given;
}
}  // namespace

void KeepCommandLineBytes(int argc, char** argv) {
    Given().assign(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
}

const std::vector<std::string>& CommandLineBytes() { return Given(); }

std::optional<std::string> LessonArgument(const std::vector<std::string>& given, const std::vector<std::string>& kept) {
    if (given.size() == 1) {
        // One argument that the toolkit kept, or dropped because it did not decode; a lone
        // toolkit option ("--sync") names no lesson.
        if (kept.size() == 1 || (kept.empty() && given[0].rfind("--", 0) != 0)) return given[0];
        return std::nullopt;
    }
    // With toolkit options around it the toolkit's reading is the only one that knows which
    // argument is left.
    if (kept.size() == 1) return kept[0];
    return std::nullopt;
}
