#include "scripts/script_routine.h"

#include <cstdlib>
#include <filesystem>

#include "platform/own_path.h"
#include "platform/text_file.h"

namespace {

const char kInternalError[] = "internal error";

void ReadLines(TextLineReader& in, std::size_t buffer, std::vector<std::string>& lines) {
    std::string line;
    while (in.readLine(line, buffer)) lines.push_back(line);
}

bool CopyFileBytes(const std::string& from, const std::string& to) {
    std::error_code error;
    return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
}

}  // namespace

ScriptEnvironment ScriptEnvironment::Default() {
    ScriptEnvironment env;
    env.ownDirectory = [] { return OwnDirectory().value_or(std::string()); };
    const char* path = std::getenv("PATH");
    env.converterSearchPath = path ? path : "";
    return env;
}

ScriptRoutineTexts TextsFor(const ScriptSource& source) {
    if (source.japanese) {
        return {"スクリプトのダウンロード",
                "スクリプトをダウンロードしますか？",
                "スクリプトをダウンロードします",
                "スクリプトをダウンロードしません",
                "スクリプトの取得ができませんでした。ネットワーク環境をご確認ください",
                "文字コード変換のためのnkf.exeがない可能性があります",
                "文字コードの変換を行わない場合、スクリプトの取り出しに失敗する可能性があります",
                "スクリプトをダウンロードしました"};
    }
    // The three spellings of the network message are each routine's own text.
    const std::string routine = source.routine;
    const char* network = routine == "DownloadStScript"    ? "please chack your network status"
                          : routine == "DownloadEslScript" ? "please check your network status"
                                                           : "please check, your network status";
    return {"script download", "Would you download script?", "download", "not download", network,
            "not found, nkf.exe", "not exec, charcode conversion", "script downloaded"};
}

void RunScriptRoutine(const ScriptSource& source, const std::string& urlLine,
                      const std::string& baseName, const ScriptQuestion& ask,
                      const MessageSink& sink, const ScriptEnvironment& env,
                      std::vector<std::string>& lines) {
    const ScriptRoutineTexts texts = TextsFor(source);
    const ScriptFiles files = ScriptFiles::ForBase(baseName);
    const std::string url = ScriptUrlFromLine(urlLine, source.key);

    if (!ask || !ask(texts.question, texts.caption)) {
        sink(texts.declining);
        return;
    }
    sink(texts.accepting);

    if (!DownloadPage(url, files.downloaded, env.download)) {
        sink(texts.failedDownload);
        return;
    }

    if (source.convert) {
        const std::string ownDir = env.ownDirectory ? env.ownDirectory() : std::string();
        if (ownDir.empty()) {
            sink(kInternalError);
            return;
        }
        std::optional<std::string> converter = FindConverter({ownDir, env.converterSearchPath});
        if (!converter || !RunConverter(*converter, files.downloaded)) {
            sink(texts.noConverter);
            sink(texts.notConverted);
        }
    }

    if (source.filter == FilterKind::None) {
        if (!CopyFileBytes(files.downloaded, files.edited)) sink(kInternalError);
    } else {
        TextFileWriter out(files.edited);
        if (!out.isOpen()) {
            sink(kInternalError);
            return;
        }
        TextLineReader in(files.downloaded);
        if (!in.isOpen()) {
            out.close();
            sink(kInternalError);
            return;
        }
        bool written = FilterLines(source.filter, baseName, in, source.lineBuffer, out);
        // A script that did not reach the disk whole would be taken for the script from now on.
        if (!out.closeAndSync() || !written) sink(kInternalError);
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
    if (baseName.empty()) return;
    lines.clear();
    const ScriptFiles files = ScriptFiles::ForBase(baseName);

    TextLineReader edited(files.edited);
    if (edited.isOpen()) {
        ReadLines(edited, kEditedScriptLineBuffer, lines);
        sink("edited script file, exist");
        return;
    }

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
