/*
 * Holds the settings in a wxFileConfig that is given no file name, and moves them between memory
 * and disk itself. Construction loads the parsed entries and keeps the resulting text in
 * m_written. Flush and the destructor go through Write, which writes only when the present text
 * differs from that copy. Messages pass through Say, which queues them until ReportTo hands over a
 * log.
 */
#include "settings/settings_config.h"

#include <wx/mstream.h>

#include <cstdio>

namespace {
// No file of the toolkit's own, neither read nor written.
constexpr long kNoFiles = 0;
}  // namespace

SettingsConfig::SettingsConfig(const std::string& path)
    : wxFileConfig(wxEmptyString, wxEmptyString, wxEmptyString, wxEmptyString, kNoFiles), m_path(path) {
    const SettingsFileRead read = ReadSettingsFile(path);
    if (!read.problem.empty()) {
        Say("settings ignored, the defaults apply: " + read.problem);
    } else {
        const SettingsText text = ParseSettingsText(read.bytes);
        Load(text.entries);
        if (text.damagedLines > 0)
            Say("damaged settings ignored, the defaults apply: " + std::to_string(text.damagedLines) +
                (text.damagedLines == 1 ? " line of " : " lines of ") + path);
    }
    // Taken from what was loaded, not from the file's bytes, so skipped lines alone cause no
    // rewrite: the file stays as it is until a setting changes.
    m_written = Text();
}

SettingsConfig::SettingsConfig(const std::vector<SettingsEntry>& entries)
    : wxFileConfig(wxEmptyString, wxEmptyString, wxEmptyString, wxEmptyString, kNoFiles) {
    Load(entries);
    m_written = Text();
}

SettingsConfig::~SettingsConfig() {
    std::string error;
    if (!Write(error) && !m_writeFailureSaid) std::fprintf(stderr, "settings not saved: %s\n", error.c_str());
}

void SettingsConfig::Load(const std::vector<SettingsEntry>& entries) {
    for (const SettingsEntry& entry : entries) {
        // Key "c" of group "A/B" becomes "/A/B/c", a root key "/c"; the leading slash keeps the
        // current path out of it.
        const std::string key = "/" + (entry.group.empty() ? "" : entry.group + "/") + entry.key;
        // Qualified because this class's own Write hides the base's overloads.
        wxFileConfig::Write(wxString::FromUTF8(key.c_str()), wxString::FromUTF8(entry.value.data(), entry.value.size()));
    }
    SetPath("/");
}

void SettingsConfig::ReportTo(MessageSink log) {
    m_log = std::move(log);
    if (!m_log) return;
    for (const std::string& message : m_untold) m_log(message);
    m_untold.clear();
}

bool SettingsConfig::Flush(bool) {
    std::string error;
    if (Write(error)) return true;
    if (!m_writeFailureSaid) {
        m_writeFailureSaid = true;
        Say("settings not saved: " + error);
    }
    return false;
}

std::string SettingsConfig::Text() {
    wxMemoryOutputStream out;
    Save(out, wxConvUTF8);
    std::string text(out.GetLength(), '\0');
    if (!text.empty()) out.CopyTo(text.data(), text.size());
    return text;
}

bool SettingsConfig::Write(std::string& error) {
    const std::string text = Text();
    if (text == m_written) return true;
    if (!m_path.empty() && !WriteSettingsFile(m_path, text, error)) return false;
    // Not reached after a failed write, so the difference remains and the next Flush or the
    // destructor tries again.
    m_written = text;
    return true;
}

void SettingsConfig::Say(const std::string& message) {
    if (m_log)
        m_log(message);
    else
        m_untold.push_back(message);
}
