/*
 * Sends non-trace records through the wxLog base, which formats them and calls back into
 * DoLogTextAtLevel and so DoLogText, the one place that writes a line out.
 */
#include "app/logger.h"

#include <cstdio>

void LboxLogger::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) {
    if (level == wxLOG_Trace) {
        if (m_previous) m_previous->LogRecord(level, msg, info);
        return;
    }
    // The base adds the time stamp ("%X: ") and the "Error: " / "Warning: " prefixes.
    wxLog::DoLogRecord(level, msg, info);
}

void LboxLogger::DoLogTextAtLevel(wxLogLevel level, const wxString& msg) {
    if (level == wxLOG_Trace) return;
    DoLogText(msg);
}

void LboxLogger::DoLogText(const wxString& msg) {
    std::fprintf(stderr, "%s\n", static_cast<const char*>(msg.utf8_str()));
    // Without a list the message has still reached standard error.
    if (!m_list) return;
    unsigned int item = m_list->Append(msg);
    m_list->SetFirstItem(static_cast<int>(item));
}
