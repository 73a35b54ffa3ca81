/*
 * Brings a lesson's script into memory, from the edited script file if it exists and otherwise by
 * way of the web. LoadScriptLines makes that choice and finds the source; RunScriptRoutine then
 * asks, downloads, converts if the source needs it, writes the edited file and reads it back. The
 * steps hand their results on through the files named by ScriptFiles, and progress and failures go
 * to the message sink, since neither function returns a status.
 */
#include "scripts/script_routine.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/own_path.h"
#include "platform/regular_file.h"
#include "platform/text_file.h"
#include "platform/safe_file.h"

namespace {

const char kInternalError[] = "internal error";

// Appends to `lines` without emptying it; LoadScriptLines has done that before either path gets
// here.
void ReadLines(TextLineReader& in, std::size_t buffer, std::vector<std::string>& lines) {
    std::string line;
    while (in.readLine(line, buffer)) lines.push_back(line);
}

// The copy takes the target's name only once it is whole.
bool CopyFileBytes(const std::string& from, const std::string& to) {
    // The unique_ptr owns the released stream and closes it on every return.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(RegularFile(from).releaseStream(), std::fclose);
    if (!in) return false;
    SafeFile copy(to);
    char buffer[64 * 1024];
    std::size_t n;
    bool ok = copy.isOpen();
    while (ok && (n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) ok = copy.write(buffer, n);
    // fread gives 0 both at the end of the file and on a read error, so ferror has to tell them
    // apart before the copy is committed.
    return ok && !std::ferror(in.get()) && copy.commit();
}

}  // namespace

// `fetch` stays empty here, so a caller that wants a download the user can cancel must set it
// afterwards.
ScriptEnvironment ScriptEnvironment::Default() {
    ScriptEnvironment env;
    env.ownDirectory = [] { return OwnDirectory().value_or(std::string()); };
    const char* path = std::getenv("PATH");
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    env.converterSearchPath = path ? path : "";
    return env;
}

ScriptRoutineTexts TextsFor(const ScriptSource& source) {
    if (source.japanese) {
        // Filled by position: the strings must keep the field order of ScriptRoutineTexts.
        return {"スクリプトのダウンロード",
                "スクリプトをダウンロードしますか？",
                "スクリプトをダウンロードします",
                "スクリプトをダウンロードしません",
                "スクリプトの取得ができませんでした。ネットワーク環境をご確認ください",
                "文字コード変換のためのnkf.exeがない可能性があります",
                "文字コードの変換を行わない場合、スクリプトの取り出しに失敗する可能性があります",
                "スクリプトをダウンロードしました",
                "スクリプトをダウンロードしています。止めるには[Cancel]を押してください"};
    }
    // The three spellings of the network message are each routine's own text.
    const std::string routine = source.routine;
    // `routine` is a std::string so that == compares characters and not addresses. Any other
    // source that is not Japanese gets the last text.
    const char* network = routine == "DownloadStScript"    ? "please chack your network status"
                          : routine == "DownloadEslScript" ? "please check your network status"
                                                           : "please check, your network status";
    return {"script download", "Would you download script?", "download", "not download", network,
            "not found, nkf.exe", "not exec, charcode conversion", "script downloaded",
            "Wait until the script download terminates or press [Cancel]"};
}

void RunScriptRoutine(const ScriptSource& source, const std::string& urlLine,
                      const std::string& baseName, const ScriptQuestion& ask,
                      const MessageSink& sink, const ScriptEnvironment& env,
                      std::vector<std::string>& lines) {
    const ScriptRoutineTexts texts = TextsFor(source);
    const ScriptFiles files = ScriptFiles::ForBase(baseName);
    const std::string url = ScriptUrlFromLine(urlLine, source.key);

    // A missing question function counts as No, so nothing is downloaded without consent.
    if (!ask || !ask(texts.question, texts.caption)) {
        sink(texts.declining);
        return;
    }
    sink(texts.accepting);

    // Only a fetcher can report Cancelled; the direct download knows just Done and Failed.
    const PageFetch fetched =
        env.fetch ? env.fetch(url, files.downloaded, env.download, texts.caption, texts.waiting)
        : DownloadPage(url, files.downloaded, env.download) ? PageFetch::Done
                                                             : PageFetch::Failed;
    // Cancelling the download is the user's No, given later.
    if (fetched == PageFetch::Cancelled) {
        sink(texts.declining);
        return;
    }
    if (fetched == PageFetch::Failed) {
        sink(texts.failedDownload);
        return;
    }

    if (source.convert) {
        const std::string ownDir = env.ownDirectory ? env.ownDirectory() : std::string();
        // Stopping here leaves the downloaded page on disk but writes no edited file, so the next
        // opening asks again.
        if (ownDir.empty()) {
            sink(kInternalError);
            return;
        }
        std::optional<std::string> converter = FindConverter({ownDir, env.converterSearchPath});
        // The page is converted in place, with the same path as input and output. A missing
        // converter or a failed conversion does not end the routine: the user gets two messages
        // and the page goes on to the next step.
        if (!converter || !ConvertFile(*converter, files.downloaded, files.downloaded)) {
            sink(texts.noConverter);
            sink(texts.notConverted);
        }
    }

    // Without a filter the bytes are copied unsplit, so the source's line buffer matters only when
    // the file is read back below.
    if (source.filter == FilterKind::None) {
        if (!CopyFileBytes(files.downloaded, files.edited)) sink(kInternalError);
    } else {
        // Once the edited script file exists it is the script: it must not exist unless whole,
        // or every later opening would load a cut-off script without asking again.
        SafeFile edited(files.edited);
        TextFileWriter out(edited);
        if (!out.isOpen()) {
            sink(kInternalError);
            return;
        }
        TextLineReader in(files.downloaded);
        if (!in.isOpen()) {
            sink(kInternalError);
            return;
        }
        bool written = FilterLines(source.filter, baseName, in, source.lineBuffer, out);
        // The order matters: closeAndSync comes first so that it runs even after a failed write,
        // and commit is reached only when both the lines and the close succeeded.
        if (!out.closeAndSync() || !written || !edited.commit()) {
            sink(kInternalError);
            return;
        }
    }

    TextLineReader edited(files.edited);
    if (!edited.isOpen()) {
        sink(kInternalError);
    } else {
        ReadLines(edited, source.lineBuffer, lines);
    }
    sink(texts.finished);
}

void LoadScriptLines(const std::string& baseName, const ScriptQuestion& ask, const MessageSink& sink,
                     const ScriptEnvironment& env, std::vector<std::string>& lines) {
    // Tested before the clear, so an empty base name leaves the lines of the previous lesson in
    // place.
    if (baseName.empty()) return;
    lines.clear();
    const ScriptFiles files = ScriptFiles::ForBase(baseName);

    TextLineReader edited(files.edited);
    // An existing edited file settles everything: the URL file is not read and no question is
    // asked. A script is fetched anew only when this file is gone.
    if (edited.isOpen()) {
        ReadLines(edited, kEditedScriptLineBuffer, lines);
        sink("edited script file, exist");
        return;
    }

    // Declared outside the block because the line is needed after the reader is gone, first to
    // find the source and then to cut the URL out of it.
    std::string first;
    {
        TextLineReader urlFile(files.urlFile);
        if (!urlFile.isOpen()) {
            sink("not exist, url file for script");
            return;
        }
        if (!urlFile.readLine(first, kScriptUrlLineBuffer)) {
            sink(kInternalError);
            return;
        }
    }
    const ScriptSource* source = FindScriptSource(first);
    if (!source) {
        sink("not found, url for script");
        return;
    }
    RunScriptRoutine(*source, first, baseName, ask, sink, env, lines);
}
