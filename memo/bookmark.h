#pragma once
#include <string>

#include "platform/message_sink.h"

// The bookmark file ("<base name>-bookmark.txt") holds one memo number on its first line.

// The bookmarked number, or -1 with "bookmark load failed." (no file, empty file) or
// "bookmark number, something wrong." (not a whole number of 0 or more).
int LoadBookmarkFile(const std::string& baseName, const MessageSink& log);

// Writes `number` as the bookmark; logs "bookmark set." or "bookmark save failed.".
bool WriteBookmarkFile(const std::string& baseName, int number, const MessageSink& log);

std::string BookmarkPath(const std::string& baseName);
