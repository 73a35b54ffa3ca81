// The settings file (~/.config/varnel-reader.conf). Whatever it holds, the reader takes only
// entries with names of its own kind, each once; handing them to the toolkit raises no assertion
// and no error; and what the toolkit then writes reads back as the same entries, undamaged.
#include <wx/log.h>

#include <algorithm>
#include <set>

#include "fuzz/fuzz_support.h"
#include "settings/settings_config.h"

namespace {

std::string Folded(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Order aside: the toolkit writes a group's entries together.
std::vector<SettingsEntry> Sorted(std::vector<SettingsEntry> entries) {
    std::sort(entries.begin(), entries.end(), [](const SettingsEntry& a, const SettingsEntry& b) {
        return std::tie(a.group, a.key) < std::tie(b.group, b.key);
    });
    return entries;
}

// The toolkit's errors and warnings would be boxes in the reader's face.
class FailOnComplaint : public wxLog {
protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override {
        if (level <= wxLOG_Warning) {
            std::fprintf(stderr, "toolkit complained: %s\n", static_cast<const char*>(msg.utf8_str()));
            std::abort();
        }
    }
};

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
    std::fprintf(stderr, "%s:%d: %s: assert \"%s\" failed: %s\n", static_cast<const char*>(file.utf8_str()), line,
                 static_cast<const char*>(func.utf8_str()), static_cast<const char*>(cond.utf8_str()),
                 static_cast<const char*>(msg.utf8_str()));
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    wxSetAssertHandler(FailOnAssert);
    delete wxLog::SetActiveTarget(new FailOnComplaint);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const SettingsText parsed = ParseSettingsText(bytes);
    FUZZ_CHECK(parsed.damagedLines >= 0);
    FUZZ_CHECK(parsed.damagedLines <= static_cast<int>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
    std::set<std::string> seen;
    for (const SettingsEntry& entry : parsed.entries) {
        FUZZ_CHECK(entry.group.empty() || IsSettingsGroup(entry.group));
        FUZZ_CHECK(IsSettingsName(entry.key));
        FUZZ_CHECK(seen.insert(Folded(entry.group) + "/" + Folded(entry.key)).second);
        // Text the toolkit takes whole.
        FUZZ_CHECK(wxString::FromUTF8(entry.value.data(), entry.value.size()).utf8_str().length() ==
                   entry.value.size());
    }

    SettingsConfig config(parsed.entries);
    const std::string written = config.Text();
    const SettingsText reread = ParseSettingsText(written);
    FUZZ_CHECK(reread.damagedLines == 0);
    FUZZ_CHECK(Sorted(reread.entries) == Sorted(parsed.entries));
    // Read and written again, the text stays as it is.
    FUZZ_CHECK(SettingsConfig(reread.entries).Text() == written);
    return 0;
}
