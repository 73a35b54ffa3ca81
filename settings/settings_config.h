#pragma once
#include <wx/fileconf.h>

#include <string>
#include <vector>

#include "platform/message_sink.h"
#include "settings/settings_file.h"

// The reader's settings as the toolkit's wxConfig, kept in a file of our own reading and writing.
// The toolkit's own reading of the file asserts on some damaged lines and reports others in modal
// boxes, and its writing reports a failure through the log even from the clean-up after the
// application has gone, which crashed the reader at exit. Here a damaged line is skipped (its
// setting keeps its default), and a failed write is said once in the reader's log and never
// after the window is gone.
class SettingsConfig : public wxFileConfig {
public:
    // The settings in the file at `path`; none yet when it is missing. What was wrong with it waits
    // for ReportTo.
    explicit SettingsConfig(const std::string& path);
    // Settings held in memory only, never written.
    explicit SettingsConfig(const std::vector<SettingsEntry>& entries);
    // Writes what changed since the last write, saying nothing: the log may be gone by now.
    ~SettingsConfig() override;

    // From now on `log` hears what reading found, at once, and the first write that fails.
    void ReportTo(MessageSink log);

    // Writes the file when the settings differ from what it was last written or read with.
    bool Flush(bool currentOnly = false) override;

    // The file's text for the settings as they are now.
    std::string Text();

private:
    void Load(const std::vector<SettingsEntry>& entries);
    bool Write(std::string& error);
    void Say(const std::string& message);

    std::string m_path;
    std::string m_written;
    MessageSink m_log;
    std::vector<std::string> m_untold;  // said before there was a log
    bool m_writeFailureSaid = false;
};
