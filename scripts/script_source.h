#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "platform/message_sink.h"
#include "scripts/script_filters.h"

// One web source of scripts, picked by its key on the first line of the script URL file.
struct ScriptSource {
    const char* key;
    const char* routine;  // name of the source's routine, for reports
    bool convert;         // the page goes through the code page converter first
    FilterKind filter;    // None: the converted file is the script as it is
    bool japanese;        // the routine talks to the user in Japanese
    std::size_t lineBuffer;
    int kind;             // script kind for playback
};

// In the order in which the keys are tried.
const std::vector<ScriptSource>& ScriptSources();
// The first source, in table order, whose key occurs in the line; null when none does.
const ScriptSource* FindScriptSource(const std::string& line);
// Everything after the first occurrence of the key, trailing white space removed.
std::string ScriptUrlFromLine(const std::string& line, const std::string& key);

// The companion files of a lesson's script.
struct ScriptFiles {
    std::string urlFile;
    std::string downloaded;
    std::string edited;
    static ScriptFiles ForBase(const std::string& baseName);
};

// Script URL files are read with a buffer of this size per line.
constexpr std::size_t kScriptUrlLineBuffer = 1000;

// Script kind and playback offset from the script URL file; both 0 when they cannot be had.
struct ScriptKindInfo {
    int kind = 0;
    int offsetMs = 0;
};
ScriptKindInfo ReadScriptKindFile(const std::string& baseName, const MessageSink& sink);
// The leading decimal integer of an offset line (blanks and a sign before it); 0 when none.
int ParseOffsetLine(const std::string& line);
