/*
 * Describes the known script sources and reads the small URL file that picks one of them. The
 * first line of that file holds a key followed by the URL, the second a playback offset.
 * FindScriptSource and ScriptUrlFromLine serve the download, while ReadScriptKindFile reads the
 * same file on its own for the script kind and offset.
 */
#include "scripts/script_source.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/text_file.h"

const std::vector<ScriptSource>& ScriptSources() {
    // "[Voa2Script]=" does not contain "[VoaScript]=" and the reverse, so the order only matters
    // for a line that holds two different keys.
    static const std::vector<ScriptSource> sources = {
        {"[EslScript]=", "DownloadEslScript", true, FilterKind::Esl, false, 1000, 1},
        {"[StScript]=", "DownloadStScript", false, FilterKind::St, false, 2000, 2},
        {"[StorynoryScript]=", "DownloadStorynoryScript", true, FilterKind::Storynory, false, 5000, 3},
        {"[StdScript]=", "DownloadStdScript", true, FilterKind::None, false, 5000, 0},
        {"[Std2Script]=", "DownloadStd2Script", true, FilterKind::Std2, false, 5000, 0},
        {"[Std3Script]=", "DownloadStd3Script", true, FilterKind::Std3, true, 5000, 0},
        {"[VoaScript]=", "DownloadVoaScript", true, FilterKind::Voa, false, 5000, 0},
        {"[Voa2Script]=", "DownloadVoa2Script", true, FilterKind::Voa2, true, 15000, 0},
    };
    // The table is a function-local static, built on the first call and never changed, so the
    // pointers FindScriptSource hands out stay valid while the program runs.
    return sources;
}

const ScriptSource* FindScriptSource(const std::string& line) {
    for (const ScriptSource& s : ScriptSources())
        if (line.find(s.key) != std::string::npos) return &s;
    return nullptr;
}

std::string ScriptUrlFromLine(const std::string& line, const std::string& key) {
    std::string url;
    ValueAfterTag(line, key, url);
    return url;
}

// The suffixes are simply appended, so a folder in `baseName` is kept: "a/b" gives
// "a/b-ScriptUrl.txt".
ScriptFiles ScriptFiles::ForBase(const std::string& baseName) {
    return {baseName + "-ScriptUrl.txt", baseName + "-DownloadedScript.txt",
            baseName + "-EditedScript.txt"};
}

int ParseOffsetLine(const std::string& line) {
    std::string::size_type pos = 0;
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    // c_str ends with a zero byte, so an empty or all-blank line can be examined here and fails
    // the test below.
    const char* begin = line.c_str() + pos;
    // Only a sign or a digit may start the number; strtol would also skip a line end.
    if (*begin != '+' && *begin != '-' && (*begin < '0' || *begin > '9')) return 0;
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(begin, &end, 10);
    // A sign without digits, such as "+", passes the test above but converts nothing.
    if (end == begin) return 0;
    // Values beyond int are clamped, not wrapped. Text after the digits is ignored: "  -250 ms"
    // gives -250.
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

ScriptKindInfo ReadScriptKindFile(const std::string& baseName, const MessageSink& sink) {
    ScriptKindInfo info;
    if (baseName.empty()) return info;
    TextLineReader in(ScriptFiles::ForBase(baseName).urlFile);
    if (!in.isOpen()) {
        sink("not exist, url file for script");
        return info;
    }
    std::string line;
    if (!in.readLine(line, kScriptUrlLineBuffer)) {
        sink("internal error");
        return info;
    }
    // Tested in this order, a later key winning, as the kinds were added.
    if (line.find("[EslScript]=") != std::string::npos) info.kind = 1;
    // Separate tests without else let the later key win. The numbers repeat the `kind` column of
    // ScriptSources, so both places must change together; a line with none of the three keys keeps
    // kind 0.
    if (line.find("[StScript]=") != std::string::npos) info.kind = 2;
    if (line.find("[StorynoryScript]=") != std::string::npos) info.kind = 3;
    // Without a second line the kind already found is still returned, with offset 0.
    if (!in.readLine(line, kScriptUrlLineBuffer)) {
        sink("could not read offset value, using default");
        return info;
    }
    info.offsetMs = ParseOffsetLine(line);
    return info;
}
