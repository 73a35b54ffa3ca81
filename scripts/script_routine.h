#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/message_sink.h"
#include "scripts/converter.h"
#include "scripts/page_download.h"
#include "scripts/script_source.h"

// Asks the user whether to download (Yes / No / Cancel); true only for Yes.
using ScriptQuestion = std::function<bool(const std::string& message, const std::string& caption)>;

// Downloads the page the user agreed to, telling the user it runs (`caption`, `waiting`) and
// letting them cancel it.
using PageFetcher = std::function<PageFetch(const std::string& url, const std::string& target,
                                            const PageDownloadOptions& options,
                                            const std::string& caption, const std::string& waiting)>;

// What the script routines use from outside, replaceable in tests.
struct ScriptEnvironment {
    // The reader's own folder (ending with '/'), empty when it cannot be had.
    std::function<std::string()> ownDirectory;
    // Folders searched for the converter after the own folder.
    std::string converterSearchPath;
    PageDownloadOptions download;
    // Empty: the page is downloaded right here, with no way to cancel.
    PageFetcher fetch;
    // The environment of the running reader: its own folder and $PATH.
    static ScriptEnvironment Default();
};

// The texts a routine shows, in its language.
struct ScriptRoutineTexts {
    const char* caption;
    const char* question;
    const char* accepting;
    const char* declining;
    const char* failedDownload;
    const char* noConverter;
    const char* notConverted;
    const char* finished;
    const char* waiting;  // shown while the page downloads
};
ScriptRoutineTexts TextsFor(const ScriptSource& source);

// Size of the line buffer with which an existing edited script file is loaded.
constexpr std::size_t kEditedScriptLineBuffer = 5000;

// Fills `lines` (emptied first) with the lesson's script: the edited script file when there is
// one, otherwise the source named in the script URL file after the user agrees to download it.
// Does nothing for an empty base name.
void LoadScriptLines(const std::string& baseName, const ScriptQuestion& ask, const MessageSink& sink,
                     const ScriptEnvironment& env, std::vector<std::string>& lines);

// One source's routine: ask, download, convert, filter into the edited script file and load it.
// `urlLine` is the script URL file's first line, which holds the source's key.
void RunScriptRoutine(const ScriptSource& source, const std::string& urlLine,
                      const std::string& baseName, const ScriptQuestion& ask,
                      const MessageSink& sink, const ScriptEnvironment& env,
                      std::vector<std::string>& lines);
