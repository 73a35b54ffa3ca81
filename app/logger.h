#pragma once
#include <wx/listbox.h>
#include <wx/log.h>

// Shows every message as a time-stamped line at the end of the log list, the newest line scrolled
// to the top of the visible area, and copies it to standard error for a user who started the
// reader from a terminal. Trace messages are handed to the previous target instead.
class LboxLogger : public wxLog {
public:
    LboxLogger(wxListBox* list, wxLog* previous) : m_list(list), m_previous(previous) {}
    wxLog* previous() const { return m_previous; }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;
    void DoLogTextAtLevel(wxLogLevel level, const wxString& msg) override;
    void DoLogText(const wxString& msg) override;

private:
    wxListBox* m_list;
    wxLog* m_previous;
};
