/*
 * Keeps one memo number in a small text file and logs how each load or save went. A loaded number
 * is checked only as a number; the caller compares it with the memo list.
 */
#include "memo/bookmark.h"

#include <limits>

#include "platform/text_file.h"

namespace {
const std::size_t kBookmarkLineBuffer = 50;
}

std::string BookmarkPath(const std::string& baseName) { return baseName + "-bookmark.txt"; }

int LoadBookmarkFile(const std::string& baseName, const MessageSink& log) {
    TextLineReader reader(BookmarkPath(baseName));
    std::string line;
    if (!reader.isOpen() || !reader.readLine(line, kBookmarkLineBuffer)) {
        log("bookmark load failed.");
        return -1;
    }
    long value = 0;
    // A long can be wider than int, so the upper limit is tested before the cast below.
    if (!ParseWholeLong(TrimRight(line), value) || value < 0 ||
        value > std::numeric_limits<int>::max()) {
        log("bookmark number, something wrong.");
        return -1;
    }
    log("bookmark loaded.");
    return static_cast<int>(value);
}

bool WriteBookmarkFile(const std::string& baseName, int number, const MessageSink& log) {
    TextFileWriter writer(BookmarkPath(baseName));
    bool written = writer.isOpen() && writer.write(std::to_string(number) + "\n");
    // close() stands first so that it runs even after a failed write.
    written = writer.close() && written;
    if (!written) {
        log("bookmark save failed.");
        return false;
    }
    log("bookmark set.");
    return true;
}
